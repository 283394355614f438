// Facts about a stream's ends that only its container knows: how many decoded
// samples the encoder put in front (priming) and where the stream ends. The
// reader finds them in its own input; the driver hands them to the decoder in
// the codec record's unused bytes. Zeroed means unknown: nothing is trimmed.
#pragma once

#include <cstdint>

struct StreamTrim {
    // Decoded samples to drop at the start, per channel. Ogg leaves it 0: its
    // codecs' headers (Opus pre-skip) say that themselves.
    uint32_t startSkip;
    // True when endSample holds the stream's end.
    bool endKnown;
    // The end, in decoded samples per channel counted from the first decoded
    // sample, priming included: an Ogg stream's last granule position, an MP4
    // track's priming plus its duration.
    uint64_t endSample;
};
