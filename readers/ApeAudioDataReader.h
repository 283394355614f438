// APE reader: parses the descriptor layout (3980 and later) or the older
// single header, reads the seek table and hands the frame data out in chunks
// of at most 1024 bytes, word-reversed, the first chunk of every frame behind
// a 20-byte "APEs" header.
#pragma once

#include <cstdint>

#include "AudioDataReader.h"

class ApeAudioDataReader : public AudioDataReader {
public:
    explicit ApeAudioDataReader(const char* path);
    ~ApeAudioDataReader() override;

    // Sets frameLength and frameBlocks for frame frameIndex and returns
    // frameLength: 0 past the last frame, negative for a broken seek table.
    int32_t getFrameLength() override;
    AudioFrame* readFrame() override;

    static constexpr int32_t kChunkSize = 1024;
    static constexpr int32_t kFrameHeaderLength = 20;

    uint16_t getVersion() const { return version; }
    uint32_t getBlocksPerFrame() const { return blocksPerFrame; }
    uint16_t getBitsPerSample() const { return bitsPerSample; }
    uint32_t getTotalFrames() const { return totalFrames; }
    int32_t getAudioDataEnd() const { return audioDataEnd; }
    int32_t getFirstFrameOffset() const { return firstFrameOffset; }

private:
    int32_t parseApeHeader();
    bool parseMagic();
    int32_t parseDescriptorLayout();
    int32_t parseOlderLayout();
    void reverseWords(int32_t offset, int32_t length);
    // Bytes that no frame of this stream exceeds, from its header.
    int64_t largestFrame() const;
    // Seeks ahead by a length read from the file; refuses to pass the end.
    bool skipAhead(uint32_t length);
    // Reads the seek table once it is known to fit in the file.
    bool readSeekTable();

    uint16_t version;
    uint16_t padding;
    uint32_t descriptorLength;
    uint32_t headerLength;
    uint32_t seekTableLength;
    uint32_t wavHeaderLength;
    uint32_t wavTailLength;
    uint32_t audioDataLength;
    uint32_t audioDataLengthHigh;
    uint8_t fileMd5[16];
    uint32_t compressionLevel;
    uint16_t formatFlags;
    uint16_t channelNum;
    uint32_t sampleRate;
    uint32_t blocksPerFrame;
    uint32_t finalFrameBlocks;
    uint32_t totalFrames;
    uint16_t bitsPerSample;
    int32_t seekNumber;
    uint32_t* seekTable;
    int32_t audioDataEnd;
    int32_t chunkSize;
    int32_t frameIndex;
    int32_t frameLength;
    int32_t frameBlocks;
    int32_t frameRemaining;
    uint8_t carryLength;
    uint8_t carryBytes[3];
    uint8_t frameHeader[kFrameHeaderLength];
    int32_t firstFrameOffset;
};
