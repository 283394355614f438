// RealMedia reader on arbitrary bytes.
#include "FuzzReader.h"
#include "readers/RaAudioDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<RaAudioDataReader>(data, size);
}
