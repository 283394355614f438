// RealMedia reader on arbitrary bytes.
#include "RaAudioDataReader.h"
#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<RaAudioDataReader>(data, size);
}
