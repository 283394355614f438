// The host decoder: a worker thread per decoder between a bounded queue of
// codec frames (filled by writeData) and a bounded ring of PCM (emptied by
// readData). The worker hands each frame to the codec's adapter, which pushes
// PCM back through the PcmSink side of the engine.
//
// Reader rule: while PCM waits and nobody has called readData for the reader
// timeout (3 s; AUDIO_HOST_READER_TIMEOUT_MS overrides it, read at create),
// the engine gives up on the reader and drops PCM until readData is called
// again, so that writeData, the drain and isFinished always complete.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ByteRing.h"
#include "CodecAdapter.h"
#include "audio/AudioService.h"

namespace audio {
namespace host {

class DecoderEngine final : public SPAudioDecoder, private PcmSink {
public:
    // Queue sizes. A frame larger than the input queue is accepted whole once
    // the queue is empty.
    static constexpr size_t kInputCapacity = 256 * 1024;
    static constexpr size_t kOutputCapacity = 1024 * 1024;
    static constexpr uint32_t kDefaultReaderTimeoutMs = 3000;

    // Null when the worker thread cannot be started.
    static DecoderEngine* start(std::unique_ptr<CodecAdapter> adapter, uint32_t readerTimeoutMs);
    ~DecoderEngine() override;

    int32_t writeData(const void* data, uint32_t size, int32_t blocking) override;
    void notifyEndOfStream() override;
    int32_t readData(void* buffer, uint32_t capacity, int32_t flags) override;
    int32_t isFinished() override;
    int32_t getOutputParameter(audio_codec_parameter_t* param) override;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kFrameHeader = sizeof(uint32_t);
    // The worker, once out of input and given a first frame, sleeps until
    // this much is queued (or the end of stream, or an oversized frame), so
    // that it is not woken for every small frame; after kInputWaitSlice it
    // takes whatever is there.
    static constexpr size_t kInputWakeBytes = kInputCapacity / 4;
    static constexpr std::chrono::milliseconds kInputWaitSlice{2};

    DecoderEngine(std::unique_ptr<CodecAdapter> adapter, uint32_t readerTimeoutMs);

    int32_t writePassingThrough(const uint8_t* data, uint32_t size, bool blocking);
    void run();
    // Waits for the next frame; false at the end of input or on shutdown.
    // The frame stays queued until release(next) after decoding.
    bool takeFrame(const uint8_t*& data, size_t& size, uint64_t& next);
    void release(uint64_t next);
    void finish();

    // PcmSink, called from the worker only (from the writer instead, under
    // writerMutex_, for an adapter that passes frames through).
    void setFormat(const audio_codec_parameter_t& pcmFormat) override;
    void deliver(const uint8_t* pcm, size_t bytes) override;
    uint8_t* reservePcm(size_t bytes) override;
    void commitPcm(size_t bytes) override;

    // Waits until the ring has at least want bytes of space, or is empty
    // when want is 0; gives up on the reader after the timeout.
    void waitForReader(size_t want);
    bool readerSatisfied(size_t want) const { return want == 0 ? output_.empty() : output_.space() >= want; }
    // Wakes the worker if it sleeps for input and enough has arrived.
    void wakeWorkerForInput();

    std::unique_ptr<CodecAdapter> adapter_;
    const Clock::duration readerTimeout_;
    // The adapter passes frames through: writeData decodes them itself, and
    // the input queue stays empty (and unallocated).
    const bool passThrough_;
    std::atomic<bool> stopping_{false};
    std::thread worker_;

    // Input side. The queue itself has one producer (the writer holding
    // writerMutex_, so a second writer thread waits its turn) and one
    // consumer (the worker); inMutex_ only pairs with the sleeps.
    std::mutex writerMutex_;
    std::mutex inMutex_;
    std::condition_variable writerCv_;
    std::condition_variable workerInputCv_;
    ByteRing input_;
    std::vector<uint8_t> oversize_;  // one frame larger than input_; the writer's until pending
    std::atomic<bool> oversizePending_{false};
    std::atomic<bool> endOfStream_{false};
    std::atomic<bool> writerWaiting_{false};
    std::atomic<size_t> writerNeed_{0};
    std::atomic<bool> workerWaitingInput_{false};
    std::atomic<size_t> workerInputWant_{1};  // queued bytes that make the writer wake the worker

    // Worker-only copy of a frame that wraps around the end of input_.
    std::vector<uint8_t> frame_;
    size_t reserved_ = 0;  // worker-only: ring space handed out by reservePcm

    // Output side: the ring has one producer (the worker) and one consumer
    // (the reader inside readData; reading_ keeps a second one out).
    // outMutex_ guards format_/haveFormat_ and pairs with the worker's sleeps.
    std::mutex outMutex_;
    std::condition_variable workerOutputCv_;
    ByteRing output_;
    audio_codec_parameter_t format_{};
    bool haveFormat_ = false;
    std::atomic<uint32_t> blockAlign_{0};
    std::atomic<bool> reading_{false};
    std::atomic<bool> workerWaitingOutput_{false};
    std::atomic<size_t> workerWant_{0};
    std::atomic<bool> flushing_{false};  // no more PCM follows the ring's content for now
    std::atomic<bool> done_{false};      // input ended, adapter drained, ring emptied
    // The reader was given up on: the worker drops PCM, and the reader, when
    // it is back, drops what the ring still holds.
    std::atomic<bool> abandoned_{false};
    std::atomic<Clock::rep> lastRead_;
};

}  // namespace host
}  // namespace audio
