// MP3 reader on arbitrary bytes.
#include "Mp3AudioDataReader.h"
#include "FuzzReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<Mp3AudioDataReader>(data, size);
}
