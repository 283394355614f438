#include "DecoderEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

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
      passThrough_(adapter_->passesFramesThrough()), input_(passThrough_ ? kPassThroughCapacity : kInputCapacity)
{
}

DecoderEngine* DecoderEngine::create(std::unique_ptr<CodecAdapter> adapter, uint32_t readerTimeoutMs)
{
    return new (std::nothrow) DecoderEngine(std::move(adapter), readerTimeoutMs);
}

DecoderEngine::~DecoderEngine()
{
    stopping_.store(true);
    std::lock_guard<std::mutex> lock(waitMutex_);
    writerCv_.notify_all();
}

// The writer's sleep follows one pattern: holding waitMutex_, it sets
// writerWaiting_ and then checks for room; the reader first publishes the
// queue position it freed and then takes the flag with exchange, and notifies
// under the mutex only if it was set. Both steps are sequentially consistent,
// so either the writer sees the room or the reader sees the flag, and then it
// cannot notify before the writer waits.

int32_t DecoderEngine::writeData(const void* data, uint32_t size, int32_t blocking)
{
    if (size == 0) {
        return 0;
    }
    if (data == nullptr || size > static_cast<uint32_t>(INT32_MAX)) {
        return -1;
    }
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
    if (stopping_.load()) {
        return -1;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    return passThrough_ ? passThrough(bytes, size, blocking != 0) : queueFrame(bytes, size, blocking != 0);
}

int32_t DecoderEngine::queueFrame(const uint8_t* data, uint32_t size, bool blocking)
{
    const size_t need = size + kFrameHeader;
    const bool oversize = need > input_.capacity();
    auto hasRoom = [&] {
        if (oversizePending_.load()) {
            return false;
        }
        return oversize ? input_.producerSpace(input_.capacity()) == input_.capacity()
                        : input_.producerSpace(need) >= need;
    };
    if (!abandoned_.load() && !hasRoom()) {
        if (!blocking) {
            return 0;
        }
        waitForRoom(hasRoom, oversize ? input_.capacity() : std::max(need, input_.capacity() / kWakeDivisor));
    }
    if (stopping_.load()) {
        return -1;
    }
    if (abandoned_.load()) {
        return static_cast<int32_t>(size);  // nobody reads: dropped
    }
    // Only this writer adds to the queue, so the free space stays ours.
    if (oversize) {
        oversize_.assign(data, data + size);
        oversizePending_.store(true);
    } else {
        const uint32_t header = size;
        uint64_t pos = input_.copyIn(input_.ownTail(), &header, kFrameHeader);
        pos = input_.copyIn(pos, data, size);
        input_.publishWrite(pos);
        input_.prefetchForWrite(kPrefetchBytes);
    }
    return static_cast<int32_t>(size);
}

int32_t DecoderEngine::passThrough(const uint8_t* data, uint32_t size, bool blocking)
{
    // The adapter's output is the frame itself: it goes into the queue on this
    // thread, as PCM, blocking while the queue is full.
    if (!blocking && !abandoned_.load() && input_.producerSpace(size) < size) {
        return 0;  // a non-blocking write is taken whole or not at all
    }
    adapter_->decode(data, size, passThroughSink_);
    return stopping_.load() ? -1 : static_cast<int32_t>(size);
}

void DecoderEngine::putPcm(const uint8_t* pcm, size_t bytes)
{
    const size_t wakeAt = input_.capacity() / kWakeDivisor;
    while (bytes != 0 && !abandoned_.load() && !stopping_.load()) {
        const size_t n = std::min(bytes, input_.producerSpace(bytes));
        if (n == 0) {
            const size_t want = std::min(bytes, wakeAt);
            waitForRoom([&] { return input_.producerSpace(want) >= want; }, wakeAt);
            continue;
        }
        // Only this writer adds to the queue, so the free space stays ours.
        input_.publishWrite(input_.copyIn(input_.ownTail(), pcm, n));
        input_.prefetchForWrite(kPrefetchBytes);
        pcm += n;
        bytes -= n;
    }
}

void DecoderEngine::putFormat(const audio_codec_parameter_t& pcmFormat)
{
    const audio_codec_parameter_t format = completeFormat(pcmFormat);
    {
        std::lock_guard<std::mutex> lock(formatMutex_);
        if (haveFormat_ && std::memcmp(&format, &format_, sizeof format) == 0) {
            return;
        }
    }
    if (!input_.empty() && !abandoned_.load()) {
        // The queue holds PCM of one format only: let the reader take the old
        // format's PCM, a partial sample frame included, before the new format
        // is announced.
        flushing_.store(true);
        waitForRoom([&] { return input_.empty(); }, input_.capacity());
        flushing_.store(false);
    }
    publishFormat(format);
}

template <typename HasRoom>
void DecoderEngine::waitForRoom(HasRoom hasRoom, size_t wakeAt)
{
    writerWakeAt_.store(std::min(wakeAt, input_.capacity()));
    std::unique_lock<std::mutex> lock(waitMutex_);
    // Given up on after a whole timeout without a readData call.
    uint64_t reads = reads_.load(std::memory_order_relaxed);
    while (!stopping_.load() && !abandoned_.load()) {
        writerWaiting_.store(true);
        if (hasRoom()) {
            break;
        }
        if (writerCv_.wait_for(lock, readerTimeout_) == std::cv_status::timeout && !hasRoom()) {
            const uint64_t now = reads_.load(std::memory_order_relaxed);
            if (now == reads) {
                giveUpOnReader();
            }
            reads = now;
        }
    }
    writerWaiting_.store(false);
}

void DecoderEngine::giveUpOnReader()
{
    if (!abandoned_.exchange(true)) {
        std::fprintf(
            stderr, "audio: no reader for %lld ms, dropping %zu queued bytes and what follows\n",
            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(readerTimeout_).count()),
            input_.size());
    }
}

void DecoderEngine::notifyEndOfStream()
{
    // After a write still in progress on another thread.
    std::lock_guard<std::mutex> writer(writerMutex_);
    {
        std::lock_guard<std::mutex> lock(finishMutex_);
        readsSeen_ = reads_.load(std::memory_order_relaxed);
        readsSeenAt_ = Clock::now();
    }
    endOfStream_.store(true);
}

int32_t DecoderEngine::readData(void* buffer, uint32_t capacity, int32_t /*flags*/)
{
    if (buffer == nullptr || capacity == 0) {
        return 0;
    }
    if (reading_.exchange(true, std::memory_order_acquire)) {
        return 0;  // another reader thread is inside; one reader at a time
    }
    // A count instead of a time: the writer and isFinished only need to know
    // whether the reader called since they last looked.
    reads_.store(reads_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (abandoned_.load()) {
        dropAfterAbsence();
    }
    const size_t limit = std::min<uint32_t>(capacity, INT32_MAX);
    auto* out = static_cast<uint8_t*>(buffer);
    const size_t n = passThrough_ ? copyPassedThrough(out, limit) : copyDecoded(out, limit);
    reading_.store(false, std::memory_order_release);
    return static_cast<int32_t>(n);
}

void DecoderEngine::dropAfterAbsence()
{
    // The reader was given up on, and nothing is queued while that holds: what
    // the queue and the staging buffer still hold is stale, drop it before PCM
    // is kept again.
    input_.consumeAll();
    oversizePending_.store(false);
    stageHead_ = stageTail_ = 0;
    if (!marks_.empty()) {
        publishFormat(marks_.back().format);  // the adapter's format from now on
        marks_.clear();
    }
    abandoned_.store(false);
    std::fprintf(stderr, "audio: reader is back, PCM is kept again\n");
}

size_t DecoderEngine::copyPassedThrough(uint8_t* out, size_t capacity)
{
    // flushing before tail: once it is set, every byte before it is visible.
    // Otherwise the producer's position is read again only when the last
    // copy of it does not fill the caller's buffer.
    const bool flushing = flushing_.load() || endOfStream_.load();
    const uint64_t head = input_.head();
    const uint64_t tail = flushing ? input_.refreshConsumerTail() : input_.consumerTail(head, capacity);
    size_t n = std::min(static_cast<size_t>(tail - head), capacity);
    const size_t align = blockAlign_.load();
    if (align > 1 && align <= capacity) {
        if (n >= align) {
            n -= n % align;
        } else if (!flushing) {
            n = 0;  // the rest of this sample frame is on its way
        }
    }
    if (n != 0) {
        input_.copyOut(head, out, n);
        input_.publishRead(head + n);
        roomFreed();
    }
    return n;
}

size_t DecoderEngine::copyDecoded(uint8_t* out, size_t capacity)
{
    size_t n = 0;
    while (n < capacity) {
        if (stageHead_ == stageTail_) {
            if (!decodeNext()) {
                break;
            }
            continue;
        }
        if (!marks_.empty() && marks_.front().at == stageHead_) {
            if (n != 0) {
                break;  // one call hands out PCM of one format
            }
            publishFormat(marks_.front().format);
            marks_.erase(marks_.begin());
            continue;
        }
        const size_t end = marks_.empty() ? stageTail_ : marks_.front().at;
        const size_t ready = end - stageHead_;
        size_t m = std::min(ready, capacity - n);
        const size_t align = blockAlign_.load(std::memory_order_relaxed);
        if (m < ready && align > 1) {
            m -= m % align;  // whole sample frames; the rest comes with the next call
        }
        if (m == 0) {
            break;
        }
        std::memcpy(out + n, staging_.data() + stageHead_, m);
        stageHead_ += m;
        n += m;
    }
    if (drained_ && stageHead_ == stageTail_) {
        finished_.store(true);
    }
    return n;
}

bool DecoderEngine::decodeNext()
{
    if (stageHead_ == stageTail_ && stageHead_ != 0) {
        // Everything was read: start at the front again, which stays in cache.
        for (FormatMark& mark : marks_) {
            mark.at -= stageHead_;
        }
        stageHead_ = stageTail_ = 0;
    }
    // The end of stream before the queue: once it is seen, every frame
    // written before it is visible.
    const bool endOfStream = endOfStream_.load();
    const uint64_t head = input_.head();
    if (input_.consumerTail(head, 1) != head) {
        uint32_t frameSize = 0;
        const uint64_t pos = input_.copyOut(head, &frameSize, kFrameHeader);
        const uint8_t* data = nullptr;
        if (input_.contiguous(pos) >= frameSize) {
            data = input_.at(pos);  // decoded where it lies, freed after
        } else {
            frame_.resize(frameSize);  // grows to the largest wrapped frame, then stays
            input_.copyOut(pos, frame_.data(), frameSize);
            data = frame_.data();
        }
        adapter_->decode(data, frameSize, *this);
        input_.publishRead(pos + frameSize);
        roomFreed();
        return true;
    }
    if (oversizePending_.load()) {
        // The writer queued it once the queue was empty and adds nothing while
        // it is pending; the swap hands it the other buffer for the next one.
        frame_.swap(oversize_);
        oversizePending_.store(false);
        roomFreed();
        adapter_->decode(frame_.data(), frame_.size(), *this);
        return true;
    }
    if (endOfStream && !drained_) {
        drained_ = true;
        adapter_->drain(*this);
        return true;
    }
    return false;
}

void DecoderEngine::roomFreed()
{
    if (!writerWaiting_.load()) {
        return;
    }
    // The writer's own check decides; this only saves wake-ups that could
    // not satisfy it (writerWakeAt_ is at most the capacity).
    if (!oversizePending_.load() && input_.space() >= writerWakeAt_.load() && writerWaiting_.exchange(false)) {
        std::lock_guard<std::mutex> lock(waitMutex_);
        writerCv_.notify_one();
    }
}

int32_t DecoderEngine::isFinished()
{
    if (!endOfStream_.load()) {
        return 0;
    }
    if (abandoned_.load() || (passThrough_ ? input_.empty() : finished_.load())) {
        return 1;
    }
    // Work is left and nobody has read for the timeout: the output side has
    // ended, so the stream is finished without it.
    std::lock_guard<std::mutex> lock(finishMutex_);
    const uint64_t reads = reads_.load(std::memory_order_relaxed);
    const Clock::time_point now = Clock::now();
    if (reads != readsSeen_) {
        readsSeen_ = reads;
        readsSeenAt_ = now;
        return 0;
    }
    if (now >= readsSeenAt_ + readerTimeout_) {
        giveUpOnReader();
        return 1;
    }
    return 0;
}

int32_t DecoderEngine::getOutputParameter(audio_codec_parameter_t* param)
{
    if (param == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(formatMutex_);
    if (!haveFormat_) {
        return -1;
    }
    *param = format_;
    return 0;
}

void DecoderEngine::publishFormat(const audio_codec_parameter_t& format)
{
    std::lock_guard<std::mutex> lock(formatMutex_);
    format_ = format;
    haveFormat_ = true;
    blockAlign_.store(format.pcm.blockAlign);
}

void DecoderEngine::setFormat(const audio_codec_parameter_t& pcmFormat)
{
    // Announced to the caller when readData reaches the PCM that follows.
    const audio_codec_parameter_t format = completeFormat(pcmFormat);
    if (std::memcmp(&format, &announced_, sizeof format) == 0) {
        return;
    }
    announced_ = format;
    marks_.push_back(FormatMark{stageTail_, format});
}

uint8_t* DecoderEngine::stagingFor(size_t bytes)
{
    if (staging_.size() < stageTail_ + bytes) {
        staging_.resize(stageTail_ + bytes);  // grows to the largest frame's PCM, then stays
    }
    return staging_.data() + stageTail_;
}

void DecoderEngine::deliver(const uint8_t* pcm, size_t bytes)
{
    if (bytes != 0) {
        std::memcpy(stagingFor(bytes), pcm, bytes);
        stageTail_ += bytes;
    }
}

uint8_t* DecoderEngine::reservePcm(size_t bytes)
{
    reserved_ = bytes;
    return bytes != 0 ? stagingFor(bytes) : nullptr;
}

void DecoderEngine::commitPcm(size_t bytes)
{
    stageTail_ += std::min(bytes, reserved_);
    reserved_ = 0;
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
    return host::DecoderEngine::create(std::move(adapter), host::readerTimeoutFromEnvironment());
}

void SPAudioDecoder::destroy(SPAudioDecoder* decoder)
{
    delete decoder;
}

}  // namespace audio
