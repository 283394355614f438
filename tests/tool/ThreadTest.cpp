// ASTMutex and ASTThread: names, start twice, joins, DEAD LOCK, and the
// fallback to default scheduling when real-time scheduling is refused.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "Capture.h"
#include "tool/ASTMutex.h"
#include "tool/ASTThread.h"

namespace {

class CountingThread : public ASTThread {
public:
    CountingThread(const char* name, int32_t priority) : ASTThread(name, priority) {}
    // Joins here, while passes, policy and this class's run() still exist; in the base destructor
    // it would be too late for them.
    ~CountingThread() override { stopAndJoin(); }
    std::atomic<int> passes{0};
    // -1 means run() has not stored a policy yet; 0 would not do, as it is SCHED_OTHER on Linux.
    std::atomic<int> policy{-1};

protected:
    void run() override
    {
        int p = 0;
        sched_param param{};
        // Asks the system for the policy the thread really has, so a refused real-time request
        // shows up here.
        pthread_getschedparam(pthread_self(), &p, &param);
        policy = p;
        while (running.load()) {
            ++passes;
            usleep(1000);
        }
    }
};

TEST(ASTThread, NamesAreCutToThirtyOneCharacters)
{
    // The 31 characters include the prefix. The first name has 23: behind the 9 of "ASTMutex:" 22
    // remain, behind the 10 of "ASTThread:" 21. A null name becomes "Default".
    const struct {
        const char* given;
        const char* mutexName;
        const char* threadName;
    } rows[] = {
        {"ASTDecoder-ReaderThread", "ASTMutex:ASTDecoder-ReaderThrea", "ASTThread:ASTDecoder-ReaderThre"},
        {nullptr, "ASTMutex:Default", "ASTThread:Default"},
        {"io", "ASTMutex:io", "ASTThread:io"},
    };
    for (const auto& row : rows) {
        // The thread is also destroyed inside the capture, so the exact comparison below proves
        // that a thread that was never started prints nothing on its way out.
        std::string out = captureStdout([&] {
            CountingThread thread(row.given, 10);
            EXPECT_STREQ(thread.getName(), row.threadName);
        });
        // The mutex line comes first.
        EXPECT_EQ(out, std::string("[AST][INF]Create mutex(") + row.mutexName + ").\n[AST][INF]Create thread(" +
                           row.threadName + ").\n");
    }
}

TEST(ASTThread, PriorityMinusOneIsTheFifoMaximum)
{
    captureStdout([] {
        CountingThread thread("p", -1);
        // getPriority gives the resolved number and not the -1 passed in; other values, such as 50
        // below, come back unchanged.
        EXPECT_EQ(thread.getPriority(), sched_get_priority_max(SCHED_FIFO));
        CountingThread other("q", 50);
        EXPECT_EQ(other.getPriority(), 50);
    });
}

TEST(ASTThread, StartTwiceRunsOneThread)
{
    std::string out = captureStdout([] {
        CountingThread thread("twice", 50);
        EXPECT_TRUE(thread.start());
        // A second start still returns true; only the error line checked below tells that the
        // thread was already running.
        EXPECT_TRUE(thread.start());
        EXPECT_TRUE(thread.isRunning());
        // Makes sure run() has been entered before the stop, so the test covers a thread that
        // really ran.
        while (thread.passes.load() == 0) {
            usleep(1000);
        }
        thread.stopAndJoin();
        EXPECT_FALSE(thread.isRunning());
        thread.stopAndJoin();  // waits only once: no join error line
    });
    EXPECT_NE(out.find("[AST][ERR]Thread(ASTThread:twice) has been run already.\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("join:"), std::string::npos) << out;
    // Without the right to real-time scheduling the one start prints its
    // fallback warning (checked by RefusedRealTimeFallsBackToDefaultScheduling);
    // nothing else may warn.
    const std::string fallback = "[AST][WRN]Real-time scheduling refused for thread(ASTThread:twice), "
                                 "starting with default scheduling.\n";
    const size_t at = out.find(fallback);
    if (at != std::string::npos) {
        out.erase(at, fallback.size());
    }
    EXPECT_EQ(out.find("WRN"), std::string::npos) << out;
}

TEST(ASTThread, NeverStartedJoinsSilently)
{
    std::string out = captureStdout([] {
        CountingThread thread("idle", 50);
        // Both calls must return at once, since there is no thread to wait for.
        thread.join();
        thread.stopAndJoin();
    });
    EXPECT_EQ(out.find("join"), std::string::npos);
    EXPECT_EQ(out.find("DEAD LOCK"), std::string::npos);
}

// Calls join() from its own run(). The flag is set only after that call returns, so it proves that
// the join was refused and did not block.
class SelfJoiningThread : public ASTThread {
public:
    SelfJoiningThread() : ASTThread("self", 50) {}
    ~SelfJoiningThread() override { stopAndJoin(); }
    std::atomic<bool> joinedItself{false};

protected:
    void run() override
    {
        join();
        joinedItself = true;
    }
};

TEST(ASTThread, JoinFromTheThreadItselfIsRefused)
{
    std::string out = captureStdout([] {
        SelfJoiningThread thread;
        ASSERT_TRUE(thread.start());
        // Limits the wait to about 5 seconds, so a missing flag is reported by the check below.
        for (int i = 0; i < 5000 && !thread.joinedItself.load(); ++i) {
            usleep(1000);
        }
        EXPECT_TRUE(thread.joinedItself.load());
    });
    EXPECT_NE(out.find("[AST][ERR]Thread(ASTThread:self) DEAD LOCK.\n"), std::string::npos) << out;
}

TEST(ASTThread, RunsWithRoundRobinScheduling)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "real-time scheduling needs root here";
    }
    captureStdout([] {
        CountingThread thread("rr", 50);
        ASSERT_TRUE(thread.start());
        // The policy is stored by the new thread itself, so it may still be -1 just after start()
        // returns.
        while (thread.policy.load() < 0) {
            usleep(1000);
        }
        EXPECT_EQ(thread.policy.load(), SCHED_RR);
    });
}

// A user without the right to real-time scheduling still gets a running
// thread, with one warning naming it.
TEST(ASTThread, RefusedRealTimeFallsBackToDefaultScheduling)
{
    // Giving up root cannot be undone, so it happens in a child and the later tests keep their
    // rights.
    ChildResult child = runInChild([] {
        // Root would be granted real-time scheduling, so the child changes to an ordinary user
        // first; a user who is not root stays as is. Statuses 3, 4 and 5 tell which step failed.
        if (geteuid() == 0 && setuid(65534) != 0) {
            _exit(3);
        }
        CountingThread thread("ASTDecoder-ReaderThread", 50);
        if (!thread.start()) {
            _exit(4);
        }
        while (thread.policy.load() < 0) {
            usleep(1000);
        }
        if (thread.policy.load() != SCHED_OTHER) {
            _exit(5);
        }
        thread.stopAndJoin();
    });
    ASSERT_TRUE(child.exited);
    ASSERT_EQ(child.status, 0) << child.out;
    EXPECT_NE(child.out.find("[AST][WRN]Real-time scheduling refused for thread(ASTThread:ASTDecoder-ReaderThre), "
                             "starting with default scheduling.\n"),
              std::string::npos)
        << child.out;
    EXPECT_EQ(child.out.find("[AST][ERR]"), std::string::npos) << child.out;
}

TEST(ASTMutex, LockResults)
{
    captureStdout([] {
        ASTMutex mutex("m");
        EXPECT_EQ(mutex.getInitResult(), 0);
        EXPECT_STREQ(mutex.getName(), "ASTMutex:m");
        EXPECT_EQ(mutex.lock(), 0);
        // Results are negated errno values. tryLock() reports the held mutex as busy even to the
        // thread that holds it, instead of blocking.
        EXPECT_EQ(mutex.tryLock(), -EBUSY);
        EXPECT_EQ(mutex.unlock(), 0);
        EXPECT_EQ(mutex.tryLock(), 0);
        EXPECT_EQ(mutex.unlock(), 0);
        {
            // The guard holds the mutex to the end of this block; the tryLock() after it succeeds
            // only because the guard let go.
            ASTMutexGuard guard(&mutex);
            EXPECT_EQ(mutex.tryLock(), -EBUSY);
        }
        EXPECT_EQ(mutex.tryLock(), 0);
        EXPECT_EQ(mutex.unlock(), 0);
    });
}

}  // namespace
