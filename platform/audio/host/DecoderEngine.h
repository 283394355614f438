// The host decoder, decoding on demand. writeData puts the caller's codec
// frames into a small bounded queue; readData, on the reading thread, takes
// queued frames and decodes them into a staging buffer until it can fill the
// caller's buffer, and copies the PCM out. So the PCM is made on the core
// that consumes it and stays in its cache; only the compressed frames cross
// between the threads. No thread of the engine's own runs.
//
// An adapter that passes frames through (PCM) runs in writeData instead: its
// bytes go into the queue as they are (no frame lengths), and readData copies
// them out.
//
// Reader rule: when the writer waits for room, or the stream has ended with
// work left, and nobody has called readData for a whole reader timeout (3 s;
// AUDIO_HOST_READER_TIMEOUT_MS overrides it, read at create), the engine gives
// up on the reader and drops frames until readData is called again, so that
// writeData and isFinished always complete.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ByteRing.h"
#include "CodecAdapter.h"
#include "audio/AudioService.h"

namespace audio {
namespace host {

class DecoderEngine final : public SPAudioDecoder, private PcmSink {
public:
    // Queue sizes: codec frames (each behind a 4-byte length; a frame larger
    // than the queue is taken whole once the queue is empty), or the PCM of a
    // pass-through adapter.
    static constexpr size_t kInputCapacity = 512 * 1024;
    static constexpr size_t kPassThroughCapacity = 1024 * 1024;
    static constexpr uint32_t kDefaultReaderTimeoutMs = 3000;

    // Null when out of memory.
    static DecoderEngine* create(std::unique_ptr<CodecAdapter> adapter, uint32_t readerTimeoutMs);
    ~DecoderEngine() override;

    int32_t writeData(const void* data, uint32_t size, int32_t blocking) override;
    void notifyEndOfStream() override;
    int32_t readData(void* buffer, uint32_t capacity, int32_t flags) override;
    int32_t isFinished() override;
    int32_t getOutputParameter(audio_codec_parameter_t* param) override;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kFrameHeader = sizeof(uint32_t);
    // How far beyond its position the writer asks for the queue's lines.
    static constexpr size_t kPrefetchBytes = 8192;
    // A writer waiting for room is woken once half the queue is free: one
    // wake-up per half queue, not per frame, while the half still queued
    // keeps the reader busy until the writer runs again (a reader that finds
    // the queue empty sleeps 8 ms in the tool). Every wake-up is two thread
    // switches, which cost more than the frames they let through.
    static constexpr size_t kWakeDivisor = 2;

    // The sink of a pass-through adapter, on the writer's thread.
    class PassThroughSink final : public PcmSink {
    public:
        explicit PassThroughSink(DecoderEngine& engine) : engine_(engine) {}
        void setFormat(const audio_codec_parameter_t& pcmFormat) override { engine_.putFormat(pcmFormat); }
        void deliver(const uint8_t* pcm, size_t bytes) override { engine_.putPcm(pcm, bytes); }

    private:
        DecoderEngine& engine_;
    };

    // A format change of the decoded PCM that applies from a staging position on.
    struct FormatMark {
        size_t at;
        audio_codec_parameter_t format;
    };

    DecoderEngine(std::unique_ptr<CodecAdapter> adapter, uint32_t readerTimeoutMs);

    // Writer side.
    int32_t queueFrame(const uint8_t* data, uint32_t size, bool blocking);
    int32_t passThrough(const uint8_t* data, uint32_t size, bool blocking);
    void putPcm(const uint8_t* pcm, size_t bytes);
    void putFormat(const audio_codec_parameter_t& pcmFormat);
    // Sleeps until hasRoom(), the reader is given up on or the engine stops;
    // the reader wakes it once wakeAt bytes of the queue are free.
    template <typename HasRoom>
    void waitForRoom(HasRoom hasRoom, size_t wakeAt);
    void giveUpOnReader();

    // Reader side.
    void dropAfterAbsence();
    size_t copyPassedThrough(uint8_t* out, size_t capacity);
    size_t copyDecoded(uint8_t* out, size_t capacity);
    // Decodes the next queued frame into the staging buffer, or drains the
    // adapter at the end of input; false when there is nothing to do now.
    bool decodeNext();
    // Wakes a writer that waits for the room just freed.
    void roomFreed();
    void publishFormat(const audio_codec_parameter_t& format);

    // PcmSink: the adapter's PCM into the staging buffer, on the reader's thread.
    void setFormat(const audio_codec_parameter_t& pcmFormat) override;
    void deliver(const uint8_t* pcm, size_t bytes) override;
    uint8_t* reservePcm(size_t bytes) override;
    void commitPcm(size_t bytes) override;
    uint8_t* stagingFor(size_t bytes);

    std::unique_ptr<CodecAdapter> adapter_;
    const Clock::duration readerTimeout_;
    const bool passThrough_;
    std::atomic<bool> stopping_{false};

    // The queue: one producer (the writer holding writerMutex_, so a second
    // writer thread waits its turn), one consumer (the reader in readData;
    // reading_ keeps a second one out). waitMutex_ only pairs with the
    // writer's sleep.
    ByteRing input_;
    std::mutex writerMutex_;
    std::mutex waitMutex_;
    std::condition_variable writerCv_;
    std::atomic<bool> writerWaiting_{false};
    std::atomic<size_t> writerWakeAt_{0};
    std::vector<uint8_t> oversize_;  // one frame larger than the queue; the writer's until pending
    std::atomic<bool> oversizePending_{false};
    std::atomic<bool> endOfStream_{false};
    std::atomic<bool> flushing_{false};  // pass-through: no more bytes follow for now
    PassThroughSink passThroughSink_{*this};

    // Reader-only state.
    std::atomic<bool> reading_{false};
    std::atomic<uint64_t> reads_{0};  // readData calls so far

    // isFinished's view of the reader after the end of stream: the count of
    // reads it saw last, and when it saw it change.
    std::mutex finishMutex_;
    uint64_t readsSeen_ = 0;
    Clock::time_point readsSeenAt_{};
    std::vector<uint8_t> frame_;    // a frame that wraps around the queue's end, or the oversized one
    std::vector<uint8_t> staging_;  // decoded PCM not yet read; grows to the largest frame's
    size_t stageHead_ = 0;
    size_t stageTail_ = 0;
    size_t reserved_ = 0;
    std::vector<FormatMark> marks_;
    audio_codec_parameter_t announced_{};  // the adapter's latest format
    bool drained_ = false;
    std::atomic<bool> finished_{false};  // input ended, adapter drained, PCM all read

    // The format of the PCM handed out; formatMutex_ guards format_/haveFormat_.
    std::mutex formatMutex_;
    audio_codec_parameter_t format_{};
    bool haveFormat_ = false;
    std::atomic<uint32_t> blockAlign_{0};

    // The reader was given up on: the writer drops frames, and the reader,
    // when it is back, drops what is still queued.
    std::atomic<bool> abandoned_{false};
};

}  // namespace host
}  // namespace audio
