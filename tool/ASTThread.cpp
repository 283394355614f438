/*
 * Runs a subclass's run on a POSIX thread and controls it through a flag, a handle and a mutex.
 * start sets running and creates the thread, whose entry point calls run; stop clears the flag and
 * join waits for the body to return. The mutex serialises start, stop and join, while isRunning
 * reads the atomic flag without it, so the body can still poll while another thread waits in join.
 */
#include "ASTThread.h"

#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
constexpr char kPrefix[] = "ASTThread:";
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
constexpr size_t kNameBytes = 22;  // copied behind the prefix; byte 31 then ends the text
constexpr int32_t kHighestPriority = -1;
}  // namespace

ASTThread::ASTThread(const char* given, int32_t threadPriority)
    : running(false), name{}, priority(threadPriority), thread(), joinable(false), lock(given)
{
    memcpy(name, kPrefix, kPrefixLength);
    // The prefix takes 10 of the 32 bytes, so at most 21 characters of the given name survive
    // before the terminator.
    strncpy(name + kPrefixLength, given != nullptr ? given : "Default", kNameBytes);
    name[sizeof(name) - 1] = '\0';
    printf("[AST][INF]Create thread(%s).\n", name);
    if (priority == kHighestPriority) {
        priority = sched_get_priority_max(SCHED_FIFO);
    }
}

ASTThread::~ASTThread()
{
    stopAndJoin();
}

void* ASTThread::entry(void* self)
{
    static_cast<ASTThread*>(self)->run();
    return nullptr;
}

int ASTThread::createThread(bool realTime)
{
    pthread_attr_t attr;
    int ret = pthread_attr_init(&attr);
    if (ret != 0) {
        return ret;
    }
    if (realTime) {
        sched_param param{};
        param.sched_priority = priority;
        // Without explicit scheduling the new thread inherits its creator's policy, and the policy
        // and priority set below are ignored.
        ret = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
        if (ret == 0)
            ret = pthread_attr_setschedpolicy(&attr, SCHED_RR);
        if (ret == 0)
            ret = pthread_attr_setschedparam(&attr, &param);
    }
    if (ret == 0) {
        ret = pthread_create(&thread, &attr, &ASTThread::entry, this);
    }
    pthread_attr_destroy(&attr);
    return ret;
}

bool ASTThread::start()
{
    ASTMutexGuard guard(&lock);
    if (running.load()) {
        printf("[AST][ERR]Thread(%s) has been run already.\n", name);
        return true;
    }
    // Set before the thread exists, or a body that tests isRunning at once could see false and
    // return.
    running.store(true);
    int ret = createThread(true);
    if (ret == EPERM) {
        // Real-time scheduling needs a privilege that ordinary users lack.
        printf("[AST][WRN]Real-time scheduling refused for thread(%s), starting with default scheduling.\n", name);
        ret = createThread(false);
    }
    if (ret != 0) {
        printf("[AST][ERR]Failed to start thread(%s).\n", name);
        running.store(false);
    } else {
        joinable = true;
    }
    return running.load();
}

void ASTThread::stop()
{
    ASTMutexGuard guard(&lock);
    running.store(false);
}

void ASTThread::join()
{
    ASTMutexGuard guard(&lock);
    if (!joinable) {
        return;
    }
    // A thread cannot wait for itself; joinable stays true so that another thread still can.
    if (pthread_equal(pthread_self(), thread)) {
        printf("[AST][ERR]Thread(%s) DEAD LOCK.\n", name);
        return;
    }
    int ret = pthread_join(thread, nullptr);
    joinable = false;
    if (ret != 0) {
        printf("[AST][INF]Thread(%s) join:%d.\n", name, ret);
    }
}

void ASTThread::stopAndJoin()
{
    // The flag is cleared first, because join alone would wait forever on a body that loops until
    // then.
    stop();
    join();
}
