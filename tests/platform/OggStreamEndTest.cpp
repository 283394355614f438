// The end of Ogg Vorbis and Opus streams: the last page's granule position
// found in the open file, and the Ogg adapter's PCM cut there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CodecAdapter.h"
#include "OggStreamEnd.h"
#include "PlatformTestSupport.h"

using audio::audio_codec_parameter_t;
using audio::host::oggEndGranule;

namespace {

std::string fixture(const char* name)
{
    return std::string(VANTREL_TEST_DATA) + "/ogg/" + name;
}

// Where each page starts.
std::vector<size_t> pageStarts(const std::vector<uint8_t>& file)
{
    // Steps from header to header: 27 fixed bytes, then the segment table, whose length is byte
    // 26, then the body, whose size is the sum of the table's entries. A page with two segments of
    // 255 and 10 bytes is 27 + 2 + 265 = 294 bytes long.
    std::vector<size_t> starts;
    size_t pos = 0;
    // Ends at the first position without the capture pattern, or with fewer than 27 bytes left.
    // Only the fixed header is checked against the file's size, so the input has to consist of
    // whole pages.
    while (pos + 27 <= file.size() && std::memcmp(file.data() + pos, "OggS", 4) == 0) {
        starts.push_back(pos);
        const size_t segments = file[pos + 26];
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) {
            body += file[pos + 27 + i];
        }
        pos += 27 + segments + body;
    }
    return starts;
}

// Rewrites the checksum of the page at start after an edit (CRC-32,
// polynomial 0x04C11DB7, MSB first, over the page with the field zeroed).
void fixChecksum(std::vector<uint8_t>& file, size_t start)
{
    const size_t segments = file[start + 26];
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i) {
        length += file[start + 27 + i];
    }
    // The checksum covers its own four bytes as zeros, so they are cleared before the loop reads
    // them; the old value would otherwise enter the new sum.
    std::memset(file.data() + start + 22, 0, 4);
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint32_t>(file[start + i]) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    for (int i = 0; i < 4; ++i) {
        // Stored low byte first, although the sum itself runs MSB first: 0x11223344 becomes 44 33
        // 22 11.
        file[start + 22 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (8 * i));
    }
}

// The packets of all pages in file order, each behind the tool's 8-byte
// "vbsI" header (as the Ogg reader hands them out).
std::vector<std::vector<uint8_t>> framesOf(const std::vector<uint8_t>& file)
{
    std::vector<std::vector<uint8_t>> frames;
    // Kept outside the page loop because a packet may run on into the next page; it is emptied
    // only once the packet is complete.
    std::vector<uint8_t> packet;
    for (size_t start : pageStarts(file)) {
        const size_t segments = file[start + 26];
        size_t at = start + 27 + segments;
        for (size_t i = 0; i < segments; ++i) {
            const uint8_t lace = file[start + 27 + i];
            packet.insert(packet.end(), file.begin() + static_cast<long>(at),
                          file.begin() + static_cast<long>(at + lace));
            at += lace;
            // A lacing value of 255 means that the packet goes on, a smaller one ends it. 600
            // bytes are laced as 255, 255, 90, and 510 bytes as 255, 255, 0, so a value of 0 also
            // completes a packet.
            if (lace < 255) {
                // The size counts the header too and is written high byte first: a packet of 300
                // bytes gives 308, or 0x01 0x34. The last two header bytes are the frame's index,
                // counted from 0 in the same order.
                const size_t size = packet.size() + 8;
                std::vector<uint8_t> frame = {'v',
                                              'b',
                                              's',
                                              'I',
                                              static_cast<uint8_t>(size >> 8),
                                              static_cast<uint8_t>(size),
                                              static_cast<uint8_t>(frames.size() >> 8),
                                              static_cast<uint8_t>(frames.size())};
                frame.insert(frame.end(), packet.begin(), packet.end());
                frames.push_back(std::move(frame));
                packet.clear();
            }
        }
    }
    return frames;
}

// The first packet of the file's first page.
std::vector<uint8_t> firstPacket(const std::vector<uint8_t>& file)
{
    const std::vector<std::vector<uint8_t>> frames = framesOf(file);
    // Cuts the 8-byte header off again, so that the lookup gets the packet as the file holds it. A
    // file without a packet gives an empty vector.
    return frames.empty() ? std::vector<uint8_t>() : std::vector<uint8_t>(frames[0].begin() + 8, frames[0].end());
}

// A file of the given bytes, open for reading while it lives.
class OpenCopy {
public:
    // The object owns the descriptor and closes it in the destructor, so it is not to be copied.
    // How long it lives decides how long the file counts as open in the tests below.
    explicit OpenCopy(const std::vector<uint8_t>& bytes)
    {
        // A writable array, since mkstemp puts the chosen name in place of the X's.
        char name[] = "/tmp/ogg_end_XXXXXX";
        fd_ = mkstemp(name);
        if (fd_ >= 0) {
            // The name goes at once; the data stays reachable through the descriptor and is freed
            // when that closes, even if a test ends early.
            unlink(name);
            EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
    }
    ~OpenCopy()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// All the PCM collected here comes through deliver. blockAlign stays 0 until a format arrives,
// which lets a test tell that none did.
struct CollectingSink : audio::host::PcmSink {
    uint32_t blockAlign = 0;
    std::vector<uint8_t> pcm;
    void setFormat(const audio_codec_parameter_t& f) override { blockAlign = f.pcm.blockAlign; }
    void deliver(const uint8_t* data, size_t bytes) override { pcm.insert(pcm.end(), data, data + bytes); }
};

// Decodes the frames through the Ogg adapter.
CollectingSink decode(const std::vector<std::vector<uint8_t>>& frames)
{
    audio_codec_parameter_t p;
    // Apart from the codec type the record stays zero, so it tells the adapter no end. Whatever is
    // cut depends on the open file alone.
    std::memset(&p, 0, sizeof p);
    p.codecType = audio::AUDIO_CODEC_OGG;
    CollectingSink sink;
    std::unique_ptr<audio::host::CodecAdapter> adapter = audio::host::createAdapter(p);
    EXPECT_TRUE(adapter != nullptr);
    if (adapter) {
        for (const auto& frame : frames) {
            adapter->decode(frame.data(), frame.size(), sink);
        }
        // Drained once after the last frame, so that PCM still held back is in the sink before it
        // is returned.
        adapter->drain(sink);
    }
    return sink;
}

}  // namespace

TEST(OggStreamEnd, LastGranuleOfTheStreamInTheFile)
{
    struct Case {
        const char* file;
        int64_t granule;
    };
    // The last pages' granule positions, as the files hold them.
    const Case cases[] = {{"vorbis_stereo.ogg", 66150},
                          {"vorbis_mono.ogg", 22050},
                          {"opus_stereo.ogg", 72312},
                          {"opus_51.ogg", 48312},
                          {"flac_stereo.ogg", 44100}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = readFile(fixture(c.file));
        ASSERT_FALSE(bytes.empty()) << c.file;
        const OpenCopy file(bytes);
        const std::vector<uint8_t> first = firstPacket(bytes);
        EXPECT_EQ(oggEndGranule(file.fd(), first.data(), first.size()), c.granule) << c.file;
        // This lookup gets no descriptor, only the first packet, so the copy has to be still open
        // here. Both must give the raw granule, which for Opus includes the pre-skip: 72312 is
        // 72000 + 312.
        EXPECT_EQ(audio::host::findOggEndGranule(first.data(), first.size()), c.granule) << c.file;
    }
}

TEST(OggStreamEnd, NoEndWithoutACompleteLastPageOfTheSameStream)
{
    const std::vector<uint8_t> bytes = readFile(fixture("opus_stereo.ogg"));
    const std::vector<size_t> starts = pageStarts(bytes);
    ASSERT_GE(starts.size(), 3u);
    const std::vector<uint8_t> first = firstPacket(bytes);

    const OpenCopy cutInPage(std::vector<uint8_t>(bytes.begin(), bytes.end() - 10));
    EXPECT_EQ(oggEndGranule(cutInPage.fd(), first.data(), first.size()), -1) << "the last page is cut short";

    // Cut before the last page: the file then ends with a page that does not end the stream.
    const OpenCopy cutAtPage(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(starts.back())));
    EXPECT_EQ(oggEndGranule(cutAtPage.fd(), first.data(), first.size()), -1) << "no end-of-stream page";

    std::vector<uint8_t> badCrc = bytes;
    // Byte 22 is the first of the checksum field. The rest of the page stays as it was, so the sum
    // alone is at odds.
    badCrc[starts.back() + 22] ^= 0x01;
    const OpenCopy corrupt(badCrc);
    EXPECT_EQ(oggEndGranule(corrupt.fd(), first.data(), first.size()), -1) << "the last page's checksum is wrong";

    std::vector<uint8_t> otherSerial = bytes;
    otherSerial[starts.back() + 14] ^= 0x01;
    // The serial number starts at byte 14. With the checksum made right again, the page can be
    // turned down only for belonging to another stream.
    fixChecksum(otherSerial, starts.back());
    const OpenCopy chained(otherSerial);
    EXPECT_EQ(oggEndGranule(chained.fd(), first.data(), first.size()), -1) << "another stream's page";

    std::vector<uint8_t> notLast = bytes;
    // Byte 5 holds the page's flags, and 0x04 marks the end of the stream.
    notLast[starts.back() + 5] &= static_cast<uint8_t>(~0x04);
    fixChecksum(notLast, starts.back());
    const OpenCopy open(notLast);
    EXPECT_EQ(oggEndGranule(open.fd(), first.data(), first.size()), -1) << "a last page without the end-of-stream flag";

    std::vector<uint8_t> resealed = bytes;
    // The control for the edits above: the page is unchanged and only its sum is computed anew. If
    // this fails, the -1 results after fixChecksum prove nothing about the serial number or the
    // flag.
    fixChecksum(resealed, starts.back());
    const OpenCopy same(resealed);
    EXPECT_EQ(oggEndGranule(same.fd(), first.data(), first.size()), 72312) << "the checksum as the test computes it";

    const std::vector<uint8_t> vorbis = readFile(fixture("vorbis_stereo.ogg"));
    const std::vector<uint8_t> otherFirst = firstPacket(vorbis);
    const OpenCopy whole(bytes);
    EXPECT_EQ(oggEndGranule(whole.fd(), otherFirst.data(), otherFirst.size()), -1) << "a file of another stream";
}

TEST(OggStreamEnd, VorbisAndOpusEndAtTheLastGranuleWhileTheFileIsOpen)
{
    struct Case {
        const char* file;
        size_t samples;  // the stream's length: the last granule, less Opus's pre-skip of 312
    };
    const Case cases[] = {{"vorbis_stereo.ogg", 66150}, {"vorbis_mono.ogg", 22050}, {"vorbis_cover.ogg", 44100},
                          {"opus_stereo.ogg", 72000},   {"opus_51.ogg", 48000},     {"flac_stereo.ogg", 44100}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = readFile(fixture(c.file));
        const std::vector<std::vector<uint8_t>> frames = framesOf(bytes);
        const CollectingSink untrimmed = decode(frames);  // the file is not open: the end is not known
        // Opened only after the untrimmed decode and kept open through the next one. The frames
        // and the record are the same both times, so a difference in length comes from the open
        // file.
        const OpenCopy file(bytes);
        const CollectingSink trimmed = decode(frames);
        ASSERT_NE(trimmed.blockAlign, 0u) << c.file;
        EXPECT_EQ(trimmed.pcm.size(), c.samples * trimmed.blockAlign) << c.file;
        // Equal lengths are allowed, as a stream may have nothing to cut. The check also keeps
        // std::equal within the untrimmed PCM, of which it reads as many bytes as the trimmed PCM
        // has.
        ASSERT_LE(trimmed.pcm.size(), untrimmed.pcm.size()) << c.file;
        EXPECT_TRUE(std::equal(trimmed.pcm.begin(), trimmed.pcm.end(), untrimmed.pcm.begin()))
            << c.file << ": only the end is cut";
    }
}
