// Apple Lossless audio in an MP4 file. The constructor walks the atoms for
// the ALAC configuration ('stsd'), the frame sizes ('stsz' or the compact
// 'stz2') and the start of the media data ('mdat'); each readFrame hands out
// the next frame, back to back from the first byte of the media data, behind
// a 16-byte decoder packet header.
#pragma once

#include <cstdint>
#include <memory>

#include "AudioDataReader.h"

class FieldReader;

class AlacAudioDataReader final : public AudioDataReader {
public:
    static constexpr int32_t kFrameHeaderLength = 16;

    explicit AlacAudioDataReader(const char* path);
    explicit AlacAudioDataReader(std::unique_ptr<ASTDataAccess> input);
    ~AlacAudioDataReader() override;

    // Size of frame frameIndex from the sample size table.
    int32_t getFrameLength() override;
    AudioFrame* readFrame() override;

    uint8_t getChannels() const { return config.channels; }
    uint32_t getSampleRate() const { return config.sampleRate; }

private:
    // One atom header as read from the file.
    struct AtomHeader {
        uint32_t type;
        int32_t headerLength;  // 8, or 16 with a 64-bit size
        int64_t size;          // whole atom
        int64_t bodyLength;
    };
    enum class AtomRead { ATOM, END_OF_WALK, FAILED };

    // The decoder configuration at the end of the 'alac' sample entry.
    struct AlacConfig {
        uint32_t reserved1;
        uint32_t maxSamplePerFrame;
        uint8_t reserved2;
        uint8_t sampleSize;
        uint8_t riceHistoryMult;
        uint8_t riceInitialHistory;
        uint8_t riceKmodifier;
        uint8_t channels;
        uint8_t reserved3;
        uint8_t reserved4;
        uint32_t maxCodedFrameSize;
        uint32_t bitRate;
        uint32_t sampleRate;

        void parse(FieldReader& fields);
    };

    // Frame sizes from 'stsz' or 'stz2'.
    struct SampleTable {
        int32_t frameCount;
        int32_t* frameSizes;  // owned
    };

    AtomRead readAtomHeader(AtomHeader& atom, const char* lastAtomLine);
    bool walkTopAtoms();
    bool walkMoovAtoms(int64_t remaining);
    // Reads the body of 'stsd', 'stsz' or 'stz2' once its length is known
    // to hold the fixed fields, and parses it behind version and flags.
    bool parseTableAtom(const AtomHeader& atom);
    bool parseSampleDescription(FieldReader& fields);
    bool parseSampleSizes(uint32_t type, FieldReader& fields);
    // Reads a whole atom body into a new buffer, refusing a body that the
    // file cannot hold. Null on failure (the line is printed).
    std::unique_ptr<uint8_t[]> readBody(int64_t bodyLength);
    bool skipBody(int64_t bodyLength);

    AlacConfig config;
    SampleTable table;
    int32_t frameIndex;
    int32_t mdatOffset;
    uint8_t frameHeader[kFrameHeaderLength];
};
