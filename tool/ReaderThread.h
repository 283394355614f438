// The output side of a run: a thread that drains decoded PCM from the decoder
// into a writer, either a file (raw PCM or WAVE) or a real-time audio track.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "ASTFileAccess.h"
#include "ASTThread.h"
#include "AudioDataFormat.h"
#include "AudioFrame.h"
#include "OutputFile.h"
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

class AudioDataWriter {
public:
    // With a path the file is created or truncated.
    explicit AudioDataWriter(const char* path);
    virtual ~AudioDataWriter();

    virtual int32_t getSampleRate();
    // Two-channel rule: 1 -> 1, 2 -> 2, else 0.
    virtual int32_t getChannels();
    // Bytes of the frame taken.
    virtual int32_t write(const AudioFrame& frame) = 0;
    // Optional: where the next up to length bytes of PCM may be placed, so
    // that they need no copy, or null (then they go through write). What was
    // placed there is taken with writePlaced, which returns it as write does.
    virtual uint8_t* placeFor(int32_t /*length*/) { return nullptr; }
    virtual int32_t writePlaced(int32_t /*length*/) { return 0; }
    // Completes the output (writes out what is buffered, patches, closes);
    // false when any of it, or an earlier write, failed. Once; the
    // destructor calls it when nobody did.
    virtual bool finish() { return true; }
    // PCM bytes that reached the file or the track; final after finish.
    int64_t bytesDelivered() const { return delivered; }

    int32_t bytesPerSample() const;
    bool isInvalid() const { return invalid; }
    const AudioDataFormat& getFormat() const { return format; }

protected:
    bool invalid;
    AudioDataFormat format;
    ASTFileAccess* access;
    int64_t delivered = 0;

private:
    AudioDataWriter(const AudioDataWriter&) = delete;
    AudioDataWriter& operator=(const AudioDataWriter&) = delete;
};

// Saves PCM to a file, behind a 44-byte WAVE header when writeHeader is set;
// the header's two sizes are patched when the writer finishes, or by the
// crash path when a fatal signal ends the run first.
class WavAudioDataWriter final : public AudioDataWriter {
public:
    static constexpr int32_t kHeaderLength = 44;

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

// Plays PCM on the audio service's track "RealtimeTrack" routed to "main".
class TrackWriter final : public AudioDataWriter {
public:
    explicit TrackWriter(const AudioDataFormat& format);
    ~TrackWriter() override;

    int32_t write(const AudioFrame& frame) override;
    bool finish() override { return !invalid; }

private:
    audio::SPAudioTrack* track;
    const char* trackName;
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

    AudioDataWriter* writer;
    std::atomic<bool> outputFailed{false};
    int32_t emptyReadCount = 0;
    uint8_t pcmBuffer[kPcmChunk];  // the chunk, unless the writer has room for it in place
};
