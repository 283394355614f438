#include "DecoderEngine.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace audio {
namespace host {

namespace {

uint32_t bytesPerSample(int32_t format)
{
    switch (format) {
    case AUDIO_PCM_S8:
    case AUDIO_PCM_U8: return 1;
    case AUDIO_PCM_S16LE:
    case AUDIO_PCM_S16BE: return 2;
    case AUDIO_PCM_S32LE:
    case AUDIO_PCM_S32BE: return 4;
    default: return 0;
    }
}

// Fills what the adapter left open so that every answer is complete.
audio_codec_parameter_t completeFormat(const audio_codec_parameter_t& in)
{
    audio_codec_parameter_t out = in;
    out.codecType = AUDIO_CODEC_PCM;
    if (out.channels == 0 && out.channelMap != 0) {
        out.channels = static_cast<uint32_t>(__builtin_popcount(out.channelMap));
    }
    if (out.pcm.blockAlign == 0) {
        out.pcm.blockAlign = out.channels * bytesPerSample(out.pcm.format);
    }
    if (out.pcm.bytesPerSecond == 0) {
        out.pcm.bytesPerSecond = out.pcm.blockAlign * out.sampleRate;
    }
    return out;
}

uint32_t readerTimeoutFromEnvironment()
{
    const char* value = std::getenv("AUDIO_HOST_READER_TIMEOUT_MS");
    if (value != nullptr && *value != '\0') {
        char* end = nullptr;
        const unsigned long ms = std::strtoul(value, &end, 10);
        if (end != nullptr && *end == '\0' && ms > 0 && ms <= 3600UL * 1000UL) {
            return static_cast<uint32_t>(ms);
        }
        std::fprintf(stderr, "audio: ignoring AUDIO_HOST_READER_TIMEOUT_MS=%s\n", value);
    }
    return DecoderEngine::kDefaultReaderTimeoutMs;
}

}  // namespace

DecoderEngine::DecoderEngine(std::unique_ptr<CodecAdapter> adapter, uint32_t readerTimeoutMs)
    : adapter_(std::move(adapter)), readerTimeout_(std::chrono::milliseconds(readerTimeoutMs)),
      passThrough_(adapter_->passesFramesThrough()), input_(passThrough_ ? 0 : kInputCapacity),
      output_(kOutputCapacity), lastRead_(Clock::now().time_since_epoch().count())
{
}

DecoderEngine* DecoderEngine::start(std::unique_ptr<CodecAdapter> adapter, uint32_t readerTimeoutMs)
{
    auto* engine = new (std::nothrow) DecoderEngine(std::move(adapter), readerTimeoutMs);
    if (engine == nullptr) {
        return nullptr;
    }
    try {
        engine->worker_ = std::thread(&DecoderEngine::run, engine);
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "audio: cannot start decoder thread: %s\n", e.what());
        delete engine;
        return nullptr;
    }
    return engine;
}

DecoderEngine::~DecoderEngine()
{
    stopping_.store(true);
    {
        std::lock_guard<std::mutex> lock(inMutex_);
        writerCv_.notify_all();
        workerInputCv_.notify_all();
    }
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        workerOutputCv_.notify_all();
    }
    if (worker_.joinable()) {
        worker_.join();
    }
}

// The sleeps below follow one pattern: the sleeper, holding the mutex, sets
// its flag and then checks its condition; the other side first publishes
// (a ring position or a flag) and then takes the flag with exchange, and
// notifies under the mutex only if it was set. Both steps are sequentially
// consistent, so either the sleeper sees the change or the other side sees
// the flag, and then it cannot notify before the sleeper waits.

int32_t DecoderEngine::writeData(const void* data, uint32_t size, int32_t blocking)
{
    if (size == 0) {
        return 0;
    }
    if (data == nullptr || size > static_cast<uint32_t>(INT32_MAX)) {
        return -1;
    }
    const size_t need = size + kFrameHeader;
    const bool oversize = need > input_.capacity();
    std::unique_lock<std::mutex> writer(writerMutex_, std::defer_lock);
    if (blocking != 0) {
        writer.lock();  // one writer at a time; more only queue up
    } else if (!writer.try_lock()) {
        return 0;  // another writer is inside, so there is no room for this one now
    }
    if (endOfStream_.load()) {
        std::fprintf(stderr, "audio: frame written after the end of stream, refused\n");
        return -1;
    }
    if (passThrough_) {
        return writePassingThrough(static_cast<const uint8_t*>(data), size, blocking != 0);
    }
    auto hasRoom = [&] {
        if (oversizePending_.load()) {
            return false;
        }
        return oversize ? input_.empty() : input_.space() >= need;
    };
    if (!hasRoom()) {
        if (blocking == 0) {
            return 0;
        }
        // Wake the writer once half the queue is free, not after every frame.
        writerNeed_.store(oversize ? input_.capacity() : std::max(need, input_.capacity() / 2));
        std::unique_lock<std::mutex> lock(inMutex_);
        while (!stopping_.load()) {
            writerWaiting_.store(true);
            if (hasRoom()) {
                break;
            }
            writerCv_.wait(lock);
        }
        writerWaiting_.store(false);
    }
    if (stopping_.load()) {
        return -1;
    }
    // Only this writer adds to the queue, so the free space stays ours.
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (oversize) {
        oversize_.assign(bytes, bytes + size);
        oversizePending_.store(true);
    } else {
        const uint32_t header = size;
        uint64_t pos = input_.copyIn(input_.tail(), &header, kFrameHeader);
        pos = input_.copyIn(pos, bytes, size);
        input_.publishWrite(pos);
    }
    wakeWorkerForInput();
    return static_cast<int32_t>(size);
}

int32_t DecoderEngine::writePassingThrough(const uint8_t* data, uint32_t size, bool blocking)
{
    // The adapter's output is the frame itself: it goes into the PCM ring on
    // this thread, blocking like the worker would while the ring is full (and
    // giving up on an absent reader the same way). The worker only finishes
    // the stream after the end of input, when no write is under way.
    if (stopping_.load()) {
        return -1;
    }
    if (!blocking && output_.space() < size) {
        return 0;  // a non-blocking write is taken whole or not at all
    }
    adapter_->decode(data, size, *this);
    return stopping_.load() ? -1 : static_cast<int32_t>(size);
}

void DecoderEngine::wakeWorkerForInput()
{
    if (!workerWaitingInput_.load()) {
        return;
    }
    if (input_.size() < workerInputWant_.load() && !oversizePending_.load() && !endOfStream_.load()) {
        return;  // the worker takes it after its wait slice, with more
    }
    if (workerWaitingInput_.exchange(false)) {
        std::lock_guard<std::mutex> lock(inMutex_);
        workerInputCv_.notify_one();
    }
}

void DecoderEngine::notifyEndOfStream()
{
    // After a write still in progress on another thread.
    std::lock_guard<std::mutex> writer(writerMutex_);
    endOfStream_.store(true);
    wakeWorkerForInput();
}

int32_t DecoderEngine::readData(void* buffer, uint32_t capacity, int32_t /*flags*/)
{
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    lastRead_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    if (reading_.exchange(true, std::memory_order_acquire)) {
        return 0;  // another reader thread is inside; one reader at a time
    }
    if (abandoned_.load()) {
        // The worker dropped the reader and writes nothing while this flag is
        // set: the ring's content is stale, drop it before PCM is kept again.
        std::lock_guard<std::mutex> lock(outMutex_);
        output_.publishRead(output_.tail());
        abandoned_.store(false);
        std::fprintf(stderr, "audio: reader is back, PCM is kept again\n");
    }
    // flushing_ before tail: once it is set, every byte before it is visible.
    const bool flushing = flushing_.load();
    const uint64_t head = output_.head();
    const uint64_t tail = output_.tail();
    size_t n = std::min<size_t>(static_cast<size_t>(tail - head), std::min<uint32_t>(capacity, INT32_MAX));
    const size_t align = blockAlign_.load();
    if (align > 1 && align <= capacity) {
        if (n >= align) {
            n -= n % align;
        } else if (!flushing) {
            n = 0;  // the rest of this sample frame is on its way
        }
    }
    if (n != 0) {
        output_.copyOut(head, buffer, n);
        output_.publishRead(head + n);
        if (workerWaitingOutput_.load() && readerSatisfied(workerWant_.load()) &&
            workerWaitingOutput_.exchange(false)) {
            std::lock_guard<std::mutex> lock(outMutex_);
            workerOutputCv_.notify_one();
        }
    }
    reading_.store(false, std::memory_order_release);
    return static_cast<int32_t>(n);
}

int32_t DecoderEngine::isFinished()
{
    if (!endOfStream_.load() || !done_.load()) {
        return 0;
    }
    return output_.empty() || abandoned_.load() ? 1 : 0;
}

int32_t DecoderEngine::getOutputParameter(audio_codec_parameter_t* param)
{
    if (param == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(outMutex_);
    if (!haveFormat_) {
        return -1;
    }
    *param = format_;
    return 0;
}

void DecoderEngine::run()
{
    pthread_setname_np(pthread_self(), "audio-decoder");
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint64_t next = 0;
    while (takeFrame(data, size, next)) {
        adapter_->decode(data, size, *this);
        release(next);
    }
    if (!stopping_.load()) {
        adapter_->drain(*this);
        finish();
    }
}

bool DecoderEngine::takeFrame(const uint8_t*& data, size_t& size, uint64_t& next)
{
    // The worker takes what is queued without waiting. Once out of input it
    // sleeps until a batch is queued (kInputWakeBytes, the end of stream or
    // an oversized frame) or kInputWaitSlice is over, so that a writer slower
    // than the worker does not wake it for every frame. A slice that ends on
    // an empty queue makes it idle: it then sleeps until any frame arrives,
    // and waits for that frame's batch as before.
    bool takeAny = true;
    bool idle = false;
    for (;;) {
        if (stopping_.load()) {
            return false;
        }
        // The end of stream before the queue: once it is set, every frame
        // written before it is visible.
        const bool endOfStream = endOfStream_.load();
        const uint64_t head = input_.head();
        const size_t queued = static_cast<size_t>(input_.tail() - head);
        if (queued != 0 && (takeAny || queued >= kInputWakeBytes || endOfStream || oversizePending_.load())) {
            uint32_t frameSize = 0;
            const uint64_t pos = input_.copyOut(head, &frameSize, kFrameHeader);
            size = frameSize;
            next = pos + frameSize;
            if (input_.contiguous(pos) >= frameSize) {
                data = input_.at(pos);  // decoded in place; freed by release()
            } else {
                frame_.resize(frameSize);  // grows to the largest wrapped frame, then stays
                input_.copyOut(pos, frame_.data(), frameSize);
                data = frame_.data();
            }
            return true;
        }
        if (queued == 0 && oversizePending_.load()) {
            // The writer queued it once the queue was empty and adds nothing
            // while it is pending.
            frame_.swap(oversize_);
            oversizePending_.store(false);
            data = frame_.data();
            size = frame_.size();
            next = head;
            return true;
        }
        if (queued == 0 && endOfStream) {
            return false;
        }
        std::unique_lock<std::mutex> lock(inMutex_);
        const size_t want = idle ? 1 : kInputWakeBytes;
        workerInputWant_.store(want);
        workerWaitingInput_.store(true);
        const bool ready = stopping_.load() || endOfStream_.load() || oversizePending_.load() || input_.size() >= want;
        if (idle) {
            if (!ready) {
                workerInputCv_.wait(lock);
            }
            idle = false;  // a first frame: wait for its batch next
            takeAny = false;
        } else if (!ready && workerInputCv_.wait_for(lock, kInputWaitSlice) == std::cv_status::timeout) {
            takeAny = true;
            idle = input_.empty();
        }
        workerWaitingInput_.store(false);
    }
}

void DecoderEngine::release(uint64_t next)
{
    if (next != input_.head()) {
        input_.publishRead(next);
    }
    if (writerWaiting_.load()) {
        // The writer's own check decides; this only saves wake-ups that
        // could not satisfy it (writerNeed_ is at most the capacity).
        const bool room = !oversizePending_.load() && input_.space() >= writerNeed_.load();
        if (room && writerWaiting_.exchange(false)) {
            std::lock_guard<std::mutex> lock(inMutex_);
            writerCv_.notify_all();
        }
    }
}

void DecoderEngine::finish()
{
    flushing_.store(true);
    waitForReader(0);
    done_.store(true);
}

void DecoderEngine::setFormat(const audio_codec_parameter_t& pcmFormat)
{
    const audio_codec_parameter_t format = completeFormat(pcmFormat);
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        if (haveFormat_ && std::memcmp(&format, &format_, sizeof format) == 0) {
            return;
        }
    }
    if (!output_.empty() && !abandoned_.load()) {
        // The ring holds PCM of one format only: let the reader take the old
        // format's PCM before the new format is announced.
        flushing_.store(true);
        waitForReader(0);
        flushing_.store(false);
    }
    std::lock_guard<std::mutex> lock(outMutex_);
    format_ = format;
    haveFormat_ = true;
    blockAlign_.store(format.pcm.blockAlign);
}

void DecoderEngine::deliver(const uint8_t* pcm, size_t bytes)
{
    while (bytes != 0 && !abandoned_.load() && !stopping_.load()) {
        const size_t n = std::min(bytes, output_.space());
        if (n == 0) {
            // Wake only once a good share of the ring is free again.
            waitForReader(std::min(bytes, output_.capacity() / 4));
            continue;
        }
        // Only this thread adds to the ring, so the free space stays ours.
        output_.publishWrite(output_.copyIn(output_.tail(), pcm, n));
        pcm += n;
        bytes -= n;
    }
}

uint8_t* DecoderEngine::reservePcm(size_t bytes)
{
    // Only when the ring takes it all, unwrapped, right now: a full ring or
    // its end goes the blocking way through deliver.
    const uint64_t tail = output_.tail();
    if (bytes == 0 || abandoned_.load() || stopping_.load() || output_.space() < bytes ||
        output_.contiguous(tail) < bytes) {
        return nullptr;
    }
    reserved_ = bytes;
    return output_.at(tail);
}

void DecoderEngine::commitPcm(size_t bytes)
{
    const size_t n = std::min(bytes, reserved_);
    reserved_ = 0;
    if (n != 0) {
        output_.publishWrite(output_.tail() + n);
    }
}

void DecoderEngine::waitForReader(size_t want)
{
    std::unique_lock<std::mutex> lock(outMutex_);
    const Clock::time_point waitStart = Clock::now();
    auto lastRead = [&] { return Clock::time_point(Clock::duration(lastRead_.load(std::memory_order_relaxed))); };
    workerWant_.store(want);
    while (!abandoned_.load() && !stopping_.load()) {
        workerWaitingOutput_.store(true);
        if (readerSatisfied(want)) {
            break;
        }
        const Clock::time_point deadline = std::max(lastRead(), waitStart) + readerTimeout_;
        if (workerOutputCv_.wait_until(lock, deadline) == std::cv_status::timeout && !readerSatisfied(want) &&
            Clock::now() >= std::max(lastRead(), waitStart) + readerTimeout_) {
            std::fprintf(
                stderr, "audio: no reader for %lld ms, dropping %zu bytes of PCM and what follows\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(readerTimeout_).count()),
                output_.size());
            abandoned_.store(true);
        }
    }
    workerWaitingOutput_.store(false);
}

}  // namespace host

// --- the public entry points -------------------------------------------------

SPAudioDecoder::~SPAudioDecoder() = default;

int32_t SPAudioDecoder::reserved0()
{
    return -1;
}
int32_t SPAudioDecoder::reserved3()
{
    return -1;
}

SPAudioDecoder* SPAudioDecoder::create(const audio_codec_parameter_t* param)
{
    if (param == nullptr) {
        return nullptr;
    }
    std::unique_ptr<host::CodecAdapter> adapter = host::createAdapter(*param);
    if (!adapter) {
        std::fprintf(stderr, "audio: no decoder for codec %u\n", param->codecType);
        return nullptr;
    }
    return host::DecoderEngine::start(std::move(adapter), host::readerTimeoutFromEnvironment());
}

void SPAudioDecoder::destroy(SPAudioDecoder* decoder)
{
    delete decoder;
}

}  // namespace audio
