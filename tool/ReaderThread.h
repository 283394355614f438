// The output side of a run: a thread that drains decoded PCM from the decoder
// into a writer, either a file (raw PCM or WAVE) or a real-time audio track.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "ASTThread.h"
#include "AudioDataWriter.h"
#include "audio/AudioService.h"

// Where the decoded PCM goes, decided once by the driver.
struct OutputTarget {
    enum class Kind { Track, RawFile, WaveFile };
    Kind kind = Kind::Track;
    std::string path;  // the save file, for the two file kinds

    static OutputTarget track() { return OutputTarget{}; }
    static OutputTarget file(std::string savePath, bool waveHeader)
    {
        OutputTarget target;
        target.kind = waveHeader ? Kind::WaveFile : Kind::RawFile;
        target.path = std::move(savePath);
        return target;
    }
};

class ReaderThread : public ASTThread {
public:
    static constexpr int32_t kPcmChunk = 2048;
    static constexpr int32_t kPriority = 50;

    // The decoder is not owned.
    ReaderThread(audio::SPAudioDecoder* decoder, OutputTarget target);
    ~ReaderThread() override;

    // 0 when a writer was created, -1 otherwise.
    int32_t createWriter();

    // After the join: completes and deletes the writer. False when the
    // output failed at any point (no writer could be made, a write fell
    // short, or completing the file failed); true also when no PCM came.
    bool finishOutput();

protected:
    void run() override;

private:
    audio::SPAudioDecoder* decoder;
    OutputTarget target;
    // Hands one chunk, read at chunk, to the writer; false ends the thread.
    bool deliver(const uint8_t* chunk, int32_t got);

    std::unique_ptr<AudioDataWriter> writer;  // made on the first PCM
    std::atomic<bool> outputFailed{false};
    int32_t emptyReadCount = 0;
    uint8_t pcmBuffer[kPcmChunk];  // the chunk, unless the writer has room for it in place
};
