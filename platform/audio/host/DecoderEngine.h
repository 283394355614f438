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

    DecoderEngine(std::unique_ptr<CodecAdapter> adapter, uint32_t readerTimeoutMs);

    void run();
    bool takeFrame();  // false at the end of input or on shutdown
    void finish();

    // PcmSink, called from the worker only.
    void setFormat(const audio_codec_parameter_t& pcmFormat) override;
    void deliver(const uint8_t* pcm, size_t bytes) override;

    // Waits (outMutex_ held) until the ring has at least want bytes of space,
    // or is empty when want is 0; gives up on the reader after the timeout.
    void waitForReader(std::unique_lock<std::mutex>& lock, size_t want);

    std::unique_ptr<CodecAdapter> adapter_;
    const Clock::duration readerTimeout_;
    std::atomic<bool> stopping_{false};
    std::thread worker_;

    // Input side, guarded by inMutex_.
    std::mutex inMutex_;
    std::condition_variable writerCv_;
    std::condition_variable workerInputCv_;
    ByteRing input_;
    std::vector<uint8_t> oversize_;  // one frame larger than input_
    bool oversizePending_ = false;
    bool endOfStream_ = false;
    bool writing_ = false;  // the writer is copying into reserved space
    int writersWaiting_ = 0;  // one writer is the rule; more only queue up
    size_t writerNeed_ = 0;
    bool workerWaitingInput_ = false;

    // Worker-only buffer for the frame being decoded.
    std::vector<uint8_t> frame_;

    // Output side, guarded by outMutex_.
    std::mutex outMutex_;
    std::condition_variable workerOutputCv_;
    ByteRing output_;
    audio_codec_parameter_t format_{};
    bool haveFormat_ = false;
    bool reading_ = false;  // the reader is copying out of committed space
    bool workerWaitingOutput_ = false;
    size_t workerWant_ = 0;
    bool flushing_ = false;  // no more PCM follows the ring's content for now
    bool done_ = false;      // input ended, adapter drained, ring emptied
    bool abandoned_ = false;
    Clock::time_point lastRead_;
};

}  // namespace host
}  // namespace audio
