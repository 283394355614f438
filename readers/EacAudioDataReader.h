// Reader of raw AC-3 and E-AC-3 elementary streams: a plain sequence of
// syncframes, each judged by its own bit stream id, handed out whole.
#pragma once

#include <cstdint>

#include "AudioDataReader.h"

class EacAudioDataReader final : public AudioDataReader {
public:
    explicit EacAudioDataReader(const char* path);
    explicit EacAudioDataReader(std::unique_ptr<ASTDataAccess> input);
    ~EacAudioDataReader() override;

    // Takes a rate index: 0..3 are fscod, 4..7 are 4 + fscod2.
    void setSampleFrequency(int32_t rateIndex) override;
    // Bytes of the syncframe whose header was parsed last; -1 for an AC-3
    // frame size code above 37, -2 for the reserved fscod 3.
    int32_t getFrameLength() override;
    AudioFrame* readFrame() override;

    // The last frame read was E-AC-3.
    bool lastFrameIsEac3() const { return isEac3; }

private:
    static constexpr int32_t kHeaderBytes = 6;

    // Reads the next 6 bytes into headerBytes and parses the leading fields.
    bool parseHeader();

    struct Ac3Fields {
        uint16_t crc1;
        uint8_t samplingFrequencyIndex;
        uint8_t frameSizeIndex;
    };
    struct Eac3Fields {
        uint8_t streamType;
        uint8_t subStreamId;
        uint16_t frameSize;
        uint8_t samplingFrequencyIndex;
        uint8_t samplingFrequencyIndex2;  // or numberBlockIndex, by samplingFrequencyIndex
        int32_t audioCodingMode;
        bool lowFrequencyEffectOn;
    };

    uint8_t headerBytes[kHeaderBytes];
    uint16_t syncWord;
    // The two syntaxes share storage; isEac3 says which one is live.
    union {
        Ac3Fields ac3;
        Eac3Fields eac3;
    } fields;
    bool isEac3;
};
