/*
 * Wraps a pthread mutex under a prefixed, shortened name that is printed on creation. Locking
 * failures come back as negative errno values.
 */
#include "ASTMutex.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr char kPrefix[] = "ASTMutex:";
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
constexpr size_t kNameBytes = 23;  // copied behind the prefix; byte 31 then ends the text
}  // namespace

ASTMutex::ASTMutex(const char* given) : name{}, mutex{}
{
    memcpy(name, kPrefix, kPrefixLength);
    strncpy(name + kPrefixLength, given != nullptr ? given : "Default", kNameBytes);
    // strncpy writes no terminator when the given name has 23 or more characters, so the last byte
    // is set here.
    name[sizeof(name) - 1] = '\0';
    printf("[AST][INF]Create mutex(%s).\n", name);
    initResult = pthread_mutex_init(&mutex, nullptr);
}

ASTMutex::~ASTMutex()
{
    pthread_mutex_destroy(&mutex);
}

int32_t ASTMutex::lock()
{
    return -pthread_mutex_lock(&mutex);
}

int32_t ASTMutex::unlock()
{
    return pthread_mutex_unlock(&mutex);
}

int32_t ASTMutex::tryLock()
{
    return -pthread_mutex_trylock(&mutex);
}
