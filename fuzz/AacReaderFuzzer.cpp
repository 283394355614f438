// AAC (ADTS and LOAS) reader on arbitrary bytes.
#include "FuzzReader.h"
#include "readers/AacAudioDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<AacAudioDataReader>(data, size);
}
