// The suffix table and the reader choice: which NativeCodecType a file suffix
// names, and which reader class serves a NativeCodecType.
#pragma once

#include <cstddef>

#include "format/AudioDataFormat.h"

class AudioDataReader;

// Code of a file suffix (without the dot, compared without regard to case), or -1.
NativeCodecType codecForSuffix(const char* suffix);

// A new reader for code, constructed with path; pcmFormat describes raw PCM
// for the WAV/PCM reader. Null when no reader serves code.
AudioDataReader* createReader(NativeCodecType code, const char* path, const AudioDataFormat& pcmFormat);

// The code a run decodes with once reader is open: the suffix's code, or,
// for a container that may carry more than one codec, the one reader found.
// The driver and the corpus tools ask this one function.
NativeCodecType decodedCodecOf(NativeCodecType suffixCode, const AudioDataReader& reader);

// A reader for path chosen by its suffix, given the command-line PCM format
// of a run without options, as the tool would build it; null when the path
// has no suffix or no reader serves it. For the benchmarks, the fuzzers and
// the frame lists, which drain readers without the driver.
AudioDataReader* createReaderForFile(const char* path);

// In plain words, for the run's summary: why reader, which is invalid,
// cannot be read from path.
void describeInvalidReader(AudioDataReader* reader, const char* path, char* out, size_t size);

// In plain words: why a valid reader of code handed out no frame.
const char* noFrameReason(NativeCodecType code, AudioDataReader* reader);

// The summary's reasons for a run that ends before its reader is open; the
// driver and forecastInput give the same words.
extern const char kNoSuffixReason[];
extern const char kUnusableRawPcmReason[];
extern const char kNoReaderReason[];

// What a run of vantrel on path without options comes to before its decoder
// sees a frame, by the driver's own steps: the suffix's code, the raw PCM
// checks, the reader and whether it is valid, the code it decodes with, and
// its first frame. For the corpus tools, which must expect what the tool does.
struct InputForecast {
    bool knownSuffix = false;                     // the suffix names a format vantrel reads
    bool decodes = false;                         // the driver goes on to decode (it may still fail there)
    NativeCodecType code = NATIVE_CODEC_UNKNOWN;  // what it decodes with, once known
    char why[160] = {};                           // !decodes: the run's reason, as its summary says it
};
InputForecast forecastInput(const char* path);
