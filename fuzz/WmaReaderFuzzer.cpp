// WMA (ASF) reader on arbitrary bytes.
#include "FuzzReader.h"
#include "readers/WmaAudioDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<WmaAudioDataReader>(data, size);
}
