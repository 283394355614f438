// The run configuration of vantrel and its command line: the fields, their
// built-in defaults, the option scan, and what the driver derives from them.
#pragma once

#include <cstdint>

#include "AudioDataFormat.h"

struct RunConfig {
    char progressName[64];
    char decoderName[64];
    char decodeFileName[256];
    char saveFileName[256];
    int32_t sampleFrequency;
    int32_t channel;
    int32_t bitDepth;
};

// The built-in defaults.
void defaultRunConfig(RunConfig* config);

// Scans every element of argv (element 0 included). Returns true when the
// scan reached the end without a help request. Values longer than their
// field are cut to fit.
bool parseArguments(RunConfig* config, int argc, const char* const* argv);

// Text after the last '.' of path, or null when there is none or it is empty.
const char* fileSuffix(const char* path);

// The command-line PCM format for raw input.
AudioDataFormat commandLinePcmFormat(const RunConfig& config);

