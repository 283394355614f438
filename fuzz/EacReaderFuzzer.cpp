// AC-3 / E-AC-3 reader on arbitrary bytes.
#include "FuzzReader.h"
#include "readers/EacAudioDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<EacAudioDataReader>(data, size);
}
