// Boxes (atoms) of an MP4 / ISO base media file: finding the 'moov' box among
// the top-level boxes of the file and reading it into memory, walking boxes
// held in memory, and finding the audio track. Nothing here prints: callers
// say what went wrong in their own lines.
#pragma once

#include <cstdint>
#include <memory>

class ASTDataAccess;

// Big-endian fields of boxes held in memory; the caller has checked the range.
uint32_t mp4Be32(const uint8_t* p);
uint64_t mp4Be64(const uint8_t* p);

// A box held in memory: its type and its body (header excluded).
struct Mp4Box {
    uint32_t type;
    const uint8_t* body;
    uint32_t bodyLength;
};

// The boxes that follow one another in a byte range. A box whose size runs
// past the range, or is smaller than its header, ends the walk and marks it
// malformed; a size of 0 runs to the end of the range.
class Mp4BoxWalk {
public:
    Mp4BoxWalk(const uint8_t* data, uint32_t length) : position(data), end(data + length) {}
    explicit Mp4BoxWalk(const Mp4Box& parent) : Mp4BoxWalk(parent.body, parent.bodyLength) {}

    bool next(Mp4Box* box);
    bool malformed() const { return broken; }

private:
    const uint8_t* position;
    const uint8_t* end;
    bool broken = false;
};

// The first child of parent of the given type.
bool findMp4Box(const Mp4Box& parent, uint32_t type, Mp4Box* child);
// The box at the end of a path of types below parent, e.g. mdia, minf, stbl.
bool findMp4Path(const Mp4Box& parent, const uint32_t* types, uint32_t count, Mp4Box* found);

enum class MoovRead {
    OK,
    NO_MOOV,        // the top-level boxes end without one
    BAD_BOX,        // a top-level size smaller than its header, or past the file
    TOO_LARGE,      // a 'moov' larger than kMaxMoovBytes
    READ_FAILED,    // a read or seek of the input failed
    OUT_OF_MEMORY,  // the body could not be allocated
};

// The largest 'moov' read into memory: its sample tables for hours of audio
// take a few megabytes.
constexpr uint32_t kMaxMoovBytes = 64u << 20;

// Walks the top-level boxes of input (fileLength bytes) from the start and
// reads the body of the first 'moov' into *body. The position of input
// afterwards is unspecified.
MoovRead readMoovBody(ASTDataAccess& input, int64_t fileLength, std::unique_ptr<uint8_t[]>* body, uint32_t* bodyLength);

// The audio track of a movie: the first 'trak' whose handler is 'soun', with
// its 'mdia' and 'stbl' boxes and the body of its first sample entry.
struct Mp4AudioTrack {
    Mp4Box trak;
    Mp4Box mdia;
    Mp4Box stbl;
    uint32_t entryFormat;  // sample entry type: 'mp4a', 'alac', ...
    Mp4Box entry;          // the first sample entry (type and body)
};

bool findMp4AudioTrack(const Mp4Box& moov, Mp4AudioTrack* track);

// Sample entry format of the audio track of the file at path, or 0 when the
// file is no readable MP4 or has no audio track.
uint32_t mp4AudioEntryFormat(const char* path);
