// ALAC (MP4) reader on arbitrary bytes.
#include "FuzzReader.h"
#include "readers/AlacAudioDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<AlacAudioDataReader>(data, size);
}
