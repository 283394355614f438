/*
 * Walks MP4 boxes at two levels: readMoovBody steps through the top-level boxes in the file and
 * loads one 'moov', and Mp4BoxWalk steps through boxes already in memory. The find functions are
 * built on that walk, and findMp4AudioTrack uses them to go from 'moov' down to the first sample
 * entry. An Mp4Box is a pointer and a length, not a copy, so the loaded body must outlive the
 * boxes taken from it. Both walks read sizes alike: 1 announces a 64-bit size, 0 means the rest of
 * the range.
 */
#include "Mp4Boxes.h"

#include <new>

#include "access/ASTFileAccess.h"
#include "access/FieldReader.h"

namespace {

constexpr uint32_t kMoov = fourcc("moov");
constexpr uint32_t kTrak = fourcc("trak");
constexpr uint32_t kMdia = fourcc("mdia");
constexpr uint32_t kHdlr = fourcc("hdlr");
constexpr uint32_t kMinf = fourcc("minf");
constexpr uint32_t kStbl = fourcc("stbl");
constexpr uint32_t kStsd = fourcc("stsd");
constexpr uint32_t kSoun = fourcc("soun");
constexpr uint32_t kBoxHeaderLength = 8;
constexpr uint32_t kLargeBoxHeaderLength = 16;
constexpr uint32_t kLargeSize = 1;
// hdlr body: version and flags, pre-defined, then the handler type.
constexpr uint32_t kHdlrTypeOffset = 8;
// stsd body: version and flags, entry count, then the entries.
constexpr uint32_t kStsdEntriesOffset = 8;

}  // namespace

uint32_t mp4Be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

uint64_t mp4Be64(const uint8_t* p)
{
    return static_cast<uint64_t>(mp4Be32(p)) << 32 | mp4Be32(p + 4);
}

// Fills *box and moves past it, or returns false at the end or on a malformed box. broken is kept,
// so later calls fail too, and *box is untouched on failure.
bool Mp4BoxWalk::next(Mp4Box* box)
{
    const uint64_t left = static_cast<uint64_t>(end - position);
    if (broken || left == 0) {
        return false;
    }
    if (left < kBoxHeaderLength) {
        broken = true;
        return false;
    }
    uint64_t size = mp4Be32(position);
    uint32_t header = kBoxHeaderLength;
    if (size == kLargeSize) {
        if (left < kLargeBoxHeaderLength) {
            broken = true;
            return false;
        }
        size = mp4Be64(position + 8);
        header = kLargeBoxHeaderLength;
    } else if (size == 0) {
        size = left;
    }
    // A size below the header length could stop the walk from advancing, and one above left would
    // carry position past end. A body of length 0 is allowed.
    if (size < header || size > left) {
        broken = true;
        return false;
    }
    box->type = mp4Be32(position + 4);
    box->body = position + header;
    // The size is at most left, which came from a 32-bit length, so the cast loses nothing.
    box->bodyLength = static_cast<uint32_t>(size - header);
    position += size;
    return true;
}

// Looks at direct children, not deeper ones. A malformed box ends the search as if the type were
// absent, and *child is then unchanged.
bool findMp4Box(const Mp4Box& parent, uint32_t type, Mp4Box* child)
{
    Mp4BoxWalk walk(parent);
    Mp4Box box{};
    while (walk.next(&box)) {
        if (box.type == type) {
            *child = box;
            return true;
        }
    }
    return false;
}

bool findMp4Path(const Mp4Box& parent, const uint32_t* types, uint32_t count, Mp4Box* found)
{
    Mp4Box box = parent;
    for (uint32_t i = 0; i < count; ++i) {
        // box can be both parent and result: the walk takes its own pointers first, and box is
        // written once the search is over.
        if (!findMp4Box(box, types[i], &box)) {
            return false;
        }
    }
    *found = box;
    return true;
}

MoovRead readMoovBody(ASTDataAccess& input, int64_t fileLength, std::unique_ptr<uint8_t[]>* body, uint32_t* bodyLength)
{
    int64_t position = 0;
    // Fewer than 8 bytes at the end cannot hold a header and are ignored.
    while (position + kBoxHeaderLength <= fileLength) {
        uint8_t header[kLargeBoxHeaderLength];
        if (!input.seek(static_cast<int32_t>(position), ACCESS_SEEK_SET) ||
            input.read(header, kBoxHeaderLength) != static_cast<int32_t>(kBoxHeaderLength)) {
            return MoovRead::READ_FAILED;
        }
        uint64_t size = mp4Be32(header);
        uint32_t headerLength = kBoxHeaderLength;
        if (size == kLargeSize) {
            // The 8 bytes of the long size follow the short header directly, so no seek is needed.
            if (position + kLargeBoxHeaderLength > fileLength ||
                input.read(header + kBoxHeaderLength, kBoxHeaderLength) != static_cast<int32_t>(kBoxHeaderLength)) {
                return MoovRead::BAD_BOX;
            }
            size = mp4Be64(header + 8);
            headerLength = kLargeBoxHeaderLength;
        } else if (size == 0) {
            size = static_cast<uint64_t>(fileLength - position);
        }
        // Also guarantees that position grows by at least 8 each round, so the loop ends.
        if (size < headerLength || size > static_cast<uint64_t>(fileLength - position)) {
            return MoovRead::BAD_BOX;
        }
        if (mp4Be32(header + 4) == kMoov) {
            const uint64_t length = size - headerLength;
            if (length > kMaxMoovBytes) {
                return MoovRead::TOO_LARGE;
            }
            // An empty 'moov' still gets one byte, so the pointer is not null. The nothrow form
            // turns a failed allocation into a result, not an exception.
            std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
            if (block == nullptr) {
                return MoovRead::OUT_OF_MEMORY;
            }
            // The input stands right behind the header, whether 8 or 16 bytes were read, which is
            // where the body starts.
            if (input.read(block.get(), static_cast<int32_t>(length)) != static_cast<int32_t>(length)) {
                return MoovRead::READ_FAILED;
            }
            *body = std::move(block);
            *bodyLength = static_cast<uint32_t>(length);
            return MoovRead::OK;
        }
        position += static_cast<int64_t>(size);
    }
    return MoovRead::NO_MOOV;
}

// A sound track without a sample table or sample entry is passed over and the search goes on.
// *track is written after all checks have passed.
bool findMp4AudioTrack(const Mp4Box& moov, Mp4AudioTrack* track)
{
    Mp4BoxWalk walk(moov);
    Mp4Box trak{};
    while (walk.next(&trak)) {
        Mp4Box mdia{};
        Mp4Box hdlr{};
        if (trak.type != kTrak || !findMp4Box(trak, kMdia, &mdia) || !findMp4Box(mdia, kHdlr, &hdlr) ||
            hdlr.bodyLength < kHdlrTypeOffset + 4 || mp4Be32(hdlr.body + kHdlrTypeOffset) != kSoun) {
            continue;
        }
        static const uint32_t kToStbl[] = {kMinf, kStbl};
        Mp4Box stbl{};
        Mp4Box stsd{};
        if (!findMp4Path(mdia, kToStbl, 2, &stbl) || !findMp4Box(stbl, kStsd, &stsd) ||
            stsd.bodyLength < kStsdEntriesOffset) {
            continue;
        }
        // Sample entries have the form of boxes, so the same walk reads them once the 8 bytes in
        // front are skipped.
        Mp4BoxWalk entries(stsd.body + kStsdEntriesOffset, stsd.bodyLength - kStsdEntriesOffset);
        Mp4Box entry{};
        if (!entries.next(&entry)) {
            continue;
        }
        track->trak = trak;
        track->mdia = mdia;
        track->stbl = stbl;
        track->entryFormat = entry.type;
        track->entry = entry;
        return true;
    }
    return false;
}

uint32_t mp4AudioEntryFormat(const char* path)
{
    ASTFileAccess input;
    if (path == nullptr || !input.open(path, ACCESS_READ_ONLY) || !input.seek(0, ACCESS_SEEK_END)) {
        return 0;
    }
    const int32_t fileLength = input.tell();
    std::unique_ptr<uint8_t[]> body;
    uint32_t length = 0;
    // A failed tell and each failure of readMoovBody end in the same 0, so the caller cannot tell
    // them apart.
    if (fileLength < 0 || readMoovBody(input, fileLength, &body, &length) != MoovRead::OK) {
        return 0;
    }
    const Mp4Box moov{kMoov, body.get(), length};
    Mp4AudioTrack track{};
    // Returns the type by value, since the boxes in track point into body, which is freed on
    // return.
    return findMp4AudioTrack(moov, &track) ? track.entryFormat : 0;
}
