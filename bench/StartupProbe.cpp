// Start-up probe for vantrel (or any program that logs lines to standard output).
//
//   startup-probe first-line RUNS PROGRAM [ARG]...
//     Spawns the program RUNS times with standard output on a pipe and prints,
//     in milliseconds, the median, the 90th percentile, the minimum and the
//     maximum of the time from just before the spawn to the first complete
//     line. Each run is killed once its first line has arrived.
//
//   startup-probe line TEXT RUNS PROGRAM [ARG]...
//     The same, to the first line that contains TEXT.
//
//   startup-probe signal-window DELAY_US RUNS PROGRAM [ARG]...
//     Spawns the program RUNS times and sends it SIGUSR1 DELAY_US microseconds
//     after the spawn returned (spinning on the clock, no sleep). Prints how
//     many runs the signal killed (default action: the handlers did not exist
//     yet) and how many handled it (the program logged the SIGUSR1 line).
//     A run that handled the signal is killed once that line arrived.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char kSigusr1Line[] = "Signal SIGUSR1 received";

double nowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

struct Child {
    pid_t pid = -1;
    int out = -1;  // reading end of the child's standard output
};

// Standard output on a pipe, standard error to /dev/null, standard input closed.
bool spawnChild(char** argv, Child& child)
{
    int fds[2];
    if (pipe(fds) != 0) {
        perror("pipe");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int err = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (err != 0) {
        std::fprintf(stderr, "startup-probe: cannot start %s: %s\n", argv[0], std::strerror(err));
        close(fds[0]);
        return false;
    }
    child.out = fds[0];
    return true;
}

// Reads until a complete line holds text (any complete line when text is
// empty). False at the end of the output without one.
bool readUntil(int fd, const char* text, std::string& seen)
{
    char buffer[4096];
    size_t lineStart = 0;
    for (;;) {
        for (size_t end = seen.find('\n', lineStart); end != std::string::npos; end = seen.find('\n', lineStart)) {
            if (seen.substr(lineStart, end - lineStart).find(text) != std::string::npos) {
                return true;
            }
            lineStart = end + 1;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        seen.append(buffer, static_cast<size_t>(n));
    }
}

int reap(Child& child)
{
    close(child.out);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const size_t index = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Time to the first line that holds text; any line when text is empty.
int timeToLine(const char* text, int runs, char** argv)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        Child child;
        const double start = nowUs();
        if (!spawnChild(argv, child)) {
            return 1;
        }
        std::string seen;
        const bool got = readUntil(child.out, text, seen);
        const double end = nowUs();
        kill(child.pid, SIGKILL);
        reap(child);
        if (!got) {
            std::fprintf(stderr, "startup-probe: %s wrote no such line\n", argv[0]);
            return 1;
        }
        ms.push_back((end - start) / 1000.0);
    }
    std::printf("runs %d  median %.2f ms  p90 %.2f ms  min %.2f ms  max %.2f ms\n", runs, percentile(ms, 0.5),
                percentile(ms, 0.9), percentile(ms, 0.0), percentile(ms, 1.0));
    return 0;
}

int signalWindow(double delayUs, int runs, char** argv)
{
    int killed = 0;
    int handled = 0;
    int other = 0;
    for (int i = 0; i < runs; ++i) {
        Child child;
        if (!spawnChild(argv, child)) {
            return 1;
        }
        const double due = nowUs() + delayUs;
        while (nowUs() < due) {
        }
        kill(child.pid, SIGUSR1);
        std::string seen;
        if (readUntil(child.out, kSigusr1Line, seen)) {
            ++handled;
            kill(child.pid, SIGKILL);
            reap(child);
            continue;
        }
        const int status = reap(child);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) {
            ++killed;
        } else {
            ++other;
        }
    }
    std::printf("delay %.0f us  runs %d  killed by SIGUSR1 %d  handled %d  other %d\n", delayUs, runs, killed, handled,
                other);
    return 0;
}

int usage()
{
    std::fprintf(stderr, "usage: startup-probe first-line RUNS PROGRAM [ARG]...\n"
                         "       startup-probe line TEXT RUNS PROGRAM [ARG]...\n"
                         "       startup-probe signal-window DELAY_US RUNS PROGRAM [ARG]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    if (argc >= 4 && std::strcmp(argv[1], "first-line") == 0) {
        const int runs = std::atoi(argv[2]);
        return runs > 0 ? timeToLine("", runs, argv + 3) : usage();
    }
    if (argc >= 5 && std::strcmp(argv[1], "line") == 0) {
        const int runs = std::atoi(argv[3]);
        return runs > 0 ? timeToLine(argv[2], runs, argv + 4) : usage();
    }
    if (argc >= 5 && std::strcmp(argv[1], "signal-window") == 0) {
        const double delay = std::atof(argv[2]);
        const int runs = std::atoi(argv[3]);
        return runs > 0 && delay >= 0 ? signalWindow(delay, runs, argv + 4) : usage();
    }
    return usage();
}
