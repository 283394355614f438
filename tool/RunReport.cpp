/*
 * Keeps the clock, the counters and the failure reason of a run and turns them into a progress
 * line and a closing summary. start() takes the time both lines measure from, so it has to come
 * before them, and describe() arms the summary, which stays silent without it. The counts are
 * atomics because other threads advance them while a line is built. finish() and finishForCrash()
 * meet in writeSummary(), where an atomic exchange lets just one of them print.
 */
#include "RunReport.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "SafeLine.h"
#include "access/FieldCursor.h"

RunReport runReport;

namespace {

constexpr int64_t kNsPerMs = 1000 * 1000;
constexpr int64_t kProgressIntervalNs = 250 * kNsPerMs;  // at most four lines a second
constexpr const char* kClearLine = "\r\033[K";

int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 * kNsPerMs + ts.tv_nsec;
}

// Speed as a multiple of real time, in hundredths.
int64_t speedHundredths(int64_t pcmMs, int64_t wallMs)
{
    // 3000 ms of PCM in 1500 ms gives 200, shown as 2.00; a run shorter than a millisecond shows 0
    // instead of dividing by zero.
    return wallMs > 0 ? pcmMs * 100 / wallMs : 0;
}

// Standard output writes to the terminal of standard error: its log lines
// would begin behind a progress line left there.
bool logSharesTheTerminal()
{
    struct stat out;
    struct stat err;
    return isatty(STDOUT_FILENO) == 1 && fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
           out.st_rdev == err.st_rdev;
}

}  // namespace

void RunReport::start()
{
    startNs = nowNs();
    onTerminal = isatty(STDERR_FILENO) == 1 && !logSharesTheTerminal();
}

void RunReport::describe(const char* path)
{
    copyPrintable(input, kInputBytes, path);
    // Set after the text is complete, because writeSummary, perhaps in a signal handler, reads
    // input once it sees this flag.
    described.store(true);
}

void RunReport::fail(const char* format, ...)
{
    if (failed.load()) {
        return;
    }
    char text[kReasonBytes];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    copyPrintable(reason, kReasonBytes, text);
    failed.store(true);
}

bool RunReport::progressDue()
{
    if (!onTerminal || finished.load()) {
        return false;
    }
    return !progressShown.load() || nowNs() - lastProgressNs >= kProgressIntervalNs;
}

void RunReport::progress(int32_t readShare)
{
    const int64_t now = nowNs();
    lastProgressNs = now;
    const int64_t wallMs = (now - startNs) / kNsPerMs;
    const uint32_t bytesPerSecond = rate.load();
    // The rate is 0 until outputRate is called; after that, 384000 bytes at 192000 a second make
    // 2000 ms.
    const int64_t pcmMs = bytesPerSecond != 0 ? pcmBytes.load() * 1000 / bytesPerSecond : 0;
    SafeLine line;
    line.text("\rvantrel: ");
    if (readShare >= 0) {
        line.number(readShare / 10).text("% read, ");
    }
    // Tenths of a second: 12345 ms becomes 123 and prints as 12.3.
    line.fixed(wallMs / 100, 1).text(" s elapsed, ").fixed(speedHundredths(pcmMs, wallMs), 2).text("x real time");
    line.text("\033[K");
    line.write(STDERR_FILENO);
    progressShown.store(true);
}

void RunReport::writeSummary(int64_t pcmOverride, int signum)
{
    // The order matters: a call before describe() returns without setting finished, so a later one
    // can still print.
    if (!described.load() || finished.exchange(true)) {
        return;
    }
    const int64_t wallMs = (nowNs() - startNs) / kNsPerMs;
    const uint32_t bytesPerSecond = rate.load();
    // The output thread may still count chunks that the crash path no longer writes.
    const int64_t bytes = pcmOverride >= 0 ? pcmOverride : pcmBytes.load();
    const int64_t pcmMs = bytesPerSecond != 0 ? bytes * 1000 / bytesPerSecond : 0;
    if (progressShown.load()) {
        SafeLine().text(kClearLine).write(STDERR_FILENO);
    }
    SafeLine line;
    line.text("vantrel: ")
        .text(input)
        .text(": codec ")
        .number(codec.load())
        .text(", ")
        .number(frames.load())
        .text(" frames read, ")
        .number(bytes)
        .text(" bytes of PCM written (")
        .fixed(pcmMs, 3)
        .text(" s), wall time ")
        .fixed(wallMs, 3)
        .text(" s, ")
        .fixed(speedHundredths(pcmMs, wallMs), 2)
        .text("x real time");
    // An earlier reason outranks the signal, which is then left out of the line.
    if (failed.load()) {
        line.text("; failed: ").text(reason);
    } else if (signum != 0) {
        line.text("; failed: ended by signal ").number(signum);
    }
    line.text("\n").write(STDERR_FILENO);
}

void RunReport::finish()
{
    writeSummary(-1, 0);
}

void RunReport::finishForCrash(int64_t pcmOnDisk, int signum)
{
    runReport.writeSummary(pcmOnDisk, signum);
}
