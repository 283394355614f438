// The output side of a run: a thread that drains decoded PCM from the decoder
// into a writer, either a file (raw PCM or WAVE) or a real-time audio track.
#pragma once

#include <cstdint>

#include "ASTDataAccess.h"
#include "ASTThread.h"
#include "AudioDataFormat.h"
#include "AudioFrame.h"
#include "audio/AudioService.h"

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

    int32_t bytesPerSample() const;
    bool isInvalid() const { return invalid; }
    const AudioDataFormat& getFormat() const { return format; }

protected:
    bool invalid;
    AudioDataFormat format;
    ASTDataAccess* access;

private:
    AudioDataWriter(const AudioDataWriter&) = delete;
    AudioDataWriter& operator=(const AudioDataWriter&) = delete;
};

// Saves PCM to a file, behind a 44-byte WAVE header when writeHeader is set;
// the header's two sizes are patched when the writer is destroyed.
class WavAudioDataWriter : public AudioDataWriter {
public:
    static constexpr int32_t kHeaderLength = 44;

    WavAudioDataWriter(const char* path, const AudioDataFormat& format, bool writeHeader);
    ~WavAudioDataWriter() override;

    int32_t write(const AudioFrame& frame) override;
    bool writeWavHeader();

private:
    bool writeHeader;
};

// Plays PCM on the audio service's track "RealtimeTrack" routed to "main".
class TrackWriter : public AudioDataWriter {
public:
    explicit TrackWriter(const AudioDataFormat& format);
    ~TrackWriter() override;

    int32_t write(const AudioFrame& frame) override;

private:
    audio::SPAudioTrack* track;
    const char* trackName;
};

class ReaderThread : public ASTThread {
public:
    static constexpr int32_t kPcmChunk = 2048;
    static constexpr int32_t kPriority = 50;

    // savePath null: the PCM goes to an audio track. Neither decoder nor savePath is owned.
    ReaderThread(audio::SPAudioDecoder* decoder, bool inputIsWav, const char* savePath);
    ~ReaderThread() override;

    // 0 when a writer was created, -1 otherwise.
    int32_t createWriter();
    AudioDataWriter* getWriter() const { return writer; }

    // Empty polls of the decoder, counted over the whole process.
    static int32_t emptyReadCount;

protected:
    void run() override;

private:
    audio::SPAudioDecoder* decoder;
    bool inputIsWav;
    const char* savePath;
    AudioDataWriter* writer;
    uint8_t pcmBuffer[kPcmChunk];
};
