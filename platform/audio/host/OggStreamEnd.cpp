/*
 * Finds the granule position on the last page of an Ogg stream that this process has open. The
 * search tries the descriptors in turn; for each one the first page is read and must carry the
 * caller's packet, then the file's tail is scanned backwards for a page with a valid checksum that
 * stops exactly at the end of the file. Both ends are read by offset into local buffers and
 * decoded by the same header parser, so a descriptor's read position is not moved.
 */
#include "OggStreamEnd.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace audio {
namespace host {

namespace {

constexpr size_t kPageHeaderLength = 27;
constexpr size_t kMaxSegments = 255;
// 27 + 255 + 255 * 255 = 65307 bytes, the longest page possible, so a tail of this size holds the
// whole last page.
constexpr size_t kMaxPageLength = kPageHeaderLength + kMaxSegments + kMaxSegments * 255;
constexpr size_t kCrcOffset = 22;
constexpr uint8_t kFlagFirstPage = 0x02;
constexpr uint8_t kFlagLastPage = 0x04;
// File descriptors looked at: the tool has a handful open.
constexpr int kMaxScannedFd = 1024;

struct Page {
    uint8_t flags = 0;
    int64_t granule = -1;
    uint32_t serial = 0;
    size_t headerLength = 0;  // with the segment table
    size_t bodyLength = 0;
};

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A page header at data, with its whole segment table within size bytes.
bool parsePage(const uint8_t* data, size_t size, Page& page)
{
    if (size < kPageHeaderLength || std::memcmp(data, "OggS", 4) != 0 || data[4] != 0) {
        return false;
    }
    // The segment count sits in the fixed header, so the table's size is known only now and has to
    // be checked before the table is read.
    const size_t segments = data[26];
    if (size < kPageHeaderLength + segments) {
        return false;
    }
    page.flags = data[5];
    page.granule =
        static_cast<int64_t>(static_cast<uint64_t>(le32(data + 6)) | static_cast<uint64_t>(le32(data + 10)) << 32);
    page.serial = le32(data + 14);
    page.headerLength = kPageHeaderLength + segments;
    page.bodyLength = 0;
    // The body is as long as the sum of the segment table: entries 255, 255 and 10 give 520 bytes.
    for (size_t i = 0; i < segments; ++i) {
        page.bodyLength += data[kPageHeaderLength + i];
    }
    return true;
}

// The page checksum: CRC-32 with polynomial 0x04C11DB7, MSB first, initial
// value 0, over the page with its checksum field taken as zero.
uint32_t pageCrc(const uint8_t* page, size_t length)
{
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit) {
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            }
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t byte = (i >= kCrcOffset && i < kCrcOffset + 4) ? 0 : page[i];
        crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

bool readAt(int fd, uint8_t* out, size_t size, off_t offset)
{
    // pread may return fewer bytes than asked, so reading goes on from where it stopped. End of
    // file before size bytes counts as failure.
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int64_t oggEndGranule(int fd, const uint8_t* firstPacket, size_t length)
{
    struct stat st;
    // A packet needs a closing table entry below 255, so one page holds at most 254 + 254 * 255 =
    // 65024 bytes of it; longer packets cannot match.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || length == 0 || length >= kMaxSegments * 255) {
        return -1;
    }
    const auto fileSize = static_cast<size_t>(st.st_size);
    // The first page: a stream's first packet is alone on it (Vorbis I, RFC 7845).
    Page first;
    const size_t headLength = kPageHeaderLength + kMaxSegments + length;
    std::vector<uint8_t> head(std::min(fileSize, headLength));
    if (!readAt(fd, head.data(), head.size(), 0) || !parsePage(head.data(), head.size(), first) ||
        !(first.flags & kFlagFirstPage) || first.bodyLength < length || first.headerLength + length > head.size() ||
        std::memcmp(head.data() + first.headerLength, firstPacket, length) != 0) {
        return -1;
    }
    // The last page ends the file: the "OggS" nearest to the end whose page,
    // checksum included, reaches exactly to the end.
    const size_t tailLength = std::min(fileSize, kMaxPageLength);
    std::vector<uint8_t> tail(tailLength);
    const off_t tailStart = static_cast<off_t>(fileSize - tailLength);
    if (!readAt(fd, tail.data(), tail.size(), tailStart)) {
        return -1;
    }
    // Starts at the last offset where a fixed header still fits: with a tail of 100 bytes the
    // first at is 73. A tail shorter than 27 bytes skips the loop.
    for (size_t at = tailLength >= kPageHeaderLength ? tailLength - kPageHeaderLength + 1 : 0; at-- > 0;) {
        Page last;
        if (tail[at] != 'O' || !parsePage(tail.data() + at, tailLength - at, last) ||
            at + last.headerLength + last.bodyLength != tailLength ||
            pageCrc(tail.data() + at, tailLength - at) != le32(tail.data() + at + kCrcOffset)) {
            continue;
        }
        // The page that ends the file decides alone; no earlier page is tried when it belongs to
        // another serial or lacks the end flag.
        if (last.serial != first.serial || !(last.flags & kFlagLastPage) || last.granule < 0) {
            return -1;
        }
        return last.granule;
    }
    return -1;
}

int64_t findOggEndGranule(const uint8_t* firstPacket, size_t length)
{
    // Numbers that are not open fail in fstat and give -1, so the scan simply moves on.
    for (int fd = 0; fd < kMaxScannedFd; ++fd) {
        const int64_t granule = oggEndGranule(fd, firstPacket, length);
        if (granule >= 0) {
            return granule;
        }
    }
    return -1;
}

}  // namespace host
}  // namespace audio
