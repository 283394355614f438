// AAC in an MP4 file (.m4a, .mp4, .m4b): the audio track whose sample entry is
// 'mp4a' with an AAC configuration in its 'esds'. The constructor reads the
// 'moov' box into memory and takes the configuration, the sample tables
// (sizes, sample-to-chunk, chunk offsets) and the gapless facts (edit list,
// or iTunSMPB) from it; each readFrame hands out the next access unit, found
// through the tables wherever it lies in the file, behind a 7-byte ADTS header
// built from the configuration.
#pragma once

#include <cstdint>
#include <memory>

#include "AudioDataReader.h"
#include "AacConfig.h"
#include "Mp4Boxes.h"

class Mp4AacAudioDataReader final : public AudioDataReader {
public:
    explicit Mp4AacAudioDataReader(const char* path);
    explicit Mp4AacAudioDataReader(std::unique_ptr<ASTDataAccess> input);
    ~Mp4AacAudioDataReader() override;

    // Takes a sampling-frequency index, as the ADTS reader does.
    void setSampleFrequency(int32_t samplingFrequencyIndex) override;
    // Size of the next access unit, or -1 after the last.
    int32_t getFrameLength() override;
    AudioFrame* readFrame() override;

private:
    // A table of 32-bit (or, for sizes, packed) entries inside the 'moov'
    // buffer; nothing is copied out of it.
    struct SampleSizes {
        const uint8_t* entries;
        uint32_t constantSize;  // 'stsz' sample size; 0 when entries hold them
        uint32_t count;
        uint32_t fieldBits;  // 32 for 'stsz'; 4, 8, 16 or 32 for 'stz2'
    };
    struct SampleToChunk {
        const uint8_t* entries;  // firstChunk, samplesPerChunk, sampleDescriptionIndex
        uint32_t count;
    };
    struct ChunkOffsets {
        const uint8_t* entries;
        uint32_t count;
        uint32_t entryBytes;  // 4 'stco', 8 'co64'
    };
    // Where the next access unit is.
    struct Cursor {
        uint32_t sample;
        uint32_t chunk;  // from 0
        uint32_t sampleInChunk;
        uint32_t stscIndex;
        int64_t offsetInChunk;
    };

    bool parseMovie();
    bool parseSampleEntry(const Mp4Box& entry);
    bool parseEsds(const Mp4Box& esds);
    bool parseSampleTables(const Mp4Box& stbl);
    // Timescale of an 'mvhd' or 'mdhd' box, 0 when it has none.
    static uint32_t timescaleOf(const Mp4Box& header);
    void parseEditList(const Mp4Box& trak, uint32_t movieTimescale, uint32_t mediaTimescale);
    void parseITunSmpb(const Mp4Box& moov);
    // Output samples per second: the SBR rate when SBR is signalled; twice
    // the core rate when nothing is signalled but the track counts time at
    // that rate (implicit SBR); else the core rate.
    uint32_t outputRate(uint32_t mediaTimescale) const;
    uint32_t sampleSize(uint32_t index) const;
    uint32_t samplesPerChunk(uint32_t stscIndex) const;
    uint32_t firstChunk(uint32_t stscIndex) const;
    // Moves the cursor to the chunk that holds its sample; false after the
    // line when the tables run out first.
    bool findChunk();

    std::unique_ptr<uint8_t[]> moovBody;
    uint32_t moovLength;
    AacConfig config;
    SampleSizes sizes;
    SampleToChunk stsc;
    ChunkOffsets offsets;
    Cursor cursor;
    uint8_t adtsHeader[kAdtsHeaderLength];
};
