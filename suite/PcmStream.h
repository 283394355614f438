// Reads a PCM stream, WAVE or raw, as interleaved samples scaled to 32 bits
// (the value left-justified in an int32), so that streams of different depths
// compare sample for sample and a difference is exact.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class SampleFormat { Unknown, U8, S8, S16LE, S16BE, S24LE, S32LE, S32BE, F32LE };

// The words ffmpeg uses for raw formats ("s16le"); Unknown for anything else.
SampleFormat sampleFormatFromName(const std::string& name);
const char* sampleFormatName(SampleFormat format);
int bytesPerSample(SampleFormat format);
// Significant bits of one sample: 8, 16, 24 or 32 (24 for 32-bit float).
int significantBits(SampleFormat format);

struct PcmFormat {
    SampleFormat sample = SampleFormat::Unknown;
    int rate = 0;
    int channels = 0;

    int frameBytes() const { return bytesPerSample(sample) * channels; }
    // "s16le, 44100 Hz, 2 channels"
    std::string describe() const;
};

class PcmStream {
public:
    PcmStream() = default;
    ~PcmStream();
    PcmStream(const PcmStream&) = delete;
    PcmStream& operator=(const PcmStream&) = delete;

    // A WAVE file: its fmt chunk gives the format, its data chunk the samples.
    bool openWave(const std::string& path, std::string* error);
    // Raw PCM of the given format: the whole file.
    bool openRaw(const std::string& path, const PcmFormat& format, std::string* error);

    const PcmFormat& format() const { return pcmFormat; }
    bool isWave() const { return wave; }
    int64_t frames() const { return frameCount; }
    double seconds() const { return pcmFormat.rate > 0 ? static_cast<double>(frameCount) / pcmFormat.rate : 0.0; }
    // Byte position and length of the samples in the file.
    int64_t dataOffset() const { return dataStart; }
    int64_t dataBytes() const { return frameCount * pcmFormat.frameBytes(); }

    bool seekFrame(int64_t frame);
    // Appends up to maxFrames frames (channels samples each) to out; returns
    // the frames read, 0 at the end, -1 on a read error.
    int64_t read(int64_t maxFrames, std::vector<int32_t>* out);

private:
    bool openFile(const std::string& path, std::string* error);

    std::FILE* file = nullptr;
    PcmFormat pcmFormat;
    bool wave = false;
    int64_t dataStart = 0;
    int64_t frameCount = 0;
    int64_t position = 0;  // next frame to read
    std::vector<uint8_t> bytes;
};
