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
    // True when the header names sample data that is not integer PCM (float,
    // A-law, ADPCM, ...): the reader is then invalid, and refusal() names the
    // code, for example "compression code 0x0003 (IEEE float)".
    bool isRefused() const { return refusal[0] != '\0'; }
    const char* getRefusal() const { return refusal; }

private:
    // Steps over the chunks between "fmt " and "data"; the cursor of the file
    // stands right behind the chunk header at position chunkEnd. Returns the
    // file position of the sample data, or -1.
    int32_t skipToDataChunk(uint32_t chunkId, uint32_t chunkSize, int32_t chunkEnd);
    // Checks the compression code (and an extensible header's sub-format,
    // read from the extra format bytes at extension); false after the refusal line.
    bool acceptCompression(const uint8_t* extension, int32_t extra);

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
    char refusal[96];
};
