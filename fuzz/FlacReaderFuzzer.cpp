// FLAC reader on arbitrary bytes.
#include "FlacAudioDataReader.h"
#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<FlacAudioDataReader>(data, size);
}
