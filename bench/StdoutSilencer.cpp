/*
 * Points standard output at /dev/null for an object's lifetime, flushing before each switch so
 * buffered text reaches the destination current when printed.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "ReaderDrain.h"

StdoutSilencer::StdoutSilencer() : saved(-1)
{
    fflush(stdout);
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        saved = dup(STDOUT_FILENO);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
}

StdoutSilencer::~StdoutSilencer()
{
    fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
}
