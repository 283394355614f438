#include "Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

extern char** environ;

namespace {

constexpr long kPollNs = 10 * 1000 * 1000;  // 10 ms between looks at the child

double nowSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The high-water mark of the process's resident memory (VmHWM), 0 when
// unknown. Read while it runs: wait4's ru_maxrss would also count the memory
// of this process, whose address space the child shares until its exec; for
// the same reason nothing is read before the child has run its exec.
long peakRssKib(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(pid));
    std::error_code ec;
    static const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path exe = std::filesystem::read_symlink(path, ec);
    if (ec || exe == self) {
        return 0;
    }
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

}  // namespace

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& directory,
                         const std::string& stdoutPath, const std::string& stderrPath, double timeoutSeconds)
{
    outcome = SpawnResult();
    done = false;
    timeout = timeoutSeconds;
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.empty() ? "/dev/null" : stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    }
    // A process group of its own, so that a timeout ends what it started too;
    // default signal handling and no blocked signals, whatever the suite has.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    startSeconds = nowSeconds();
    int rc = 0;
    {
        // One start at a time, whichever thread asks.
        static std::mutex startLock;
        std::lock_guard<std::mutex> hold(startLock);
        rc = posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        outcome.error = argv[0] + ": " + std::strerror(rc);
        done = true;
        return false;
    }
    pid = child;
    outcome.started = true;
    return true;
}

bool ChildProcess::poll()
{
    if (done) {
        return true;
    }
    outcome.peakRssKib = std::max(outcome.peakRssKib, peakRssKib(pid));
    int status = 0;
    rusage usage{};
    const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
    if (ended == 0 || (ended < 0 && errno == EINTR)) {
        if (!outcome.timedOut && timeout > 0 && nowSeconds() - startSeconds > timeout) {
            outcome.timedOut = true;
            // What it was running, to tell a program that hangs from a start
            // that never reached its exec.
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
            std::ifstream in(path, std::ios::binary);
            std::string word;
            outcome.program.clear();
            // Up to eight words: an emulator's command line names the program it runs.
            for (int words = 0; words < 8 && std::getline(in, word, '\0'); ++words) {
                outcome.program += (outcome.program.empty() ? "" : " ") + word;
            }
            kill(-pid, SIGKILL);
        }
        return false;
    }
    done = true;
    outcome.wallSeconds = nowSeconds() - startSeconds;
    if (ended < 0) {
        outcome.error = std::string("wait4: ") + std::strerror(errno);
        return true;
    }
    if (outcome.timedOut) {
        kill(-pid, SIGKILL);  // what the program left running in its group
    }
    if (WIFEXITED(status)) {
        outcome.exited = true;
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.termSignal = WTERMSIG(status);
    }
    return true;
}

SpawnResult spawnAndWait(const std::vector<std::string>& argv, const std::string& directory,
                         const std::string& stdoutPath, const std::string& stderrPath, double timeoutSeconds)
{
    ChildProcess child;
    if (child.start(argv, directory, stdoutPath, stderrPath, timeoutSeconds)) {
        while (!child.poll()) {
            timespec pause{0, kPollNs};
            nanosleep(&pause, nullptr);
        }
    }
    return child.result();
}

bool captureOutput(const std::vector<std::string>& argv, std::string* out, std::string* error)
{
    const std::string tmp = std::filesystem::temp_directory_path().string();
    std::string outName = tmp + "/vantrel-suite-out-XXXXXX";
    std::string errName = tmp + "/vantrel-suite-err-XXXXXX";
    char* path = &outName[0];
    char* errPath = &errName[0];
    const int fd = mkstemp(path);
    if (fd < 0) {
        *error = std::string("mkstemp: ") + std::strerror(errno);
        return false;
    }
    close(fd);
    const int errFd = mkstemp(errPath);
    if (errFd >= 0) {
        close(errFd);
    }
    const SpawnResult run = spawnAndWait(argv, "", path, errFd >= 0 ? errPath : "", 0);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    *out = text.str();
    std::ifstream errIn(errPath, std::ios::binary);
    std::ostringstream errText;
    errText << errIn.rdbuf();
    std::remove(path);
    if (errFd >= 0) {
        std::remove(errPath);
    }
    if (!run.started) {
        *error = run.error;
        return false;
    }
    if (!run.exited || run.exitStatus != 0) {
        std::string message = errText.str();
        while (!message.empty() && message.back() == '\n') {
            message.pop_back();
        }
        *error = argv[0] + " failed" + (message.empty() ? "" : ": " + message.substr(0, message.find('\n')));
        return false;
    }
    return true;
}
