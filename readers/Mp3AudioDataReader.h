// MPEG audio elementary stream (Layers I to III of MPEG-1, MPEG-2 and
// MPEG-2.5), optionally behind an ID3v2 tag and in front of an ID3v1 tag.
// Each readFrame hands out one MPEG audio frame, its 4-byte header included;
// the length comes from the header.
#pragma once

#include <cstdint>

#include "AudioDataReader.h"

class Mp3AudioDataReader final : public AudioDataReader {
public:
    static constexpr int32_t kId3v1TagLength = 128;
    static constexpr int32_t kId3v2HeaderLength = 10;
    static constexpr int32_t kFrameHeaderLength = 4;

    struct Id3v2Header {
        uint8_t identifier[3];
        uint8_t majorVersion;
        uint8_t revisionNumber;
        uint8_t flags;
        int32_t headerSize;
    };

    struct Id3v2FrameHeader {
        uint8_t identifier[4];
        int32_t size;
        uint16_t flag;
    };

    // The 32 bits of an MPEG audio frame header, in file order.
    struct FrameHeader {
        uint16_t syncWord;
        int32_t version;  // 0 MPEG-2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
        int32_t layer;    // 1 Layer III, 2 Layer II, 3 Layer I, 0 reserved
        bool errorProtection;
        uint8_t bitRateIndex;
        uint8_t samplingFrequencyIndex;
        uint8_t padding;
        uint8_t reserved;
        int32_t mode;  // 3 single channel
        uint8_t modeExtension;
        bool copyRight;
        bool original;
        int32_t emphasis;
    };

    explicit Mp3AudioDataReader(const char* path);
    explicit Mp3AudioDataReader(std::unique_ptr<ASTDataAccess> input);
    ~Mp3AudioDataReader() override;

    // Takes the sampling-frequency index of the current version; -1 for index
    // 3 and for the reserved version.
    void setSampleFrequency(int32_t samplingFrequencyIndex) override;
    // Takes the header's mode: 0..2 give stereo, 3 mono.
    void setChannelMap(uint32_t mode) override;
    // Length in bytes of the frame whose header was parsed last.
    int32_t getFrameLength() override;
    AudioFrame* readFrame() override;

    // File offset of the first audio frame, once the reader is valid.
    int32_t getFirstFrameOffset() const { return firstFrameOffset; }

private:
    bool parseMp3DataFrameHeader();
    bool parseId3v2Header();
    int32_t walkId3v2Frames();
    bool tryFirstFrameAt(int32_t offset);
    void locateFirstFrame();
    void parseId3v1Tag();

    uint8_t id3v1Tag[kId3v1TagLength];
    Id3v2Header id3v2;
    Id3v2FrameHeader id3v2Frame;
    uint8_t frameHeaderBytes[kFrameHeaderLength];
    FrameHeader header;
    int32_t firstFrameOffset;
};
