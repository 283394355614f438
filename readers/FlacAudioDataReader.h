// Reader of native FLAC files: the "fLaC" marker, the metadata blocks (only
// STREAMINFO is parsed) and then the frames. Frames carry no length, so the
// end of a frame is found by searching for the next valid frame header.
#pragma once

#include <cstdint>

#include "AudioDataReader.h"

class FlacAudioDataReader final : public AudioDataReader {
public:
    explicit FlacAudioDataReader(const char* path);
    explicit FlacAudioDataReader(std::unique_ptr<ASTDataAccess> input);
    ~FlacAudioDataReader() override;

    // Takes the samplingFrequencyIndex of a frame header.
    void setSampleFrequency(int32_t index) override;
    AudioFrame* readFrame() override;

private:
    struct StreamInfo {
        uint16_t minBlockSize;
        uint16_t maxBlockSize;
        uint32_t minFrameSize;
        uint32_t maxFrameSize;
        uint32_t samplingFrequency;
        uint8_t channelNumber;
        uint8_t bitPerSample;
        uint64_t totalSamples;
        uint8_t md5Signature[16];
    };

    struct FrameHeader {
        uint16_t syncWord;
        bool reserved1;
        bool variableBlockSize;
        uint8_t blockSizeInSampleIndex;
        uint8_t samplingFrequencyIndex;
        uint8_t channelAssignmentIndex;
        uint8_t sampleSizeIndex;
        bool reserved2;
        uint8_t utf8Str[7];
        uint16_t blockSizeInSample;
        uint16_t samplingFrequency;
        uint8_t crc8;
    };

    // A header that passed its own checks during a search.
    struct Candidate {
        int32_t offset;
        FrameHeader header;
        int32_t length;
    };

    // State of the search for the header that ends the current frame.
    struct Search {
        int32_t next;       // first offset not yet tried
        int32_t unmatched;  // headers that passed their own checks but closed no matching frame
        Candidate first;    // the first of those
    };

    // Walks the metadata blocks; returns the bytes they take, headers included.
    int32_t walkMetadata();
    void parseStreamInfo(const uint8_t* data);
    // Parses the frame header at headerPosition, of which available bytes
    // exist, into header; length receives its size, CRC-8 byte included.
    // Prints the format's error lines; a header cut off by the end of the
    // data fails without a line.
    bool parseFrameHeader(int32_t available, FrameHeader& header, int32_t& length);
    // Makes a parsed header the current one and reports its stream values.
    void takeFrameHeader(const FrameHeader& header, int32_t length);
    // Reads count bytes into the frame buffer at offset. At the end of the
    // file the buffer shrinks to the bytes that exist; false on a read error.
    bool fillBuffer(int32_t offset, int32_t count);
    // Makes the buffer larger for a frame that does not fit; false when no
    // frame can be that long or the memory is not there.
    bool growBuffer();
    // Searches the buffer from search.next on for a header whose frame before
    // it ends in a matching CRC-16 and returns its offset; -1 when the
    // searchable part of the buffer holds none or when enough unmatched
    // headers were met.
    int32_t searchNextHeader(Search& search);
    // Hands out the bytes before a header taken as the next one.
    void takeFrameUpTo(const Candidate& next);

    // Metadata block header of the block last read.
    bool isLastMeta;
    int32_t type;
    int32_t length;
    StreamInfo streamInfo;
    FrameHeader mFrameHeader;
    uint8_t* headerBuffer;
    const uint8_t* headerPosition;
    int32_t headerLength;
    int32_t bufferSize;
    int32_t carryLength;
    // The buffer holds every byte up to the end of the file.
    bool reachedEnd;
};
