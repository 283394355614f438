// The reader of a file chosen by its suffix, as the driver chooses it, and the
// codec parameter record the driver builds from its first header: what the
// programs that decode without the driver start from.
#pragma once

#include <memory>

#include "ReaderDrain.h"
#include "audio/AudioService.h"
#include "readers/AudioDataReader.h"
#include "tool/CodecParameter.h"
#include "tool/ReaderFactory.h"
#include "tool/RunConfig.h"

struct DecodeInput {
    std::unique_ptr<AudioDataReader> reader;
    audio::audio_codec_parameter_t param{};

    // False when the path has no reader or its reader is invalid.
    bool ok() const { return reader && !reader->isInvalid(); }
};

inline DecodeInput openDecodeInput(const char* path)
{
    DecodeInput input;
    StdoutSilencer quiet;  // the readers log to standard output
    const char* suffix = fileSuffix(path);
    const NativeCodecType code = suffix ? codecForSuffix(suffix) : NATIVE_CODEC_UNKNOWN;
    input.reader.reset(createReaderForFile(path));
    if (input.ok()) {
        fillCodecParameter(&input.param, code, *input.reader->getFormat());
        fillStreamTrim(&input.param, code, input.reader->getStreamTrim());
        fillStreamDepth(&input.param, code, input.reader->getStreamDepth());
    }
    return input;
}
