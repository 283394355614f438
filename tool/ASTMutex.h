// A named, non-recursive POSIX mutex and its scoped guard.
#pragma once

#include <pthread.h>

#include <cstdint>

class ASTMutex {
public:
    explicit ASTMutex(const char* name);
    ~ASTMutex();

    // 0, or the negated error number.
    int32_t lock();
    // The POSIX result unchanged.
    int32_t unlock();
    // 0, or the negated error number.
    int32_t tryLock();

    const char* getName() const { return name; }
    // Result of the mutex initialisation.
    int32_t getInitResult() const { return initResult; }

private:
    ASTMutex(const ASTMutex&) = delete;
    ASTMutex& operator=(const ASTMutex&) = delete;

    char name[32];
    pthread_mutex_t mutex;
    int32_t initResult;
};

class ASTMutexGuard {
public:
    explicit ASTMutexGuard(ASTMutex* mutex) : held(mutex) { held->lock(); }
    ~ASTMutexGuard() { held->unlock(); }

private:
    ASTMutexGuard(const ASTMutexGuard&) = delete;
    ASTMutexGuard& operator=(const ASTMutexGuard&) = delete;

    ASTMutex* held;
};
