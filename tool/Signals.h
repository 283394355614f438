// Signal handling: SIGUSR1 raises the stop flag; crashes, aborts, SIGINT,
// SIGTERM, SIGQUIT and SIGBUS end the process through a crash report.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>

// Set by SIGUSR1; read by the feed loop before every decoder write.
extern std::atomic<bool> stopRequested;
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is read in a signal handler");

using SignalHandler = void (*)(int signum, siginfo_t* info, void* context);

// Installs handler for the seven handled signals and unblocks them on the
// calling thread (a mask inherited through exec may hold them off); 0, or -1
// after perror at the first failure.
int32_t installSignalHandlers(SignalHandler handler);

// Makes standard output line-buffered, so that every complete line has left
// the process before a crash report (written with write(2)) can follow it.
// Works also after the stream was used.
void makeStdoutLineBuffered();

// The tool's handler.
void astSignalHandler(int signum, siginfo_t* info, void* context);

// Name of a SIGSEGV code: "SEGV_MAPERR", "SEGV_ACCERR" or "".
const char* segvCodeName(int code);
