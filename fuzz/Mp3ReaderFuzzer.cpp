// MP3 reader on arbitrary bytes.
#include "FuzzReader.h"
#include "readers/Mp3AudioDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<Mp3AudioDataReader>(data, size);
}
