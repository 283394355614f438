/*
 * Turns an audio file into a text listing that can be compared with a stored one: a title line,
 * the format, one line per frame with its length and checksum, and a closing total. The reader is
 * picked by file suffix and drained until it returns an empty frame. A file the reader rejects
 * still gives a listing, with the word invalid in it.
 */
#include "FrameList.h"

#include <cinttypes>
#include <cstdio>
#include <memory>

#include "readers/AudioDataReader.h"
#include "tool/ReaderFactory.h"

namespace {

// A reader that never ends would loop for ever; no fixture comes near this.
constexpr int64_t kMaxFrames = 1 << 20;

std::string formatLine(const AudioDataFormat& f)
{
    char line[512];
    snprintf(line, sizeof(line),
             "format sampleFrequency=%d channelMap=%u bitDepth=%d blockAlign=%u bytesPerSecond=%u "
             "mp3.layer=%u family40=%u,%u wma=%u,%u,%u,%u,%u\n",
             f.sampleFrequency, f.channelMap, f.pcm.bitDepth, f.pcm.blockAlign, f.pcm.bytesPerSecond, f.mp3.layer,
             f.family40.flagA, f.family40.flagB, f.wma.bitsPerSample, f.wma.blockAlignment, f.wma.avgBytesPerSecond,
             f.wma.samplesPerBlock, f.wma.encodeOptions);
    return line;
}

}  // namespace

// Bitwise, low bit first, with the common CRC-32 parameters: "123456789" gives cbf43926 and empty
// input gives 0.
uint32_t frameCrc32(const uint8_t* data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return crc ^ 0xFFFFFFFFu;
}

// Returns false and sets only error when no reader exists or the frame limit is reached; list is
// then left untouched.
bool describeFrames(const std::string& path, std::string* list, std::string* error)
{
    std::unique_ptr<AudioDataReader> reader(createReaderForFile(path.c_str()));
    if (!reader) {
        *error = "no reader for the suffix of " + path;
        return false;
    }
    std::string text = "# vantrel-frames: index length crc32\n";
    if (reader->isInvalid()) {
        text += "invalid\n";
        *list = text;
        return true;
    }
    text += formatLine(*reader->getFormat());
    int64_t index = 0;
    int64_t total = 0;
    for (;; ++index) {
        if (index >= kMaxFrames) {
            *error = "more than " + std::to_string(kMaxFrames) + " frames";
            return false;
        }
        // The frame is not freed here, and its bytes are used up before the next read.
        AudioFrame* frame = reader->readFrame();
        if (frame->length < 1 || frame->data == nullptr) {
            break;
        }
        char line[64];
        snprintf(line, sizeof(line), "%" PRId64 " %d %08x\n", index, frame->length,
                 frameCrc32(frame->data, static_cast<size_t>(frame->length)));
        text += line;
        total += frame->length;
    }
    text += "end frames=" + std::to_string(index) + " bytes=" + std::to_string(total) + "\n";
    *list = text;
    return true;
}
