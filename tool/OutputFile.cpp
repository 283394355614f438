#include "OutputFile.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "WaveHeader.h"
#include "access/ASTFileAccess.h"

// Who touches what, and when.
//
// Writers of the file: the output thread while the run lasts, the main thread
// when it finishes the file after joining the output thread, and a fatal-
// signal handler, which may run on any thread (the output thread included, in
// the middle of a write) and never returns. The ticket decides which of them
// may do I/O on the file, move the buffer or change dataWritten, failed and
// complete:
//
// - The output and main threads take it (kIdle -> kOwned) in an Exclusive,
//   which first blocks the asynchronous signals that end the run on the
//   calling thread. So a handler never interrupts the holder: such a signal
//   goes to another thread or waits until the Exclusive ends, and every
//   update made under the ticket is complete when a handler can look at it.
//   Only one of the two threads ever writes at a time (the main thread takes
//   over after the join), so they never wait for each other.
// - The handler takes it (kIdle -> kCrashing) and keeps it. While another
//   thread holds it, the handler waits a bounded time; that holder runs with
//   the signals blocked and leaves its section after one write. A handler
//   that finds its own thread holding the ticket (only a synchronous fault
//   inside the section could cause that) leaves the file alone rather than
//   act on a half-made update. A thread that later wants the ticket and finds
//   kCrashing stops there: the process is ending.
// - append() copies into the buffer outside the ticket, behind `filled`, and
//   publishes the new end with a release store (space() and commit() let the
//   caller place the bytes there itself, with the same publication). The handler writes only the
//   bytes below the `filled` it reads after taking the ticket, which the
//   output thread no longer changes except by appending behind them, so a
//   piece still being copied is never written half.
// - The handler reaches the object through `active`. detach() clears it and
//   then waits until no handler is inside (`handlersInside`), so the object,
//   its buffer and its descriptor outlive every handler that found them; the
//   file is closed only after detach().
namespace {

std::atomic<OutputFile*> active{nullptr};
std::atomic<int> handlersInside{0};

// A signal kept by deferWhileHeld for the end of the holder's Exclusive;
// only the holder's thread writes and reads it.
std::atomic<int> deferredSignal{0};
siginfo_t deferredInfo;
OutputFile::Resume deferredResume = nullptr;

constexpr int kCrashWaitTries = 2000;  // 1 ms each
constexpr long kCrashWaitNs = 1000 * 1000;

pid_t currentThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// The same, asked once per thread, for the writing threads' every flush.
pid_t writingThread()
{
    static thread_local pid_t id = currentThread();
    return id;
}

// The signals that end the run, and SIGUSR1: its handler does not restart an
// interrupted write(2), which to a pipe would then come back short.
void blockEndingSignals(sigset_t* saved)
{
    sigset_t block;
    sigemptyset(&block);
    for (int signum : {SIGINT, SIGTERM, SIGQUIT, SIGABRT, SIGUSR1}) {
        sigaddset(&block, signum);
    }
    pthread_sigmask(SIG_BLOCK, &block, saved);
}

void pause1ms()
{
    timespec wait{0, kCrashWaitNs};
    nanosleep(&wait, nullptr);
}

// Writes all of length bytes unless the file refuses; returns what was written.
int64_t writeAll(int fd, const uint8_t* data, int64_t length)
{
    int64_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, data + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += n;
    }
    return done;
}

}  // namespace

OutputFile::OutputFile(ASTFileAccess* output, uint32_t bytesPerFrame, bool withHeader)
    : file(output), fd(output->descriptor()), frameBytes(bytesPerFrame), waveHeader(withHeader)
{
    // A pipe or a device has no position: there the PCM starts behind the header.
    start = output->tell64();
    if (start < 0) {
        start = waveHeader ? kWaveHeaderBytes : 0;
    }
    limit = nextLimit();
    if (fd >= 0) {
        attached = true;
        active.store(this);
    }
}

OutputFile::~OutputFile()
{
    detach();
}

void OutputFile::detach()
{
    if (!attached) {
        return;
    }
    attached = false;
    OutputFile* self = this;
    active.compare_exchange_strong(self, nullptr);
    // A handler inside ends the process; waiting for it keeps this object
    // alive for it until then.
    while (handlersInside.load() != 0) {
        pause1ms();
    }
}

OutputFile::Exclusive::Exclusive(OutputFile& owner) : output(owner), savedMask()
{
    blockEndingSignals(&savedMask);
    int expected = kIdle;
    while (!output.ticket.compare_exchange_strong(expected, kOwned)) {
        if (expected == kCrashing) {
            // A handler completes the file and ends the process. Its thread
            // holds the ending signals off while it completes the file, so
            // this thread takes them again: a second signal must still find
            // a thread that ends the run.
            pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
        }
        expected = kIdle;
        pause1ms();
    }
    output.ownerThread.store(writingThread());
}

OutputFile::Exclusive::~Exclusive()
{
    output.ownerThread.store(0);
    output.ticket.store(kIdle);
    pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    const int signum = deferredSignal.exchange(0);
    if (signum != 0 && deferredResume != nullptr) {
        deferredResume(signum, &deferredInfo);
    }
}

bool OutputFile::deferWhileHeld(int signum, const siginfo_t* info, Resume resume)
{
    OutputFile* output = active.load();
    if (output == nullptr || output->ticket.load() != kOwned || output->ownerThread.load() != currentThread()) {
        return false;
    }
    if (deferredSignal.load() == 0) {
        deferredInfo = *info;
        deferredResume = resume;
        deferredSignal.store(signum);
    }
    return true;
}

uint32_t OutputFile::nextLimit() const
{
    return kBufferBytes - static_cast<uint32_t>((start + dataWritten) % kBufferBytes);
}

bool OutputFile::append(const uint8_t* data, uint32_t length, int32_t* written)
{
    while (length > 0) {
        if (failed) {
            *written = 0;
            return false;
        }
        const uint32_t used = filled.load(std::memory_order_relaxed);
        const uint32_t room = limit - used;
        const uint32_t piece = length < room ? length : room;
        memcpy(buffer + used, data, piece);
        data += piece;
        length -= piece;
        if (!publish(used, piece, written)) {
            return false;
        }
    }
    return true;
}

uint8_t* OutputFile::space(uint32_t length)
{
    const uint32_t used = filled.load(std::memory_order_relaxed);
    if (failed || length > limit - used) {
        return nullptr;
    }
    return buffer + used;
}

bool OutputFile::commit(uint32_t length, int32_t* written)
{
    const uint32_t used = filled.load(std::memory_order_relaxed);
    if (failed || length > limit - used) {
        *written = 0;
        return false;
    }
    return publish(used, length, written);  // the bytes are already in place
}

bool OutputFile::publish(uint32_t used, uint32_t length, int32_t* written)
{
    filled.store(used + length, std::memory_order_release);
    return used + length < limit || flush(written);
}

bool OutputFile::flush(int32_t* written)
{
    Exclusive hold(*this);
    return flushLocked(written);
}

bool OutputFile::flushWithin(const Exclusive& /*held*/, int32_t* written)
{
    return flushLocked(written);
}

bool OutputFile::flushLocked(int32_t* written)
{
    const uint32_t used = filled.load(std::memory_order_acquire);
    *written = 0;
    if (failed) {
        return false;
    }
    if (used == 0) {
        return true;
    }
    const int32_t count = file->write(buffer, static_cast<int32_t>(used));
    *written = count;
    if (count > 0) {
        dataWritten += count;
    }
    limit = nextLimit();
    filled.store(0, std::memory_order_release);
    if (count != static_cast<int32_t>(used)) {
        failed = true;
        return false;
    }
    return true;
}

bool OutputFile::truncateToWholeFrames(const Exclusive& /*held*/)
{
    const int64_t whole = wholeFrameBytes(dataWritten, frameBytes);
    struct stat st {};
    // Only a regular file keeps what was written to it; a device or a pipe has no length to cut.
    if (!waveHeader || whole == dataWritten || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return true;
    }
    if (ftruncate(fd, kWaveHeaderBytes + whole) != 0) {
        return false;
    }
    dataWritten = whole;
    return true;
}

int64_t OutputFile::completeForCrash()
{
    handlersInside.fetch_add(1);
    OutputFile* output = active.load();
    if (output == nullptr) {
        handlersInside.fetch_sub(1);
        return -1;
    }
    const pid_t self = currentThread();
    bool claimed = false;
    for (int tries = 0; tries < kCrashWaitTries && !claimed; ++tries) {
        int expected = kIdle;
        if (output->ticket.compare_exchange_strong(expected, kCrashing)) {
            claimed = true;
        } else if (expected == kCrashing || output->ownerThread.load() == self) {
            break;  // another handler completes it, or this thread was inside its own section
        } else {
            pause1ms();
        }
    }
    if (claimed && !output->complete) {
        const uint32_t used = output->filled.load(std::memory_order_acquire);
        if (!output->failed && used > 0) {
            output->dataWritten += writeAll(output->fd, output->buffer, used);
        }
        if (output->waveHeader) {
            const int64_t whole = wholeFrameBytes(output->dataWritten, output->frameBytes);
            if (whole != output->dataWritten && ftruncate(output->fd, kWaveHeaderBytes + whole) == 0) {
                output->dataWritten = whole;
            }
            for (const WaveSizePatch& patch : waveSizePatches(waveSizesFor(output->dataWritten, output->frameBytes))) {
                (void)!pwrite(output->fd, patch.bytes, sizeof(patch.bytes), patch.offset);
            }
        }
    }
    const int64_t onDisk = claimed ? output->dataWritten : -1;
    handlersInside.fetch_sub(1);
    return onDisk;
}
