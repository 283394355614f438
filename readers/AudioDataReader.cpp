/*
 * Gives container readers their common base: an owned input, its length measured once at
 * construction, a reusable frame buffer, and shared helpers that read, seek and report. A reader
 * starts out invalid, and a derived constructor has to clear that once its headers parse. To
 * deliver a frame, a reader reserves the buffer, puts any header bytes in front and lets
 * readFrameBody append the rest. Size checks compare the input's position with the measured
 * length, so they need an input that could be measured.
 */
#include "AudioDataReader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "access/ASTFileAccess.h"

namespace {
constexpr int32_t kDefaultFrameLength = 4096;
}

AudioDataReader::AudioDataReader(const char* path) : AudioDataReader(openInput(path)) {}

// A null input is replaced by an ASTFileAccess that has not been opened, so access points to an
// object either way.
AudioDataReader::AudioDataReader(std::unique_ptr<ASTDataAccess> input)
    : invalid(true), frame{nullptr, 0}, frameCapacity(0), format{}, trim{}, streamDepth(0),
      access(input != nullptr ? input.release() : new ASTFileAccess()), inputLength(-1)
{
    if (access->isOpen()) {
        // Measure the input once, so that readers can check sizes read from it.
        if (access->seek(0, ACCESS_SEEK_END)) {
            inputLength = access->tell();
        }
        // Measuring left the position at the end; derived readers start parsing at byte 0.
        access->seek(0, ACCESS_SEEK_SET);
    }
}

std::unique_ptr<ASTDataAccess> AudioDataReader::openInput(const char* path)
{
    auto file = std::make_unique<ASTFileAccess>();
    if (path != nullptr) {
        // The result of open is not looked at here; the constructor asks isOpen instead.
        file->open(path, ACCESS_READ_ONLY | ACCESS_BASE);
    }
    return file;
}

AudioDataReader::~AudioDataReader()
{
    delete[] frame.data;
    frame.data = nullptr;
    access->close();
    delete access;
}

void AudioDataReader::setSampleFrequency(int32_t sampleFrequency)
{
    format.sampleFrequency = sampleFrequency;
}

void AudioDataReader::setChannelMap(uint32_t channelMap)
{
    format.channelMap = twoChannelCount(channelMap & 0xFF);
}

int32_t AudioDataReader::getFrameLength()
{
    return kDefaultFrameLength;
}

// Growing copies the whole old capacity, not just frame.length bytes, because a reader may keep
// read-ahead bytes in the buffer. Pointers into the old buffer are stale afterwards.
bool AudioDataReader::reserveFrame(int32_t size)
{
    frame.length = 0;
    if (size <= 0) {
        delete[] frame.data;
        frame.data = nullptr;
        frameCapacity = 0;
        return true;
    }
    if (size <= frameCapacity) {
        return true;
    }
    // Allocating before freeing keeps the old buffer and its capacity intact when memory runs out.
    uint8_t* grown = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (grown == nullptr) {
        return false;
    }
    if (frame.data != nullptr) {
        memcpy(grown, frame.data, static_cast<size_t>(frameCapacity));
        delete[] frame.data;
    }
    frame.data = grown;
    frameCapacity = size;
    return true;
}

int32_t AudioDataReader::bytesRemaining()
{
    if (inputLength < 0) {
        return -1;
    }
    int32_t position = access->tell();
    if (position < 0) {
        return -1;
    }
    return position >= inputLength ? 0 : inputLength - position;
}

void AudioDataReader::reportEndOfData(int32_t count)
{
    printf("[AST][INF]Reached end of data:%d.\n", count);
}

bool AudioDataReader::holdsOrReport(int64_t length)
{
    int32_t left = bytesRemaining();
    if (left < 0 || length > left) {
        reportEndOfData(left < 0 ? 0 : left);
        return false;
    }
    return true;
}

void AudioDataReader::reportSeekFailure(int32_t offset, int whence)
{
    printf("[AST][ERR]Failed to seek to %d from %d, ret=%d.\n", offset, whence, 0);
}

bool AudioDataReader::seekOrReport(int32_t offset, int whence)
{
    if (access->seek(offset, whence)) {
        return true;
    }
    reportSeekFailure(offset, whence);
    return false;
}

int32_t AudioDataReader::tellOrReport()
{
    int32_t position = access->tell();
    if (position < 0) {
        printf("[AST][ERR]Failed to tell, ret=%d.\n", position);
    }
    return position;
}

int32_t AudioDataReader::readShare()
{
    const int32_t left = bytesRemaining();
    // An empty input counts as fully read, which also keeps the division below away from zero.
    if (left < 0 || inputLength <= 0) {
        return left < 0 ? -1 : 1000;
    }
    // With 1000 of 4000 bytes left this is 3000 * 1000 / 4000 = 750. The product needs 64 bits:
    // 3,000,000 bytes read would already overflow int32_t.
    return static_cast<int32_t>(static_cast<int64_t>(inputLength - left) * 1000 / inputLength);
}

bool AudioDataReader::reportShortRead(int32_t count)
{
    if (access->isEof()) {
        reportEndOfData(count);
        return true;
    }
    printf("[AST][ERR]Failed to read:%d.\n", count);
    return false;
}

bool AudioDataReader::readExactly(void* buffer, int32_t length, int32_t* count)
{
    int32_t got = access->read(buffer, length);
    if (count != nullptr) {
        *count = got;
    }
    if (got == length) {
        return true;
    }
    reportShortRead(got);
    return false;
}

// The caller must have reserved offset + length bytes and zeroed frame.length, which a read
// failure leaves as it was. With offset 6 and length 100, a file that ends after 40 bytes gives a
// frame of 46.
void AudioDataReader::readFrameBody(int32_t offset, int32_t length)
{
    const int32_t count = access->read(frame.data + offset, length);
    if (count == length) {
        frame.length = offset + length;
    } else if (reportShortRead(count) && count >= 0) {
        frame.length = offset + count;
    }
}

std::unique_ptr<uint8_t[]> AudioDataReader::readBlock(int64_t length, bool* outOfMemory)
{
    *outOfMemory = false;
    // Checking against the file before allocating keeps a corrupt length from requesting a huge
    // block, and makes the length fit the int32_t read below.
    if (!holdsOrReport(length)) {
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[length == 0 ? 1 : static_cast<size_t>(length)]);
    if (block == nullptr) {
        *outOfMemory = true;
        return nullptr;
    }
    if (!readExactly(block.get(), static_cast<int32_t>(length))) {
        return nullptr;
    }
    return block;
}
