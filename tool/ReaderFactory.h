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
