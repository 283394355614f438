#include "Signals.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "OutputFile.h"
#include "RunReport.h"
#include "SafeLine.h"

std::atomic<bool> stopRequested(false);

namespace {

struct HandledSignal {
    int number;
    const char* name;
};

// In installation order.
const HandledSignal kHandledSignals[] = {
    {SIGUSR1, "SIGUSR1"}, {SIGSEGV, "SIGSEGV"}, {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"},
    {SIGQUIT, "SIGQUIT"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},
};

constexpr int kMaxFrames = 20;
constexpr int kCrashExitStatus = -1;
// How long after a later ending signal the run ends at the latest: more than
// the first crash path may wait for the save file (OutputFile) and then write.
constexpr int kLaterCrashWaitMs = 5000;
constexpr unsigned kLaterCrashWaitSeconds = kLaterCrashWaitMs / 1000;
// How long the crash report waits for another thread's line in progress on
// standard output to be written.
constexpr long long kStdoutWriterWaitMs = 200;

// Set by the first crash path; there is one per process.
std::atomic<bool> crashing(false);
// The first crash path's thread, its signal and what it left in the save
// file (-1 until it is complete), for a later signal that ends the run.
std::atomic<pid_t> crashThread(0);
std::atomic<int> crashSignal(0);
std::atomic<int64_t> crashPcmOnDisk(-1);
// Set once a later ending signal has started the clock.
std::atomic<bool> endingLater(false);
static_assert(std::atomic<int64_t>::is_always_lock_free, "read in a signal handler");

pid_t currentThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// The end of a run whose crash report did not end it in time (its standard
// output or error is stuck): the summary, unless the report wrote it, and 255.
[[noreturn]] void endAfterTheCrashReport()
{
    RunReport::finishForCrash(crashPcmOnDisk.load(), crashSignal.load());
    _exit(kCrashExitStatus & 0xFF);
}

void onLaterCrashAlarm(int /*signum*/)
{
    endAfterTheCrashReport();
}

// A later ending signal: the run ends kLaterCrashWaitMs from now, when the
// first crash path has not ended it by then. The alarm does that also when
// the only thread is the first crash path's, blocked in a write.
void startTheEndingClock()
{
    if (endingLater.exchange(true)) {
        return;
    }
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = onLaterCrashAlarm;
    sigaction(SIGALRM, &action, nullptr);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    ::alarm(kLaterCrashWaitSeconds);
}

// The ending signals (all handled ones but SIGUSR1), or all handled ones.
void handledSignals(sigset_t* set, bool endingOnly)
{
    sigemptyset(set);
    for (const HandledSignal& entry : kHandledSignals) {
        if (!endingOnly || entry.number != SIGUSR1) {
            sigaddset(set, entry.number);
        }
    }
}

// The first crash path holds off every handled signal on its thread while
// it completes the save file, so none interrupts that halfway. A later one
// never cuts the file's completion short and never prints a second report:
// it starts the clock of the later-signal rule; on the first path's own
// thread (interrupting its report, perhaps in a write to a stuck standard
// output) it then returns, so that the report goes on; on another thread it
// waits there for the end. True for the first crash path.
bool becomeTheOnlyCrashPath(int signum)
{
    const pid_t self = currentThread();
    if (!crashing.exchange(true)) {
        sigset_t handled;
        handledSignals(&handled, false);
        pthread_sigmask(SIG_BLOCK, &handled, nullptr);
        crashThread.store(self);
        crashSignal.store(signum);
        return true;
    }
    startTheEndingClock();
    if (crashThread.load() == self) {
        return false;
    }
    sigset_t handled;
    handledSignals(&handled, false);
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    for (int waited = 0; waited < kLaterCrashWaitMs; ++waited) {
        timespec pause{0, 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    endAfterTheCrashReport();
}

// The crash report runs inside the handler: no stdio, no locks, no
// allocation. Each line is assembled in a SafeLine and written with one write(2).
using Line = SafeLine;

// A line that another thread's printf was writing when standard output was
// pointed at /dev/null still goes to the old one, and may land after the
// report. Such a write is made holding the stream's lock: once this thread
// has had it (it may hold it already, when the signal interrupted a printf
// of its own), no such write is under way, and every later one goes to
// /dev/null. The lock is tried, never waited for, and for
// kStdoutWriterWaitMs at most, since a writer may be blocked on a pipe that
// nobody reads. It is given back at once: a thread left waiting for it could
// not take a later signal under ThreadSanitizer, which holds signals for a
// thread until it leaves such a wait.
void waitForStdoutWriters()
{
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (ftrylockfile(stdout) == 0) {
            funlockfile(stdout);
            return;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long elapsedMs =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / (1000 * 1000);
        if (elapsedMs >= kStdoutWriterWaitMs) {
            return;
        }
        sched_yield();
    }
}

// The descriptor the crash report writes to: a copy of standard output,
// which itself then points to /dev/null. The other threads run on while the
// report is written and the process ends, and whatever they still print
// (the output thread's complaints about the completed save file) would land
// after the report. Standard output itself where the copy can't be made.
int takeStandardOutputForTheReport()
{
    const int report = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (report < 0) {
        return STDOUT_FILENO;
    }
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) {
        if (null >= 0) {
            close(null);
        }
        close(report);
        return STDOUT_FILENO;
    }
    close(null);
    waitForStdoutWriters();
    return report;
}

// Ends the process; only a later signal on the first crash path's thread
// returns from here.
void crashReport(int signum, const siginfo_t* info)
{
    if (!becomeTheOnlyCrashPath(signum)) {
        return;
    }
    // The save file first: what the file writer still holds goes to the
    // file and the WAVE sizes are patched before anything is printed, since
    // standard output may be a pipe that nobody reads, where a write blocks.
    const int64_t pcmOnDisk = OutputFile::completeForCrash();
    crashPcmOnDisk.store(pcmOnDisk);
    // From here a later ending signal may interrupt this thread too: when it
    // is the only one, the report's writes must not keep that signal out.
    sigset_t ending;
    handledSignals(&ending, true);
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    const int out = takeStandardOutputForTheReport();
    Line().text("[AST][WRN]Signal ").number(signum).text(" received.\n").write(out);
    Line().text("signum = ").number(signum).text("\n").write(out);
    if (signum == SIGSEGV) {
        Line().text("Segmentation Fault!\n").write(out);
        Line()
            .text("info.si_code  = ")
            .number(info->si_code)
            .text(" (")
            .text(segvCodeName(info->si_code))
            .text(")\n")
            .write(out);
    }
    Line().text("info.si_errno = ").number(info->si_errno).text("\n").write(out);
    Line().text("info.si_addr  = ").pointer(info->si_addr).text("\n").write(out);
    Line().text("Stack trace:\n").write(out);
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    if (count > 0) {
        backtrace_symbols_fd(frames, count, out);
    }
    Line().text("End of stack trace\n").write(out);
    // The run's summary goes to standard error.
    RunReport::finishForCrash(pcmOnDisk, signum);
    // Complete lines have already left the line-buffered standard output;
    // exit() is not safe here (it takes the stdio locks), _exit is.
    _exit(kCrashExitStatus & 0xFF);
}

// A fault of the program's own code has a kernel code (si_code > 0); a
// SIGSEGV or SIGBUS that kill(2), sigqueue(3) or tgkill(2) sent has one of 0
// or below, and ends the run like SIGTERM.
bool sentByAProcess(const siginfo_t* info)
{
    return info != nullptr && info->si_code <= 0;
}

// Called at the end of the save file's write section for a signal kept there.
void resumeCrash(int signum, const siginfo_t* info)
{
    crashReport(signum, info);
}

}  // namespace

const char* segvCodeName(int code)
{
    switch (code) {
    case SEGV_MAPERR: return "SEGV_MAPERR";
    case SEGV_ACCERR: return "SEGV_ACCERR";
    default: return "";
    }
}

void makeStdoutLineBuffered()
{
    // With a buffer of its own the mode takes effect even on a stream already
    // written to (without one, glibc keeps the old buffer's flushing).
    static char lineBuffer[BUFSIZ];
    fflush(stdout);
    setvbuf(stdout, lineBuffer, _IOLBF, sizeof(lineBuffer));
}

int32_t installSignalHandlers(SignalHandler handler)
{
    // backtrace loads its unwinder on first use; do that now, outside any handler.
    void* warmUp[1];
    backtrace(warmUp, 1);

    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigset_t installed;
    sigemptyset(&installed);
    for (const HandledSignal& handled : kHandledSignals) {
        if (sigaction(handled.number, &action, nullptr) != 0) {
            perror(handled.name);
            return -1;
        }
        sigaddset(&installed, handled.number);
    }
    // A blocked mask survives exec: a parent that held these signals off
    // while it started us would otherwise keep SIGUSR1 from ever stopping
    // the run. One that is already pending is handled here, now that its
    // handler exists.
    pthread_sigmask(SIG_UNBLOCK, &installed, nullptr);
    return 0;
}

void astSignalHandler(int signum, siginfo_t* info, void* /*context*/)
{
    if (signum == SIGUSR1) {
        int savedErrno = errno;
        Line().text("[AST][INF]Signal SIGUSR1 received, progress is terminated manually.\n").write();
        stopRequested.store(true);
        errno = savedErrno;
        return;
    }
    // Sent, not a fault: wait for the write in progress, as the save file's
    // writer holds the other ending signals off while it writes.
    if ((signum == SIGSEGV || signum == SIGBUS) && sentByAProcess(info)) {
        int savedErrno = errno;
        if (OutputFile::deferWhileHeld(signum, info, resumeCrash)) {
            errno = savedErrno;
            return;
        }
    }
    crashReport(signum, info);
}
