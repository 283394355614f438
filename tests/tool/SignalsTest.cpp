// Signal handling and the crash report, each case in a forked child.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Capture.h"
#include "format/ASTAssert.h"
#include "tests/e2e/Process.h"
#include "tool/Signals.h"

namespace {

// Shared first step of the forked cases. Status 9 sets a failed installation apart from the codes
// used by the cases themselves.
void installOrExit()
{
    // Output that does not go to a terminal is fully buffered by default, and _exit would drop
    // what is still in the buffer.
    makeStdoutLineBuffered();
    if (installSignalHandlers(astSignalHandler) != 0) {
        _exit(9);
    }
}

// Checks the report from "signum = N" on; returns the index of its last line.
size_t expectReport(const std::vector<std::string>& out, size_t from, int signum, bool segv, const char* codeLine)
{
    size_t i = from;
    EXPECT_LT(i + 4, out.size());
    // EXPECT_LT only records the failure, so the condition is tested again to leave before the
    // lines are indexed.
    if (i + 4 >= out.size()) {
        return out.size();
    }
    EXPECT_EQ(out[i++], "signum = " + std::to_string(signum));
    if (segv) {
        EXPECT_EQ(out[i++], "Segmentation Fault!");
        EXPECT_EQ(out[i++], codeLine);
    }
    // rfind with position 0 tests for a prefix; the value behind it is left open.
    EXPECT_EQ(out[i++].rfind("info.si_errno = ", 0), 0u);
    EXPECT_EQ(out[i++].rfind("info.si_addr  = ", 0), 0u);
    EXPECT_EQ(out[i++], "Stack trace:");
    size_t entries = 0;
    // If the closing line is missing, i stops at out.size() and the last-line check below fails
    // instead of the loop running past the end.
    while (i < out.size() && out[i] != "End of stack trace") {
        ++entries;
        ++i;
    }
    EXPECT_GT(entries, 0u) << "no stack entries";
    EXPECT_LE(entries, 20u);
    EXPECT_EQ(i, out.size() - 1) << "the report ends the output";
    return i;
}

TEST(Signals, Sigusr1RaisesTheStopFlagAndReturns)
{
    ChildResult child = runInChild([] {
        installOrExit();
        if (stopRequested.load())
            _exit(5);
        // raise() returns only after the handler has run on this thread, so the flag can be
        // checked at once without waiting.
        raise(SIGUSR1);
        if (!stopRequested.load())
            _exit(6);
        // The second signal shows that the handler is still installed after its first run and
        // prints its line again.
        raise(SIGUSR1);
        printf("after\n");
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.out, "[AST][INF]Signal SIGUSR1 received, progress is terminated manually.\n"
                         "[AST][INF]Signal SIGUSR1 received, progress is terminated manually.\n"
                         "after\n");
}

TEST(Signals, FatalSignalsGiveTheReportAndStatus255)
{
    const int fatal[] = {SIGINT, SIGTERM, SIGQUIT, SIGABRT, SIGBUS};
    for (int signum : fatal) {
        ChildResult child = runInChild([signum] {
            installOrExit();
            printf("[AST][INF]before the signal\n");  // must not be lost or overtaken
            // The child has one thread and does not block the signal, so it is delivered before
            // kill() returns; _exit(7) is reached only if the handler came back.
            kill(getpid(), signum);
            _exit(7);
        });
        // An exit status, not death by the signal, is expected: the handler itself must end the
        // process with 255.
        ASSERT_TRUE(child.exited) << "signal " << signum << " ended it with " << child.termSignal;
        EXPECT_EQ(child.status, 255) << signum;
        std::vector<std::string> out = splitLines(child.out);
        ASSERT_GE(out.size(), 3u) << child.out;
        EXPECT_EQ(out[0], "[AST][INF]before the signal");
        EXPECT_EQ(out[1], "[AST][WRN]Signal " + std::to_string(signum) + " received.");
        expectReport(out, 2, signum, false, "");
    }
}

// Other threads go on while the report is written and the process ends; a
// thread that never stops printing must not get a line into the report or
// after it.
TEST(Signals, ReportIsTheLastOutputWhileAnotherThreadPrints)
{
    const std::string chatter = "[AST][WRN]Failed to read PCM data.";
    ChildResult child = runInChild([&chatter] {
        installOrExit();
        std::atomic<long> printed(0);
        std::thread talker([&] {
            sigset_t all;
            // With the signals blocked here, no handler can run on this thread; raise() below
            // targets the thread that calls it, so the report is written while this one goes on
            // printing.
            sigfillset(&all);
            pthread_sigmask(SIG_BLOCK, &all, nullptr);
            for (;;) {
                printf("%s\n", chatter.c_str());
                printed.fetch_add(1);
            }
        });
        // The loop never ends, so a join would hang, and destroying a joinable std::thread would
        // terminate the process. The captured locals stay valid because this lambda does not
        // return before the process ends.
        talker.detach();
        // The counter goes up after each printf, so at least 100 lines are out and the talker is
        // in full swing when the signal is raised.
        while (printed.load() < 100) {
        }
        raise(SIGTERM);
        _exit(7);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 255);
    std::vector<std::string> out = splitLines(child.out);
    size_t warn = 0;
    // Skips the leading run of chatter; the first different line must be the signal warning, and
    // from there on no chatter may follow.
    while (warn < out.size() && out[warn] == chatter) {
        ++warn;
    }
    EXPECT_GE(warn, 100u);
    ASSERT_LT(warn, out.size());
    EXPECT_EQ(out[warn], "[AST][WRN]Signal 15 received.");
    EXPECT_EQ(std::count(out.begin() + static_cast<long>(warn), out.end(), chatter), 0)
        << "another thread's line in the report or after it";
    expectReport(out, warn + 1, SIGTERM, false, "");
}

TEST(Signals, SegvCodeNames)
{
    // Only the two SEGV codes have a name; other values, negative ones included, give an empty
    // string and not a null pointer.
    EXPECT_STREQ(segvCodeName(0), "");
    EXPECT_STREQ(segvCodeName(SEGV_MAPERR), "SEGV_MAPERR");
    EXPECT_STREQ(segvCodeName(SEGV_ACCERR), "SEGV_ACCERR");
    EXPECT_STREQ(segvCodeName(3), "");
    EXPECT_STREQ(segvCodeName(-6), "");
}

TEST(Signals, SegvSentByAProcessShowsAnEmptyCodeName)
{
    ChildResult child = runInChild([] {
        installOrExit();
        // A signal sent with kill() carries si_code 0, which has no name, hence the empty
        // brackets. On Linux raise() would give a negative code instead.
        kill(getpid(), SIGSEGV);
        _exit(7);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 255);
    std::vector<std::string> out = splitLines(child.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "[AST][WRN]Signal 11 received.");
    expectReport(out, 1, SIGSEGV, true, "info.si_code  = 0 ()");
}

TEST(Signals, FailedAssertionPrintsItsLineThenTheReportForSignal6)
{
    ChildResult child = runInChild([] {
        installOrExit();
        // Always false, yet not a constant the compiler can see. The given 322 is printed in place
        // of the real line, and the function name is operator() because the macro stands in a
        // lambda.
        AST_ASSERT_AT(getpid() == 0, 322);
        _exit(7);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 255);
    std::vector<std::string> out = splitLines(child.out);
    ASSERT_GE(out.size(), 2u) << child.out;
    EXPECT_EQ(out[0], "[AST][ERR]AST assert fail, [operator()][322]");
    EXPECT_EQ(out[1], "[AST][WRN]Signal 6 received.");
    expectReport(out, 2, SIGABRT, false, "");
}

// A named function, so that the assertion line has a name other than operator() to show.
int checkedFunction(int value)
{
    AST_ASSERT(value > 0);
    return value;
}

TEST(Signals, AssertionNamesFunctionAndLine)
{
    ChildResult child = runInChild([] {
        installOrExit();
        checkedFunction(-1);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 255);
    std::vector<std::string> out = splitLines(child.out);
    ASSERT_FALSE(out.empty());
    // The assert line of checkedFunction, wherever the macro stands in this file.
    EXPECT_EQ(out[0].rfind("[AST][ERR]AST assert fail, [checkedFunction][", 0), 0u) << out[0];
    EXPECT_NE(out[0], "[AST][ERR]AST assert fail, [checkedFunction][0]");
}

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro, Clang answers through __has_feature. The feature test is nested because a
// compiler without __has_feature could not parse it in the same condition.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

TEST(Signals, RealSegfaultShowsSegvMaperr)
{
    if (kAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer keeps SIGSEGV for itself";
    }
    ChildResult child = runInChild([] {
        installOrExit();
        // Address 16 lies in the first page, which is normally not mapped, so the write gives
        // SEGV_MAPERR and si_addr 0x10. volatile keeps the compiler from dropping the write.
        volatile uintptr_t address = 16;
        volatile int* bad = reinterpret_cast<volatile int*>(address);
        *bad = 1;
        _exit(7);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.status, 255);
    std::vector<std::string> out = splitLines(child.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "[AST][WRN]Signal 11 received.");
    expectReport(out, 1, SIGSEGV, true, "info.si_code  = 1 (SEGV_MAPERR)");
    EXPECT_NE(child.out.find("info.si_addr  = 0x10\n"), std::string::npos) << child.out;
}

}  // namespace
