/*
 * Helpers without state of their own: they parse numbers strictly, recognise WAVE files, turn a
 * comparison's figures into lines of text, escape text and write files. The parsers return false
 * on bad input and leave the caller's value as it was. terminalText and xmlText share one escape
 * form, a backslash with x and two hex digits, and both double a real backslash so that the two
 * cannot be confused. They differ in what they let through: printable ASCII for the first, valid
 * UTF-8 characters as judged by xmlCharLength for the second.
 */
#include "SuiteUtil.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

bool looksLikeWave(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    // "RIFF", a four-byte size that is not looked at, then "WAVE". A file shorter than these 12
    // bytes is not a WAVE file.
    char header[12] = {};
    const bool wave = std::fread(header, 1, sizeof header, file) == sizeof header &&
                      std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "WAVE", 4) == 0;
    std::fclose(file);
    return wave;
}

bool parseInt(const std::string& text, long long low, long long high, int* value)
{
    // strtoll would take empty text as 0, so that is refused first.
    if (text.empty() || text.size() > 12) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be used up, so "8x" fails. low and high must lie within int, as the
    // result is narrowed to one.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = static_cast<int>(parsed);
    return true;
}

bool parseFramesOrMs(const std::string& text, int rate, int64_t* frames)
{
    // Needs at least one character before the suffix; a bare "ms" goes to parseInt whole and fails
    // there.
    const bool ms = text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0;
    int number = 0;
    // Milliseconds are rounded up to whole frames: 1 ms at 44100 Hz is 44.1 frames and gives 45.
    // The product is formed in double, as it could overflow an int.
    if (!parseInt(ms ? text.substr(0, text.size() - 2) : text, 0, 1 << 30, &number)) {
        return false;
    }
    *frames = ms ? static_cast<int64_t>(std::ceil(static_cast<double>(number) * rate / 1000.0)) : number;
    return true;
}

std::string formatNumber(double value, const char* format)
{
    // Infinity reads "inf" whatever the format. Otherwise format goes to snprintf as it is and
    // must take exactly one double.
    if (std::isinf(value)) {
        return "inf";
    }
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::vector<std::string> describeComparison(const CompareResult& result, int rate, int64_t maxOffset,
                                            int64_t toleranceFrames)
{
    std::vector<std::string> lines;
    char line[256];
    // A rate of 0 or less shows 0.0 ms instead of dividing by zero. At 48000 Hz, an offset of 480
    // frames shows as 10.0 ms.
    const double msPerFrame = rate > 0 ? 1000.0 / rate : 0.0;
    std::snprintf(line, sizeof line, "offset: %lld frames (%.1f ms; searched within +-%lld)",
                  static_cast<long long>(result.offset), static_cast<double>(result.offset) * msPerFrame,
                  static_cast<long long>(maxOffset));
    lines.emplace_back(line);
    // Positive when the tested decode is longer than the reference.
    const long long difference = static_cast<long long>(result.testFrames - result.referenceFrames);
    std::snprintf(line, sizeof line,
                  "length difference: %+lld frames (%+.1f ms); after the offset %+lld frames (tolerance %lld)",
                  difference, static_cast<double>(difference) * msPerFrame, static_cast<long long>(result.tailFrames),
                  static_cast<long long>(toleranceFrames));
    lines.emplace_back(line);
    std::snprintf(line, sizeof line, "samples compared: %lld", static_cast<long long>(result.samplesCompared));
    lines.emplace_back(line);
    // With nothing compared the share is 0 rather than 0/0.
    const double share = result.samplesCompared > 0 ? 100.0 * static_cast<double>(result.samplesDiffering) /
                                                          static_cast<double>(result.samplesCompared)
                                                    : 0.0;
    std::snprintf(line, sizeof line, "samples differing: %lld (%.3f %%)",
                  static_cast<long long>(result.samplesDiffering), share);
    lines.emplace_back(line);
    // Full scale runs from -1 to 1, so 16 bits give a step of 2^-15, about 0.0000305; a difference
    // of 0.000061 then shows as 2.00 steps.
    const double step = std::ldexp(1.0, 1 - result.stepBits);  // one step of the coarser format
    std::snprintf(line, sizeof line, "max abs diff: %.4g of full scale (%.2f steps of %d bits)", result.maxAbsDiff,
                  result.maxAbsDiff / step, result.stepBits);
    lines.emplace_back(line);
    std::snprintf(line, sizeof line, "rms diff: %.4g of full scale (%.3f steps of %d bits)", result.rmsDiff,
                  result.rmsDiff / step, result.stepBits);
    lines.emplace_back(line);
    lines.push_back("psnr: " + formatNumber(result.psnrDb, "%.2f") + " dB (full scale 2)");
    return lines;
}

namespace {

void appendHexByte(std::string* out, unsigned char byte)
{
    static const char kHex[] = "0123456789abcdef";
    *out += "\\x";
    *out += kHex[byte >> 4];
    *out += kHex[byte & 0xF];
}

// Length of the UTF-8 sequence at text[at] whose character XML 1.0 allows,
// or 0.
size_t xmlCharLength(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return (lead >= 0x20 || lead == '\t' || lead == '\n' || lead == '\r') ? 1 : 0;
    }
    size_t length = 0;
    uint32_t code = 0;
    // The lead byte's high bits give the length and its low bits start the code. A continuation
    // byte (10xxxxxx) in this place matches no pattern and yields 0.
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0xC0 | 0x29 = 0xE9.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Smallest code for each length, which refuses overlong forms: C0 80 decodes to 0, below 0x80.
    // Surrogates and the control characters 0x80 to 0x9F are turned down as well.
    static const uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool allowed = code >= kShortest[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
                         code != 0xFFFE && code != 0xFFFF && !(code >= 0x80 && code <= 0x9F);
    return allowed ? length : 0;
}

}  // namespace

// Bytes outside ASCII are escaped too, one by one, and a newline becomes \x0A, so the result stays
// on one line.
std::string terminalText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            appendHexByte(&out, byte);
        }
    }
    return out;
}

std::string xmlText(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '\\') {
            out += "\\\\";
            ++at;
            continue;
        }
        const size_t length = xmlCharLength(text, at);
        if (length == 0) {
            // Only one byte is escaped before trying again, so a valid character right after a
            // broken sequence is kept.
            appendHexByte(&out, static_cast<unsigned char>(text[at]));
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closed before the test, because buffered text may reach the disk only now and a full disk
    // would otherwise go unnoticed.
    out.close();
    if (!out) {
        std::fprintf(stderr, "vantrel-suite: cannot write %s\n", terminalText(path).c_str());
        return false;
    }
    return true;
}
