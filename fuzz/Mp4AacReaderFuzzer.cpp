// AAC-in-MP4 reader on arbitrary bytes.
#include "FuzzReader.h"
#include "readers/Mp4AacAudioDataReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::fuzzReader<Mp4AacAudioDataReader>(data, size);
}
