// Raw AAC in one of the two self-synchronising transports: ADTS (a 7-byte
// header before every frame) or LOAS (a 3-byte sync-and-length header before
// every AudioMuxElement). Each readFrame hands out one transport frame,
// header included, exactly as stored in the file.
#pragma once

#include <cstdint>

#include "AudioDataReader.h"

class AacAudioDataReader final : public AudioDataReader {
public:
    enum Transport : int32_t { TRANSPORT_ADTS = 1, TRANSPORT_LOAS = 2 };

    // Fixed and variable ADTS header, in file order.
    struct AdtsHeader {
        uint16_t syncWord;
        int32_t id;
        uint8_t layer;
        bool protectionAbsent;
        int32_t profile;
        uint8_t samplingFrequencyIndex;
        uint8_t reserved;
        uint8_t channelConfiguration;
        bool originalCopy;
        bool home;
        bool copyrightIdentificationBit;
        bool copyrightIdentificationStart;
        uint16_t frameLength;
        uint16_t adtsBufferFullness;
        uint8_t numberOfRawDataBlocksInFrame;
    };

    // A LatmGetValue() field: the count of value bytes minus one, then the bytes as read.
    struct LatmValue {
        uint8_t bytesForValue;
        uint8_t bytes[4];
    };

    struct AudioObjectType {
        uint8_t type;
        uint8_t typeExt;
    };

    // AudioMuxElement header and the part of StreamMuxConfig / AudioSpecificConfig that is used.
    struct LoasHeader {
        uint16_t syncWord;
        uint16_t audioMuxLength;
        uint8_t useSameStreamMux;
        uint8_t audioMuxVersion;
        uint8_t audioMuxVersionA;
        LatmValue taraBufferFullness;
        uint8_t allStreamsSameTimeFraming;
        uint8_t numSubFrames;
        uint8_t numProgram;
        uint8_t numberLayer;
        LatmValue ascLen;
        AudioObjectType audioObjectTypeFields;
        int32_t audioObjectType;
        uint8_t samplingFrequencyIndex;
        int32_t samplingFrequency;
        uint8_t channelConfiguration;
    };

    explicit AacAudioDataReader(const char* path);
    explicit AacAudioDataReader(std::unique_ptr<ASTDataAccess> input);
    ~AacAudioDataReader() override;

    // Takes a sampling-frequency index: the table value for 0..12, 0 for the
    // reserved 13 and 14, the explicit LOAS frequency for 15.
    void setSampleFrequency(int32_t samplingFrequencyIndex) override;
    AudioFrame* readFrame() override;

    int32_t getTransport() const { return transport; }
    const LoasHeader& getLoasHeader() const { return loas; }

private:
    static constexpr int32_t kAdtsHeaderLength = 7;
    static constexpr int32_t kLoasHeaderLength = 3;

    bool parseAdtsHeader();
    bool parseLoasHeader();
    bool parseStreamMuxConfig(const uint8_t* data, int32_t length);
    void detectTransport();

    uint8_t headerBytes[kAdtsHeaderLength];
    AdtsHeader adts;
    LoasHeader loas;
    int32_t transport;
};
