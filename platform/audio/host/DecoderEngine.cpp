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

uint32_t bytesPerSample(int32_t format) {
    switch (format) {
        case AUDIO_PCM_S8:
        case AUDIO_PCM_U8:
            return 1;
        case AUDIO_PCM_S16LE:
        case AUDIO_PCM_S16BE:
            return 2;
        case AUDIO_PCM_S32LE:
        case AUDIO_PCM_S32BE:
            return 4;
        default:
            return 0;
    }
}

// Fills what the adapter left open so that every answer is complete.
audio_codec_parameter_t completeFormat(const audio_codec_parameter_t& in) {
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

uint32_t readerTimeoutFromEnvironment() {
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
    : adapter_(std::move(adapter)),
      readerTimeout_(std::chrono::milliseconds(readerTimeoutMs)),
      input_(kInputCapacity),
      output_(kOutputCapacity),
      lastRead_(Clock::now()) {}

DecoderEngine* DecoderEngine::start(std::unique_ptr<CodecAdapter> adapter, uint32_t readerTimeoutMs) {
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

DecoderEngine::~DecoderEngine() {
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

int32_t DecoderEngine::writeData(const void* data, uint32_t size, int32_t blocking) {
    if (size == 0) {
        return 0;
    }
    if (data == nullptr || size > static_cast<uint32_t>(INT32_MAX)) {
        return -1;
    }
    const size_t need = size + kFrameHeader;
    const bool oversize = need > input_.capacity();
    std::unique_lock<std::mutex> lock(inMutex_);
    if (endOfStream_) {
        std::fprintf(stderr, "audio: frame written after the end of stream, refused\n");
        return -1;
    }
    auto hasRoom = [&] {
        if (writing_ || oversizePending_) {
            return false;
        }
        return oversize ? input_.empty() : input_.space() >= need;
    };
    if (!hasRoom()) {
        if (blocking == 0) {
            return 0;
        }
        ++writersWaiting_;
        // Wake the writer once half the queue is free, not after every frame.
        writerNeed_ = oversize ? input_.capacity() : std::max(need, input_.capacity() / 2);
        writerCv_.wait(lock, [&] { return stopping_.load() || hasRoom(); });
        --writersWaiting_;
    }
    if (stopping_.load()) {
        return -1;
    }
    // The copy runs outside the lock; the space is ours until committed.
    writing_ = true;
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t pos = input_.writePosition();
    lock.unlock();
    if (oversize) {
        oversize_.assign(bytes, bytes + size);
    } else {
        const uint32_t header = size;
        pos = input_.copyIn(pos, &header, kFrameHeader);
        input_.copyIn(pos, bytes, size);
    }
    lock.lock();
    writing_ = false;
    if (oversize) {
        oversizePending_ = true;
    } else {
        input_.commitWrite(need);
    }
    if (workerWaitingInput_) {
        workerInputCv_.notify_one();
    }
    if (writersWaiting_ != 0) {
        writerCv_.notify_all();  // another writer thread waits for writing_
    }
    return static_cast<int32_t>(size);
}

void DecoderEngine::notifyEndOfStream() {
    std::lock_guard<std::mutex> lock(inMutex_);
    endOfStream_ = true;
    workerInputCv_.notify_one();
}

int32_t DecoderEngine::readData(void* buffer, uint32_t capacity, int32_t /*flags*/) {
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(outMutex_);
    lastRead_ = Clock::now();
    if (abandoned_) {
        abandoned_ = false;
        std::fprintf(stderr, "audio: reader is back, PCM is kept again\n");
    }
    if (reading_) {
        return 0;  // another reader thread is inside; one reader at a time
    }
    size_t n = std::min<size_t>(output_.size(), std::min<uint32_t>(capacity, INT32_MAX));
    const size_t align = format_.pcm.blockAlign;
    if (align > 1 && align <= capacity) {
        if (n >= align) {
            n -= n % align;
        } else if (!flushing_) {
            n = 0;  // the rest of this sample frame is on its way
        }
    }
    if (n == 0) {
        return 0;
    }
    // The copy runs outside the lock; the bytes stay ours until committed.
    reading_ = true;
    const size_t pos = output_.readPosition();
    const uint64_t generation = output_.generation();
    lock.unlock();
    output_.copyOut(pos, buffer, n);
    lock.lock();
    reading_ = false;
    if (output_.generation() != generation) {
        return 0;  // the ring was dropped meanwhile
    }
    output_.commitRead(n);
    if (workerWaitingOutput_ && (output_.space() >= workerWant_ || output_.empty())) {
        workerOutputCv_.notify_one();
    }
    return static_cast<int32_t>(n);
}

int32_t DecoderEngine::isFinished() {
    {
        std::lock_guard<std::mutex> lock(inMutex_);
        if (!endOfStream_) {
            return 0;
        }
    }
    std::lock_guard<std::mutex> lock(outMutex_);
    return done_ && output_.empty() ? 1 : 0;
}

int32_t DecoderEngine::getOutputParameter(audio_codec_parameter_t* param) {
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

void DecoderEngine::run() {
    pthread_setname_np(pthread_self(), "audio-decoder");
    while (takeFrame()) {
        adapter_->decode(frame_.data(), frame_.size(), *this);
    }
    if (!stopping_.load()) {
        adapter_->drain(*this);
        finish();
    }
}

bool DecoderEngine::takeFrame() {
    std::unique_lock<std::mutex> lock(inMutex_);
    workerWaitingInput_ = true;
    workerInputCv_.wait(lock, [&] {
        return stopping_.load() || oversizePending_ || !input_.empty() || endOfStream_;
    });
    workerWaitingInput_ = false;
    if (stopping_.load()) {
        return false;
    }
    if (oversizePending_) {
        frame_.swap(oversize_);
        oversizePending_ = false;
    } else if (!input_.empty()) {
        // The frame stays in the queue until committed; copy it out unlocked.
        size_t pos = input_.readPosition();
        lock.unlock();
        uint32_t size = 0;
        pos = input_.copyOut(pos, &size, kFrameHeader);
        frame_.resize(size);  // grows to the largest frame seen, then stays
        input_.copyOut(pos, frame_.data(), size);
        lock.lock();
        input_.commitRead(kFrameHeader + size);
    } else {
        return false;  // end of stream and nothing left
    }
    if (writersWaiting_ != 0 && (input_.empty() || input_.space() >= writerNeed_)) {
        writerCv_.notify_all();
    }
    return true;
}

void DecoderEngine::finish() {
    std::unique_lock<std::mutex> lock(outMutex_);
    flushing_ = true;
    waitForReader(lock, 0);
    done_ = true;
}

void DecoderEngine::setFormat(const audio_codec_parameter_t& pcmFormat) {
    const audio_codec_parameter_t format = completeFormat(pcmFormat);
    std::unique_lock<std::mutex> lock(outMutex_);
    if (haveFormat_ && std::memcmp(&format, &format_, sizeof format) == 0) {
        return;
    }
    if (haveFormat_ && !output_.empty()) {
        // The ring holds PCM of one format only: let the reader take the old
        // format's PCM before the new format is announced.
        flushing_ = true;
        waitForReader(lock, 0);
        flushing_ = false;
    }
    format_ = format;
    haveFormat_ = true;
}

void DecoderEngine::deliver(const uint8_t* pcm, size_t bytes) {
    std::unique_lock<std::mutex> lock(outMutex_);
    while (bytes != 0 && !abandoned_ && !stopping_.load()) {
        const size_t n = std::min(bytes, output_.space());
        if (n == 0) {
            // Wake only once a good share of the ring is free again.
            waitForReader(lock, std::min(bytes, output_.capacity() / 4));
            continue;
        }
        // Only this thread writes or clears the ring, so the space stays ours.
        const size_t pos = output_.writePosition();
        lock.unlock();
        output_.copyIn(pos, pcm, n);
        lock.lock();
        output_.commitWrite(n);
        pcm += n;
        bytes -= n;
    }
}

void DecoderEngine::waitForReader(std::unique_lock<std::mutex>& lock, size_t want) {
    auto satisfied = [&] { return want == 0 ? output_.empty() : output_.space() >= want; };
    const Clock::time_point waitStart = Clock::now();
    workerWant_ = want;
    workerWaitingOutput_ = true;
    while (!satisfied() && !abandoned_ && !stopping_.load()) {
        const Clock::time_point deadline = std::max(lastRead_, waitStart) + readerTimeout_;
        if (workerOutputCv_.wait_until(lock, deadline) == std::cv_status::timeout && !satisfied() &&
            Clock::now() >= std::max(lastRead_, waitStart) + readerTimeout_) {
            std::fprintf(stderr, "audio: no reader for %lld ms, dropping %zu bytes of PCM and what follows\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(readerTimeout_).count()),
                         output_.size());
            abandoned_ = true;
            output_.clear();
        }
    }
    workerWaitingOutput_ = false;
}

}  // namespace host

// --- the public entry points -------------------------------------------------

SPAudioDecoder::~SPAudioDecoder() = default;

int32_t SPAudioDecoder::reserved0() { return -1; }
int32_t SPAudioDecoder::reserved3() { return -1; }

SPAudioDecoder* SPAudioDecoder::create(const audio_codec_parameter_t* param) {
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

void SPAudioDecoder::destroy(SPAudioDecoder* decoder) { delete decoder; }

}  // namespace audio
