// An abstract named thread with a real-time priority and a start / stop /
// join life cycle. The body (run) loops while isRunning() is true.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "ASTMutex.h"

class ASTThread {
public:
    // A priority of -1 stands for the highest SCHED_FIFO priority.
    ASTThread(const char* name, int32_t priority);
    virtual ~ASTThread();

    // True when the thread runs (also when it was already running).
    bool start();
    // Asks the body to end; does not wait.
    void stop();
    // Waits for the thread to end, at most once.
    void join();
    void stopAndJoin();

    bool isRunning() const { return running.load(); }
    const char* getName() const { return name; }
    int32_t getPriority() const { return priority; }

protected:
    virtual void run() = 0;

    std::atomic<bool> running;

private:
    ASTThread(const ASTThread&) = delete;
    ASTThread& operator=(const ASTThread&) = delete;

    static void* entry(void* self);
    int createThread(bool realTime);

    char name[32];
    int32_t priority;
    pthread_t thread;
    bool joinable;  // started and not yet waited for
    ASTMutex lock;
};
