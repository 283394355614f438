// Ape reader on arbitrary bytes.
#include "FuzzReader.h"
#include "readers/ApeAudioDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<ApeAudioDataReader>(data, size);
}
