// Windows Media Audio in an ASF container. The constructor walks the header
// object for the audio stream's WAVEFORMATEX record (format tag 0x0161 only)
// and stops at the first data packet; each readFrame hands out one payload
// behind an 8-byte decoder packet header. The codec words travel in the
// format's wma fields.
#pragma once

#include <cstdint>

#include "AudioDataReader.h"

// The audio stream's format, from its stream properties object.
struct WmaStreamRecord {
    uint32_t codecId;
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t avgBytesPerSecond;
    uint16_t blockAlignment;
    uint16_t bitsPerSample;
    uint16_t codecSpecificDataSize;
    uint32_t samplesPerBlock;
    uint16_t encodeOptions;
    uint32_t superBlockAlign;
};

class WmaAudioDataReader final : public AudioDataReader {
public:
    static constexpr int32_t kFrameHeaderLength = 8;
    static constexpr uint32_t kWmaV2FormatTag = 0x0161;

    explicit WmaAudioDataReader(const char* path);
    explicit WmaAudioDataReader(std::unique_ptr<ASTDataAccess> input);
    ~WmaAudioDataReader() override;

    // Length of the current payload's data, or -1. With multiple payloads it
    // consumes the payload length field, so it runs once per payload.
    int32_t getFrameLength() override;
    AudioFrame* readFrame() override;

private:
    // ASF object ids (rows of the GUID table) that the reader acts on.
    enum : uint8_t {
        GUID_HEADER_OBJECT = 0,
        GUID_DATA_OBJECT = 1,
        GUID_STREAM_PROPERTIES_OBJECT = 7,
        GUID_AUDIO_MEDIA = 35,
    };

    int32_t parseHeaderObject();
    // Parses one stream properties object of objectSize bytes (checked by the caller).
    bool parseStreamProperties(const uint8_t* object, uint32_t objectSize);
    int32_t parseDataObjectHeader();
    int32_t readPacketHeaders();
    int32_t parseErrorCorrectionData();
    int32_t parsePayloadParsingInfo();
    int32_t parsePayloadHeader();
    // Seeks ahead by length bytes from the current position, refusing a step
    // past the end of the file.
    bool skipForward(uint32_t length);

    int32_t packetsLeft;
    WmaStreamRecord* stream;
    uint8_t errorCorrectionFlags;
    uint8_t lengthTypeFlags;
    uint8_t propertyFlags;
    uint32_t packetLength;
    uint32_t paddingLength;
    uint32_t sendTime;
    uint16_t duration;
    uint8_t streamNumber;
    uint32_t mediaObjectNumber;
    uint32_t offsetIntoMediaObject;
    uint32_t replicatedDataLength;
    int32_t payloadsLeft;
    uint8_t frameHeader[kFrameHeaderLength];
};
