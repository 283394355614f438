#include "Signals.h"

#include <execinfo.h>
#include <pthread.h>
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
// How long a later crash path waits for the first to end the process: more
// than the first may wait for the save file (OutputFile) and then write.
constexpr int kLaterCrashWaitMs = 5000;

// Set by the first crash path; there is one per process.
std::atomic<bool> crashing(false);

// The first crash path holds off every handled signal on its thread, so none
// interrupts it halfway through completing the save file; a later one on
// another thread waits for it to end the process, and never cuts it short.
void becomeTheOnlyCrashPath()
{
    sigset_t handled;
    sigemptyset(&handled);
    for (const HandledSignal& entry : kHandledSignals) {
        sigaddset(&handled, entry.number);
    }
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    if (!crashing.exchange(true)) {
        return;
    }
    for (int waited = 0; waited < kLaterCrashWaitMs; ++waited) {
        timespec pause{0, 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    _exit(kCrashExitStatus & 0xFF);
}

// The crash report runs inside the handler: no stdio, no locks, no
// allocation. Each line is assembled in a SafeLine and written with one write(2).
using Line = SafeLine;

[[noreturn]] void crashReport(int signum, const siginfo_t* info)
{
    becomeTheOnlyCrashPath();
    // The save file first: what the file writer still holds goes to the
    // file and the WAVE sizes are patched before anything is printed, since
    // standard output may be a pipe that nobody reads, where a write blocks.
    const int64_t pcmOnDisk = OutputFile::completeForCrash();
    Line().text("[AST][WRN]Signal ").number(signum).text(" received.\n").write();
    Line().text("signum = ").number(signum).text("\n").write();
    if (signum == SIGSEGV) {
        Line().text("Segmentation Fault!\n").write();
        Line()
            .text("info.si_code  = ")
            .number(info->si_code)
            .text(" (")
            .text(segvCodeName(info->si_code))
            .text(")\n")
            .write();
    }
    Line().text("info.si_errno = ").number(info->si_errno).text("\n").write();
    Line().text("info.si_addr  = ").pointer(info->si_addr).text("\n").write();
    Line().text("Stack trace:\n").write();
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);
    if (count > 0) {
        backtrace_symbols_fd(frames, count, STDOUT_FILENO);
    }
    Line().text("End of stack trace\n").write();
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
