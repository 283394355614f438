// The save file's own output buffer, which a crash handler can still write
// out: PCM is gathered here and written to the file in large pieces; when a
// fatal signal ends the run, completeForCrash() writes what the buffer holds
// and patches the WAVE sizes to what is on disk, with async-signal-safe calls
// only (write(2), pwrite(2), no stdio, no allocation).
//
// Every write but the first starts at a multiple of kBufferBytes (and so of
// the page size) in the file: the first fill is shortened by where the PCM
// starts (behind a 44-byte WAVE header, 44 bytes short), so that the page
// cache takes whole pages from then on.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>

class ASTFileAccess;

class OutputFile {
public:
    static constexpr uint32_t kBufferBytes = 64 * 1024;

    // file is open for writing; with waveHeader it holds the WAVE header
    // (WaveHeader.h) already, and the PCM starts at the file's position. frameBytes: bytes per sample frame. While
    // attached, a crash completes the file.
    OutputFile(ASTFileAccess* file, uint32_t frameBytes, bool waveHeader);
    ~OutputFile();

    // Takes length bytes, writing the buffer to the file whenever it fills.
    // False when a write fell short: *written then holds what that write
    // returned, and the output has failed (nothing more is written).
    bool append(const uint8_t* data, uint32_t length, int32_t* written);
    // Room for up to length bytes at the end of the buffer, to be filled in
    // place and then handed over with commit(); null when less room is left
    // before the buffer must be written out, or the output has failed (then
    // append() takes the bytes). The crash path sees none of it until commit.
    uint8_t* space(uint32_t length);
    // Takes the first length bytes placed at space(); as append otherwise.
    bool commit(uint32_t length, int32_t* written);
    // Writes out what the buffer holds; false and *written as for append.
    bool flush(int32_t* written);

    // While an Exclusive lives, the crash path waits: the holder may flush,
    // patch the header through the file access and mark the file complete.
    class Exclusive {
    public:
        explicit Exclusive(OutputFile& output);
        ~Exclusive();

    private:
        Exclusive(const Exclusive&) = delete;
        Exclusive& operator=(const Exclusive&) = delete;
        OutputFile& output;
        sigset_t savedMask;
    };
    // PCM bytes on disk behind the header, as far as this writer knows.
    int64_t bytesOnDisk(const Exclusive& /*held*/) const { return dataWritten; }
    // flush, for the holder of an Exclusive.
    bool flushWithin(const Exclusive& held, int32_t* written);
    // A WAVE file is cut to its header and the whole sample frames behind
    // it, which its sizes count: a partial last frame leaves no bytes that
    // the sizes do not count. False when the file system refuses.
    bool truncateToWholeFrames(const Exclusive& held);
    // The header holds its final sizes; the crash path leaves the file alone.
    void markComplete(const Exclusive& /*held*/) { complete = true; }
    // Ends crash protection; call before the file is closed.
    void detach();

    // From a fatal-signal handler, on any thread: completes the attached
    // file. Returns the PCM bytes then on disk, or -1 without a file.
    static int64_t completeForCrash();

    // From the handler of a signal that another process sent (so no fault of
    // the interrupted code) and that ends the run: when the calling thread
    // holds the attached file's Exclusive, keeps the signal for resume,
    // which the Exclusive's end calls with it, and returns true; the handler
    // then returns, and the write in progress completes first, as it does
    // for the signals that the Exclusive holds off.
    using Resume = void (*)(int signum, const siginfo_t* info);
    static bool deferWhileHeld(int signum, const siginfo_t* info, Resume resume);

private:
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool flushLocked(int32_t* written);
    // Makes length bytes placed at buffer + used visible to the crash path,
    // and writes the buffer out once it is full; false as for append.
    bool publish(uint32_t used, uint32_t length, int32_t* written);
    // The fill after which the buffer is written out: what takes the file
    // from start + dataWritten to the next multiple of kBufferBytes.
    uint32_t nextLimit() const;

    enum : int { kIdle = 0, kOwned = 1, kCrashing = 2 };

    ASTFileAccess* const file;
    const int fd;
    const uint32_t frameBytes;
    const bool waveHeader;

    // See OutputFile.cpp for who may touch what, and when.
    std::atomic<int> ticket{kIdle};
    std::atomic<pid_t> ownerThread{0};
    std::atomic<uint32_t> filled{0};
    int64_t start = 0;              // file offset of the first PCM byte
    int64_t dataWritten = 0;        // PCM bytes on disk, behind the header
    uint32_t limit = kBufferBytes;  // the buffer is written out when it holds this much
    bool failed = false;
    bool complete = false;
    bool attached = false;
    uint8_t buffer[kBufferBytes];
};
