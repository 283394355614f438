// A fixed-capacity FIFO of bytes for one producer and one consumer. The owner
// guards the bookkeeping (positions, commits) with its mutex; the copies
// themselves run outside it: the producer copies into free space at
// writePosition(), the consumer out of filled space at readPosition(), and
// each then commits under the mutex. clear() bumps generation() so that a
// consumer whose copy raced with it can tell its bytes were dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace audio {
namespace host {

class ByteRing {
public:
    explicit ByteRing(size_t capacity) : buffer_(capacity) {}

    size_t capacity() const { return buffer_.size(); }
    size_t size() const { return size_; }
    size_t space() const { return buffer_.size() - size_; }
    bool empty() const { return size_ == 0; }
    uint64_t generation() const { return generation_; }

    // Physical positions, taken under the owner's mutex.
    size_t writePosition() const { return wrap(head_ + size_); }
    size_t readPosition() const { return head_; }

    // Copies at a physical position (wrapping); returns the position after.
    size_t copyIn(size_t pos, const void* data, size_t bytes) {
        const auto* src = static_cast<const uint8_t*>(data);
        const size_t first = bytes < buffer_.size() - pos ? bytes : buffer_.size() - pos;
        if (first != 0) {
            std::memcpy(buffer_.data() + pos, src, first);
        }
        if (bytes > first) {
            std::memcpy(buffer_.data(), src + first, bytes - first);
        }
        return wrap(pos + bytes);
    }
    size_t copyOut(size_t pos, void* data, size_t bytes) const {
        auto* dst = static_cast<uint8_t*>(data);
        const size_t first = bytes < buffer_.size() - pos ? bytes : buffer_.size() - pos;
        if (first != 0) {
            std::memcpy(dst, buffer_.data() + pos, first);
        }
        if (bytes > first) {
            std::memcpy(dst + first, buffer_.data(), bytes - first);
        }
        return wrap(pos + bytes);
    }

    // Commits, under the owner's mutex; bytes never exceed space() / size().
    void commitWrite(size_t bytes) { size_ += bytes; }
    void commitRead(size_t bytes) {
        size_ -= bytes;
        head_ = wrap(head_ + bytes);
    }

    void clear() {
        head_ = 0;
        size_ = 0;
        ++generation_;
    }

private:
    size_t wrap(size_t pos) const { return pos >= buffer_.size() ? pos - buffer_.size() : pos; }

    std::vector<uint8_t> buffer_;
    size_t head_ = 0;
    size_t size_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace host
}  // namespace audio
