// APE reader: parses the descriptor layout (3980 and later) or the older
// single header, reads the seek table and hands the frame data out in chunks
// of at most 1024 bytes, word-reversed, the first chunk of every frame behind
// a 20-byte "APEs" header.
#pragma once

#include <cstdint>

#include "AudioDataReader.h"

class FieldReader;

class ApeAudioDataReader final : public AudioDataReader {
public:
    explicit ApeAudioDataReader(const char* path);
    explicit ApeAudioDataReader(std::unique_ptr<ASTDataAccess> input);
    ~ApeAudioDataReader() override;

    // Sets frameLength and frameBlocks for frame frameIndex and returns
    // frameLength: 0 past the last frame, negative for a broken seek table.
    int32_t getFrameLength() override;
    AudioFrame* readFrame() override;

    static constexpr int32_t kChunkSize = 1024;
    static constexpr int32_t kFrameHeaderLength = 20;

    uint32_t getBlocksPerFrame() const { return stream.blocksPerFrame; }
    uint16_t getBitsPerSample() const { return stream.bitsPerSample; }
    int32_t getFirstFrameOffset() const { return firstFrameOffset; }

private:
    // Where the parts of the file lie: the descriptor of version 3980 and
    // later, or what the older header implies.
    struct FileLayout {
        uint16_t padding;
        uint32_t descriptorLength;  // 0 for the older layout
        uint32_t headerLength;      // 32 for the older layout, plus 4 per optional field
        uint32_t seekTableLength;
        uint32_t wavHeaderLength;
        uint32_t wavTailLength;
        uint32_t audioDataLength;  // low 32 bits (3980 and later)
        uint32_t audioDataLengthHigh;
        uint8_t fileMd5[16];

        // The 46 descriptor bytes after the magic and version.
        void parseDescriptor(FieldReader& fields);
    };

    // The stream's parameters, from the header of either layout.
    struct StreamHeader {
        uint16_t version;
        uint32_t compressionLevel;  // from a 16-bit field
        uint16_t formatFlags;
        uint16_t channelNum;
        uint32_t sampleRate;
        uint32_t blocksPerFrame;  // every frame but the last
        uint32_t finalFrameBlocks;
        uint32_t totalFrames;
        uint16_t bitsPerSample;

        // The 24 header bytes of version 3980 and later.
        void parseDescriptorHeader(FieldReader& fields);
        // The 26 header bytes of the older layout, which also hold the WAV
        // lengths; the sample size and frame size follow from them.
        void parseOlderHeader(FieldReader& fields, FileLayout& layout);
    };

    // Where every frame starts, and where the last one ends.
    struct FrameTable {
        int32_t seekNumber;
        uint32_t* seekTable;  // owned
        int32_t audioDataEnd;
    };

    // The frame being handed out in chunks.
    struct CurrentFrame {
        int32_t frameIndex;  // 1-based; 0 before the first
        int32_t frameLength;
        int32_t frameBlocks;
        int32_t frameRemaining;  // bytes not yet handed out
        uint8_t carryLength;     // 0 to 3 bytes read ahead past a chunk
        uint8_t carryBytes[3];
    };

    int32_t parseApeHeader();
    bool parseMagic();
    int32_t parseDescriptorLayout();
    int32_t parseOlderLayout();
    // Steps over the stored WAV header unless the flags say it is absent.
    bool skipWavHeader(int32_t& count);
    void reverseWords(int32_t offset, int32_t length);
    // Bytes that no frame of this stream exceeds, from its header.
    int64_t largestFrame() const;
    // Seeks ahead by a length read from the file; refuses to pass the end.
    bool skipAhead(uint32_t length);
    // Reads the seek table once it is known to fit in the file.
    bool readSeekTable();

    FileLayout layout;
    StreamHeader stream;
    FrameTable table;
    int32_t chunkSize;
    CurrentFrame current;
    uint8_t frameHeader[kFrameHeaderLength];
    int32_t firstFrameOffset;
};
