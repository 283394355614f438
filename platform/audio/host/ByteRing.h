// A fixed-capacity FIFO of bytes for exactly one producer and one consumer,
// without a lock. Positions are running byte counts (they never wrap); the
// producer alone advances tail(), the consumer alone advances head(). The
// producer publishes with a release store: the bytes copied before it are
// visible to the consumer once it sees the new position. The consumer's
// publish is sequentially consistent, so that it orders against the
// producer's "I am waiting" flag (see DecoderEngine) and a wake-up is never
// lost.
//
// Each side keeps the other's position as it last read it and reads it again
// only when that copy leaves too little (producerSpace, consumerTail): the
// two positions live on cache lines of their own, and reading the other
// side's on every frame would move its line between the cores every frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

// prefetchw for prefetchForWrite, a no-op on processors without it. The whole
// function takes the target: GCC drops a prefetch inlined from a function that
// has it into one that has not.
#if defined(__x86_64__)
#define BYTE_RING_PREFETCH_TARGET __attribute__((target("prfchw")))
#else
#define BYTE_RING_PREFETCH_TARGET
#endif

namespace audio {
namespace host {

class ByteRing {
public:
    // The bytes are left uninitialised: no pass over the whole ring at the
    // start, and pages the stream never reaches are never touched.
    explicit ByteRing(size_t capacity) : buffer_(new uint8_t[capacity]), capacity_(capacity) {}

    size_t capacity() const { return capacity_; }

    // The producer's free space, at least want bytes when there is that much:
    // the consumer's position is read again only when the last copy leaves
    // less (with a sequentially consistent load, as the wait protocol needs).
    size_t producerSpace(size_t want)
    {
        const uint64_t own = tail_.load(std::memory_order_relaxed);
        size_t space = capacity_ - static_cast<size_t>(own - producerHead_);
        if (space < want) {
            producerHead_ = head();
            space = capacity_ - static_cast<size_t>(own - producerHead_);
        }
        return space;
    }
    // The consumer's view of tail(), at least want bytes past head when that
    // many are published: read again (acquire) only when the last copy leaves
    // fewer.
    uint64_t consumerTail(uint64_t head, size_t want)
    {
        return consumerTail_ - head < want ? refreshConsumerTail() : consumerTail_;
    }

    uint64_t head() const { return head_.load(std::memory_order_seq_cst); }
    // The producer's own position (only it stores it).
    uint64_t ownTail() const { return tail_.load(std::memory_order_relaxed); }
    uint64_t tail() const { return tail_.load(std::memory_order_seq_cst); }
    size_t size() const { return static_cast<size_t>(tail() - head()); }
    size_t space() const { return capacity_ - size(); }
    bool empty() const { return size() == 0; }

    // Bytes that can be read or written at pos without wrapping.
    size_t contiguous(uint64_t pos) const { return capacity_ - offset(pos); }
    const uint8_t* at(uint64_t pos) const { return buffer_.get() + offset(pos); }
    uint8_t* at(uint64_t pos) { return buffer_.get() + offset(pos); }

    // Copies at a position (wrapping); the producer copies into free space,
    // the consumer out of published space. Returns the position after.
    uint64_t copyIn(uint64_t pos, const void* data, size_t bytes)
    {
        const auto* src = static_cast<const uint8_t*>(data);
        const size_t off = offset(pos);
        const size_t first = bytes < capacity_ - off ? bytes : capacity_ - off;
        if (first != 0) {
            std::memcpy(buffer_.get() + off, src, first);
        }
        if (bytes > first) {
            std::memcpy(buffer_.get(), src + first, bytes - first);
        }
        return pos + bytes;
    }
    uint64_t copyOut(uint64_t pos, void* data, size_t bytes) const
    {
        auto* dst = static_cast<uint8_t*>(data);
        const size_t off = offset(pos);
        const size_t first = bytes < capacity_ - off ? bytes : capacity_ - off;
        if (first != 0) {
            std::memcpy(dst, buffer_.get() + off, first);
        }
        if (bytes > first) {
            std::memcpy(dst + first, buffer_.get(), bytes - first);
        }
        return pos + bytes;
    }

    // The producer asks for the cache lines of the next bytes it will write,
    // up to bytes from its position and within the free space it last saw,
    // with write intent: the consumer read them last, so otherwise the next
    // copy fetches each of them from the consumer's core as its stores reach
    // it. A hint only; lines already asked for are skipped.
    BYTE_RING_PREFETCH_TARGET void prefetchForWrite(size_t bytes)
    {
        const uint64_t own = ownTail();
        const size_t free = producerSpace(0);
        const uint64_t end = own + (bytes < free ? bytes : free);
        uint64_t at = prefetched_ > own ? prefetched_ : own;
        for (; at < end; at += kLine) {
            __builtin_prefetch(buffer_.get() + offset(at), 1, 3);
        }
        prefetched_ = at;
    }

    // The producer publishes bytes up to newTail, the consumer frees up to
    // newHead; neither goes past the other side's position or capacity.
    void publishWrite(uint64_t newTail) { tail_.store(newTail, std::memory_order_release); }
    void publishRead(uint64_t newHead) { head_.store(newHead, std::memory_order_seq_cst); }
    // The consumer reads tail() again (acquire) and keeps it.
    uint64_t refreshConsumerTail()
    {
        consumerTail_ = tail_.load(std::memory_order_acquire);
        return consumerTail_;
    }
    // The consumer drops everything published so far.
    void consumeAll() { publishRead(refreshConsumerTail()); }

private:
    static constexpr size_t kLine = 64;

    size_t offset(uint64_t pos) const
    {
        return static_cast<size_t>(powerOfTwo_ ? pos & (capacity_ - 1) : pos % capacity_);
    }

    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_;
    bool powerOfTwo_ = (capacity_ & (capacity_ - 1)) == 0;
    // The consumer's side: its position, and its copy of the producer's.
    alignas(64) std::atomic<uint64_t> head_{0};
    uint64_t consumerTail_ = 0;
    // The producer's side.
    alignas(64) std::atomic<uint64_t> tail_{0};
    uint64_t producerHead_ = 0;
    uint64_t prefetched_ = 0;  // the lines before it were asked for
};

}  // namespace host
}  // namespace audio
