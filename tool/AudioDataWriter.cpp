/*
 * Holds what the PCM writers share: it opens an output file when given a path, closes it on
 * destruction and answers format queries.
 */
#include "AudioDataWriter.h"

// invalid stays true even after a successful open; clearing it is left to subclasses.
AudioDataWriter::AudioDataWriter(const char* path) : invalid(true), format{}, access(std::make_unique<ASTFileAccess>())
{
    if (path != nullptr) {
        access->open(path, ACCESS_WRITE_ONLY | ACCESS_BASE);
    }
}

AudioDataWriter::~AudioDataWriter()
{
    access->close();  // then the member deletes it
}

int32_t AudioDataWriter::getSampleRate()
{
    return format.sampleFrequency;
}

int32_t AudioDataWriter::getChannels()
{
    return static_cast<int32_t>(twoChannelCount(format.channelMap));
}

int32_t AudioDataWriter::bytesPerSample() const
{
    return static_cast<int32_t>(bytesPerSampleOf(format.pcm.bitDepth & 0xFF));
}
