// ALAC (MP4) reader on arbitrary bytes.
#include "AlacAudioDataReader.h"
#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<AlacAudioDataReader>(data, size);
}
