// Raw PCM and WAVE files: the WAVE header when there is one, else the
// command-line PCM format; the sample data cut into frames of a fixed duration.
#pragma once

#include <cstdint>

#include "AudioDataReader.h"

class WavAudioDataReader final : public AudioDataReader {
public:
    WavAudioDataReader(const char* path, const AudioDataFormat& pcmFormat, int32_t frameDurationMs);
    WavAudioDataReader(std::unique_ptr<ASTDataAccess> input, const AudioDataFormat& pcmFormat, int32_t frameDurationMs);
    ~WavAudioDataReader() override;

    int32_t getFrameLength() override;
    AudioFrame* readFrame() override;

    // Header length (start of the sample data), or -1 when the file has no usable WAVE header.
    int32_t parseWavHeader();

    int32_t getHeaderLength() const { return headerLength; }

private:
    // Steps over the chunks between "fmt " and "data"; the cursor of the file
    // stands right behind the chunk header at position chunkEnd. Returns the
    // file position of the sample data, or -1.
    int32_t skipToDataChunk(uint32_t chunkId, uint32_t chunkSize, int32_t chunkEnd);

    struct WavHeader {
        uint32_t magicRIFF;
        uint32_t riffSize;
        uint32_t magicWAVE;
        uint32_t magicfmt;
        uint32_t formatSize;
        uint16_t compressionCode;
        uint16_t numChannels;
        uint32_t sampleRate;
        uint32_t bytesPerSecond;
        uint16_t blockAlign;
        uint16_t bitsPerSample;
        uint32_t magicdata;
        uint32_t dataSize;
    };

    WavHeader header;
    int32_t frameDurationMs;
    int32_t headerLength;
    int64_t dataRemaining;
};
