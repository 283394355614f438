#include "Signals.h"

#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// The crash report runs inside the handler: no stdio, no locks, no allocation.
// Each line is assembled in a stack buffer and written with one write(2).
class Line {
public:
    Line& text(const char* s)
    {
        while (*s != '\0' && used < sizeof(buffer)) {
            buffer[used++] = *s++;
        }
        return *this;
    }
    Line& number(long value)
    {
        char digits[24];
        size_t count = 0;
        unsigned long magnitude =
            value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            digits[count++] = '-';
        }
        while (count > 0 && used < sizeof(buffer)) {
            buffer[used++] = digits[--count];
        }
        return *this;
    }
    // As printf's %p: "(nil)" for null, else 0x and lower-case hex digits.
    Line& pointer(const void* address)
    {
        uintptr_t value = reinterpret_cast<uintptr_t>(address);
        if (value == 0) {
            return text("(nil)");
        }
        char digits[2 * sizeof(uintptr_t)];
        size_t count = 0;
        while (value != 0) {
            digits[count++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        }
        text("0x");
        while (count > 0 && used < sizeof(buffer)) {
            buffer[used++] = digits[--count];
        }
        return *this;
    }
    void write() const
    {
        size_t done = 0;
        while (done < used) {
            ssize_t n = ::write(STDOUT_FILENO, buffer + done, used - done);
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

private:
    char buffer[160];
    size_t used = 0;
};

[[noreturn]] void crashReport(int signum, const siginfo_t* info)
{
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
    // Complete lines have already left the line-buffered standard output;
    // exit() is not safe here (it takes the stdio locks), _exit is.
    _exit(kCrashExitStatus & 0xFF);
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
    for (const HandledSignal& handled : kHandledSignals) {
        if (sigaction(handled.number, &action, nullptr) != 0) {
            perror(handled.name);
            return -1;
        }
    }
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
    crashReport(signum, info);
}
