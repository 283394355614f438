// RealMedia files with a RealAudio stream, header only: the constructor walks
// the header chunks for the stream's sample rate and channel count and stops
// at the first data packet's payload; readFrame delivers no data.
#pragma once

#include <cstdint>
#include <memory>

#include "AudioDataReader.h"

class FieldReader;

// Type-specific data of the last media properties chunk.
struct RaStreamInfo {
    // RealAudio stream ("audi")
    uint16_t version;
    uint16_t reserved1;
    uint32_t raSignature;
    uint32_t audioFileSize;
    uint16_t version2;
    uint32_t headerSize;
    uint16_t codecFlavor;
    uint32_t codedFrameSize;
    uint32_t audioBytes;
    uint32_t bytesPerMinute;
    uint32_t reserved2;
    uint16_t subPacketH;
    uint16_t frameSize;
    uint16_t subPacketSize;
    uint16_t reserved3;
    uint16_t sampleRate;
    uint16_t reserved4;
    uint16_t sampleSize;
    uint16_t channels;
    uint8_t interleaverIdStringLength;
    char interleaverIdString[4];
    uint8_t fourccStringLength;
    char fourccString[4];
    uint8_t reserved5;
    uint8_t reserved6;
    uint8_t reserved7;
    uint32_t codecExtraDataLength;
    // logical-fileinfo stream ("logi")
    uint16_t streamCount;
    uint16_t ruleCount;
    uint16_t propertyCount;
};

class RaAudioDataReader final : public AudioDataReader {
public:
    explicit RaAudioDataReader(const char* path);
    explicit RaAudioDataReader(std::unique_ptr<ASTDataAccess> input);
    ~RaAudioDataReader() override;

    // Always an empty frame: packets are not delivered.
    AudioFrame* readFrame() override;

    int32_t getDataPos() const { return dataPos; }
    int32_t getAvgPacketSize() const { return avgPacketSize; }

private:
    bool parseRaHeader();
    bool parseRmfHeader();
    bool walkChunks(uint32_t count);
    // Each returns false when the chunk body is too short for its fields.
    bool parseProperties(const uint8_t* body, uint32_t length);
    bool parseMediaProperties(const uint8_t* body, uint32_t length);
    // The type-specific data of a media properties chunk, by stream kind.
    enum class TypeData { COMPLETE, UNSUPPORTED, TOO_SHORT };
    TypeData parseRealAudioData(FieldReader& cursor, RaStreamInfo& info);
    TypeData parseLogicalFileInfo(FieldReader& cursor, RaStreamInfo& info);
    bool parseDataHeader(const uint8_t* body, uint32_t length);
    // Reads a chunk body into a new buffer, refusing one the file cannot hold.
    std::unique_ptr<uint8_t[]> readBody(uint32_t length);

    RaStreamInfo* streamInfo;
    int32_t dataPos;
    int32_t avgPacketSize;
};
