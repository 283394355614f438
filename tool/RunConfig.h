// The run configuration of vantrel and its command line: the fields, their
// built-in defaults, the option scan, and what the driver derives from them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/AudioDataFormat.h"

struct RunConfig {
    char progressName[64];
    char decoderName[64];
    char decodeFileName[256];
    char saveFileName[256];
    int32_t sampleFrequency;
    int32_t channel;
    int32_t bitDepth;
    // What the command line gave for the fields above, for the checks that
    // name an option: the prefix that set each path and the path's full
    // length (a longer path than its field holds is refused, never cut),
    // and the elements that set the three raw PCM numbers (null: default).
    const char* decodeFileOption;
    size_t decodeFileLength;
    const char* saveFileOption;
    size_t saveFileLength;
    const char* sampleElement;
    const char* channelElement;
    const char* bitElement;
};

// The built-in defaults.
void defaultRunConfig(RunConfig* config);

// Scans every element of argv (element 0 included). Returns true when the
// scan reached the end without a help request. Values longer than their
// field are cut to fit; checkPaths refuses such paths.
bool parseArguments(RunConfig* config, int argc, const char* const* argv);

// False, after a line naming the option and the length for each, when the
// input or the save path given was longer than its field.
bool checkPaths(const RunConfig& config);

// False, after a line naming the option and its value for each, when a raw
// PCM number cannot describe PCM (sample frequency, channel code, sample
// format code). Only raw PCM input (code 0) uses them.
bool checkRawPcmOptions(const RunConfig& config);

// Text after the last '.' of path, or null when there is none or it is empty.
const char* fileSuffix(const char* path);

// The command-line PCM format for raw input.
AudioDataFormat commandLinePcmFormat(const RunConfig& config);

// Duration of the frames the WAV/PCM reader is created with, for WAVE and
// raw PCM input alike; the lowest raw sample frequency follows from it.
constexpr int32_t kPcmFrameDurationMs = 20;
