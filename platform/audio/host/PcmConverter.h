// PcmConverter: decoded frames in any libavcodec sample format and layout
// become the service's PCM, delivered to a PcmSink:
//   - output rate = the frame's rate (no resampling, so nothing is held back);
//   - 32-bit (S32LE) when the frame's format is s32 or s32p, else 16-bit (S16LE);
//   - mono stays mono, anything else becomes stereo; above two channels the
//     downmix is L = 0.4142*FL + 0.2929*FC + 0.2929*BL/SL (R mirrored, LFE
//     dropped), which is what `ffmpeg -ac 2` gives;
//   - samples that are already interleaved S16 or S32, mono or stereo, are
//     copied as they are, without libswresample;
//   - the sink hears setFormat before the first PCM and whenever the output
//     format changes; the conversion is rebuilt whenever the frame's layout,
//     sample format or rate changes.
// It needs libavutil and libswresample only, not libavcodec, so that the
// FLAC module (libFLAC) uses it without loading libavcodec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "CodecAdapter.h"

struct SwrContext;

namespace audio {
namespace host {

// av_strerror's text for err.
std::string avErrorText(int err);

// Not thread-safe: one thread at a time (the one that calls readData).
class PcmConverter {
public:
    PcmConverter() = default;
    ~PcmConverter();
    PcmConverter(const PcmConverter&) = delete;
    PcmConverter& operator=(const PcmConverter&) = delete;

    // Forgets the conversion and the format last reported.
    void reset();
    // The decoder's name in the lines on standard error.
    void setName(const char* name) { name_ = name; }
    // Converts one frame and hands the PCM to the sink; false (with a line on
    // standard error) when the frame cannot be converted.
    bool convert(const AVFrame& frame, PcmSink& sink);
    // For a producer that can write the output itself: when frames shaped like
    // frame (format, rate, layout, nb_samples; no data needed) are the output
    // as they are (interleaved S16 or S32, mono or stereo), room in the sink
    // for the frame's bytes, whose count goes to bytes; the format is reported
    // to the sink first. The producer writes them and calls sink.commitPcm.
    // Null otherwise: then the producer fills the frame and calls convert.
    uint8_t* reserveOutput(const AVFrame& frame, PcmSink& sink, size_t& bytes);
    // The format last reported to the sink (codecType 0 before any PCM).
    const audio_codec_parameter_t& outputFormat() const { return outFormat_; }

private:
    // Makes the conversion fit the frame; false when it cannot.
    bool prepare(const AVFrame& frame);
    bool rebuild(const AVFrame& frame, const AVChannelLayout& inLayout);
    // Reports the output format to the sink when it changed.
    void announce(PcmSink& sink);

    const char* name_ = "?";
    SwrContext* swr_ = nullptr;
    bool ready_ = false;     // for the format, rate and layout below
    bool copyOnly_ = false;  // the decoded samples are the output: no swr
    AVChannelLayout inLayout_{};
    int inFormat_ = -1;
    int inRate_ = 0;
    int outChannels_ = 0;
    int outBytesPerSample_ = 0;
    std::vector<uint8_t> pcm_;
    audio_codec_parameter_t outFormat_{};
};

}  // namespace host
}  // namespace audio
