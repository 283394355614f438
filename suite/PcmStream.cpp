/*
 * Opens a WAVE or raw PCM file and hands out its samples as left-justified 32-bit integers. Both
 * ways of opening settle the same things: the sample format, the byte where the samples start and
 * the number of whole frames. Seeking and reading work from those alone and no longer care about
 * the container. One table ties each sample format to its name, width and depth, and the frame
 * size behind the checks and offsets comes from it. A stream must be opened successfully first;
 * each read then goes on from where the last read or seek stopped.
 */
#include "PcmStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

struct FormatName {
    SampleFormat format;
    const char* name;
    int bytes;
    int bits;
};

// A new SampleFormat needs a row here and a case in PcmStream::read. Unknown has no row, so lookup
// returns nullptr for it and its size comes out as 0. A 32-bit float counts 24 bits because that
// is the precision of its significand.
constexpr FormatName kFormats[] = {
    {SampleFormat::U8, "u8", 1, 8},        {SampleFormat::S8, "s8", 1, 8},        {SampleFormat::S16LE, "s16le", 2, 16},
    {SampleFormat::S16BE, "s16be", 2, 16}, {SampleFormat::S24LE, "s24le", 3, 24}, {SampleFormat::S32LE, "s32le", 4, 32},
    {SampleFormat::S32BE, "s32be", 4, 32}, {SampleFormat::F32LE, "f32le", 4, 24},
};

const FormatName* lookup(SampleFormat format)
{
    for (const FormatName& entry : kFormats) {
        if (entry.format == format) {
            return &entry;
        }
    }
    return nullptr;
}

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatFloat = 3;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr uint32_t kSizeUnknown = 0xFFFFFFFFu;  // a streamed WAVE: the data runs to the end
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kFmtMinBytes = 16;
constexpr size_t kFmtExtensibleBytes = 40;  // with the 22 bytes of the extension
// Caps the buffer that a size field read from the file can make openWave allocate.
constexpr size_t kFmtMaxBytes = 4096;

// Builds the value byte by byte, so alignment and the host's byte order do not matter: 44 AC 00 00
// gives 44100.
uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t clampToInt32(double value)
{
    const double scaled = std::round(value * 2147483648.0);
    if (scaled >= 2147483647.0) {
        return INT32_MAX;
    }
    if (scaled <= -2147483648.0) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(scaled);
}

}  // namespace

// The match is exact, case included: "S16LE" gives Unknown.
SampleFormat sampleFormatFromName(const std::string& name)
{
    for (const FormatName& entry : kFormats) {
        if (name == entry.name) {
            return entry.format;
        }
    }
    return SampleFormat::Unknown;
}

const char* sampleFormatName(SampleFormat format)
{
    const FormatName* entry = lookup(format);
    return entry != nullptr ? entry->name : "unknown";
}

int bytesPerSample(SampleFormat format)
{
    const FormatName* entry = lookup(format);
    return entry != nullptr ? entry->bytes : 0;
}

int significantBits(SampleFormat format)
{
    const FormatName* entry = lookup(format);
    return entry != nullptr ? entry->bits : 0;
}

std::string PcmFormat::describe() const
{
    return std::string(sampleFormatName(sample)) + ", " + std::to_string(rate) + " Hz, " + std::to_string(channels) +
           (channels == 1 ? " channel" : " channels");
}

// This also closes the file after a failed open, since the error paths of openRaw and openWave
// leave it open.
PcmStream::~PcmStream()
{
    if (file != nullptr) {
        std::fclose(file);
    }
}

bool PcmStream::openFile(const std::string& path, std::string* error)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // The frame counts need a size found by seeking to the end, which a pipe cannot give. Testing
    // before fopen also avoids waiting for a pipe's writer.
    if (!S_ISREG(info.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool PcmStream::openRaw(const std::string& path, const PcmFormat& format, std::string* error)
{
    // Must come before the division below: an unknown format or zero channels would make
    // frameBytes() 0.
    if (format.sample == SampleFormat::Unknown || format.rate <= 0 || format.channels <= 0) {
        *error = path + ": raw PCM needs a sample format, a rate and a channel count";
        return false;
    }
    if (!openFile(path, error)) {
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const int64_t size = ftello(file);
    std::fseek(file, 0, SEEK_SET);
    pcmFormat = format;
    // With 4-byte frames, 1000 bytes give 250 frames and 1001 bytes are refused.
    if (size % format.frameBytes() != 0) {
        *error = path + ": " + std::to_string(size) + " bytes is not a whole number of " +
                 std::to_string(format.frameBytes()) + "-byte frames of " + format.describe();
        return false;
    }
    frameCount = size / format.frameBytes();
    return true;
}

bool PcmStream::openWave(const std::string& path, std::string* error)
{
    if (!openFile(path, error)) {
        return false;
    }
    std::fseek(file, 0, SEEK_END);
    const int64_t size = ftello(file);
    std::fseek(file, 0, SEEK_SET);
    uint8_t riff[kRiffHeaderBytes];
    // The RIFF size between the two tags is not looked at; the chunks are checked against the real
    // file size instead.
    if (std::fread(riff, 1, sizeof riff, file) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        *error = path + ": not a WAVE file (no RIFF/WAVE header)";
        return false;
    }
    // Follows the file position by hand, so it must move with every read and seek below: it bounds
    // the chunks and finally becomes dataStart.
    int64_t at = kRiffHeaderBytes;
    bool haveFormat = false;
    while (true) {
        uint8_t chunk[kChunkHeaderBytes];
        // The only successful way out of the loop is a data chunk, so running out of chunk headers
        // is an error.
        if (std::fread(chunk, 1, sizeof chunk, file) != sizeof chunk) {
            *error = path + (haveFormat ? ": truncated WAVE: no data chunk" : ": truncated WAVE: no fmt chunk");
            return false;
        }
        at += kChunkHeaderBytes;
        const uint32_t chunkSize = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The lower bound makes the fixed offsets read below, up to byte 15, valid.
            if (chunkSize < kFmtMinBytes || chunkSize > kFmtMaxBytes) {
                *error = path + ": WAVE fmt chunk of " + std::to_string(chunkSize) + " bytes";
                return false;
            }
            std::vector<uint8_t> fmt(chunkSize);
            if (std::fread(fmt.data(), 1, fmt.size(), file) != fmt.size()) {
                *error = path + ": truncated WAVE: the fmt chunk is cut short";
                return false;
            }
            uint16_t code = le16(&fmt[0]);
            const int channels = le16(&fmt[2]);
            // A rate of 2147483648 or more turns negative in this cast and is refused by the rate
            // < 1 test.
            const int rate = static_cast<int>(le32(&fmt[4]));
            const int bits = le16(&fmt[14]);
            // An extensible header holds the real code at offset 24, beyond the 16-byte minimum,
            // hence the size test. A shorter one keeps 0xFFFE and is refused as an unsupported
            // code.
            if (code == kWaveFormatExtensible && chunkSize >= kFmtExtensibleBytes) {
                code = le16(&fmt[24]);  // the first two bytes of the sub-format GUID
            }
            pcmFormat.sample = SampleFormat::Unknown;
            if (code == kWaveFormatPcm) {
                // WAVE stores 8-bit samples unsigned and wider integers signed, so 8 bits map to
                // U8 and not to S8.
                pcmFormat.sample = bits == 8    ? SampleFormat::U8
                                   : bits == 16 ? SampleFormat::S16LE
                                   : bits == 24 ? SampleFormat::S24LE
                                   : bits == 32 ? SampleFormat::S32LE
                                                : SampleFormat::Unknown;
            } else if (code == kWaveFormatFloat && bits == 32) {
                pcmFormat.sample = SampleFormat::F32LE;
            }
            if (pcmFormat.sample == SampleFormat::Unknown) {
                *error = path + ": WAVE format code " + std::to_string(code) + " with " + std::to_string(bits) +
                         " bits is not integer or 32-bit float PCM";
                return false;
            }
            if (channels < 1 || rate < 1) {
                *error = path + ": WAVE fmt chunk with " + std::to_string(channels) + " channels at " +
                         std::to_string(rate) + " Hz";
                return false;
            }
            pcmFormat.channels = channels;
            pcmFormat.rate = rate;
            haveFormat = true;
            at += chunkSize;
            // RIFF pads chunks to an even length without counting the pad byte: a 17-byte chunk
            // takes 18.
            if (chunkSize % 2 != 0) {
                std::fseek(file, 1, SEEK_CUR);
                at += 1;
            }
            // If several fmt chunks come before the data, the last one counts.
            continue;
        }
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                *error = path + ": WAVE data chunk before any fmt chunk";
                return false;
            }
            const int64_t available = size - at;
            int64_t dataSize = chunkSize;
            // A streamed file gets all remaining bytes less a partial last frame: 1003 bytes with
            // 4-byte frames become 1000. A declared size is not rounded and must pass both tests
            // below.
            if (chunkSize == kSizeUnknown) {
                dataSize = available - available % pcmFormat.frameBytes();
            }
            if (dataSize > available) {
                *error = path + ": truncated WAVE: the data chunk declares " + std::to_string(dataSize) +
                         " bytes, the file holds " + std::to_string(available);
                return false;
            }
            if (dataSize % pcmFormat.frameBytes() != 0) {
                *error = path + ": truncated WAVE: " + std::to_string(dataSize) + " bytes of data is not a whole " +
                         "number of " + std::to_string(pcmFormat.frameBytes()) + "-byte frames";
                return false;
            }
            // The file already stands at the first sample, so read can follow without a seek.
            dataStart = at;
            frameCount = dataSize / pcmFormat.frameBytes();
            wave = true;
            return true;
        }
        // Any other chunk is skipped, with its pad byte.
        const int64_t skip = static_cast<int64_t>(chunkSize) + (chunkSize % 2);
        // skip is 64-bit, so a size of 0xFFFFFFFF plus its pad byte does not wrap to 0. The test
        // is needed because seeking past the end of a file succeeds.
        if (at + skip > size) {
            *error = path + ": truncated WAVE: a chunk runs past the end of the file";
            return false;
        }
        at += skip;
        fseeko(file, at, SEEK_SET);
    }
}

bool PcmStream::seekFrame(int64_t frame)
{
    // frame == frameCount is allowed: it is the end, where read returns 0.
    if (file == nullptr || frame < 0 || frame > frameCount) {
        return false;
    }
    if (fseeko(file, dataStart + frame * pcmFormat.frameBytes(), SEEK_SET) != 0) {
        return false;
    }
    position = frame;
    return true;
}

int64_t PcmStream::read(int64_t maxFrames, std::vector<int32_t>* out)
{
    if (file == nullptr) {
        return -1;
    }
    // Stops at the last counted frame, not at the end of the file, so chunks after the data are
    // not taken for samples.
    const int64_t frames = std::min(maxFrames, frameCount - position);
    if (frames <= 0) {
        return 0;
    }
    const size_t want = static_cast<size_t>(frames * pcmFormat.frameBytes());
    bytes.resize(want);
    // On a short read out has not grown yet and position has not moved.
    if (std::fread(bytes.data(), 1, want, file) != want) {
        return -1;
    }
    position += frames;
    const size_t samples = static_cast<size_t>(frames) * static_cast<size_t>(pcmFormat.channels);
    const size_t base = out->size();
    out->resize(base + samples);
    int32_t* dst = out->data() + base;
    const uint8_t* p = bytes.data();
    for (size_t i = 0; i < samples; ++i) {
        uint32_t v = 0;
        switch (pcmFormat.sample) {
        case SampleFormat::U8:
            // Flipping the top bit turns unsigned into two's complement: 0x80, the midpoint, gives
            // 0 and 0xFF gives 0x7F000000.
            v = static_cast<uint32_t>(p[0] ^ 0x80u) << 24;
            p += 1;
            break;
        case SampleFormat::S8:
            v = static_cast<uint32_t>(p[0]) << 24;
            p += 1;
            break;
        case SampleFormat::S16LE:
            // The bytes 34 12 become 0x12340000.
            v = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 24);
            p += 2;
            break;
        case SampleFormat::S16BE:
            v = (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[0]) << 24);
            p += 2;
            break;
        case SampleFormat::S24LE:
            v = (static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                (static_cast<uint32_t>(p[2]) << 24);
            p += 3;
            break;
        case SampleFormat::S32LE:
            v = le32(p);
            p += 4;
            break;
        case SampleFormat::S32BE:
            v = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
            p += 4;
            break;
        case SampleFormat::F32LE: {
            const uint32_t raw = le32(p);
            float f = 0.0f;
            // Copies the bits; a cast would convert the integer's value instead.
            std::memcpy(&f, &raw, sizeof f);
            v = static_cast<uint32_t>(clampToInt32(static_cast<double>(f)));
            p += 4;
            break;
        }
        case SampleFormat::Unknown: return -1;
        }
        // Keeps the bit pattern: 0x80000000 becomes INT32_MIN.
        dst[i] = static_cast<int32_t>(v);
    }
    return frames;
}
