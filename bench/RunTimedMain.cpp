// Runs a command and writes its CPU time (user + system, from wait4's
// rusage, microsecond resolution), wall time and peak RSS to a file, for the
// comparison script. The command's own output goes where it would.
// Usage: run-timed STATS CMD [ARG]...
// STATS gets one line: "cpu_s user_s sys_s wall_s maxrss_kib status".
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <time.h>

#include <cstdio>

extern char** environ;

namespace {

double seconds(const timeval& tv)
{
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double monotonic()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: run-timed STATS CMD [ARG]...\n");
        return 2;
    }
    const double start = monotonic();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        fprintf(stderr, "run-timed: cannot run %s\n", argv[2]);
        return 127;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return 127;
    }
    const double wall = monotonic() - start;
    const double user = seconds(usage.ru_utime);
    const double sys = seconds(usage.ru_stime);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE* stats = fopen(argv[1], "w");
    if (stats == nullptr) {
        fprintf(stderr, "run-timed: cannot write %s\n", argv[1]);
        return 127;
    }
    fprintf(stats, "%.6f %.6f %.6f %.6f %ld %d\n", user + sys, user, sys, wall, usage.ru_maxrss, code);
    fclose(stats);
    return code;
}
