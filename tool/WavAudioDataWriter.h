#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "AudioDataWriter.h"
#include "OutputFile.h"

// Saves PCM to a file, behind a WAVE header (WaveHeader.h) when writeHeader
// is set; the header's two sizes are patched when the writer finishes, or by
// the crash path when a fatal signal ends the run first.
class WavAudioDataWriter final : public AudioDataWriter {
public:
    WavAudioDataWriter(const char* path, const AudioDataFormat& format, bool writeHeader);
    ~WavAudioDataWriter() override;

    int32_t write(const AudioFrame& frame) override;
    uint8_t* placeFor(int32_t length) override;
    int32_t writePlaced(int32_t length) override;
    bool finish() override;
    bool writeWavHeader();

private:
    void patchSizes();
    uint32_t frameBytes() const;
    // Reports the first failed write (what it returned) and fails the output; 0.
    int32_t failWrite(int32_t written);

    bool writeHeader;
    std::string savePath;
    bool finished = false;
    bool failed = false;
    std::unique_ptr<OutputFile> output;  // while the file is open and usable
};
