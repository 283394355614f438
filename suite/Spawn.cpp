#include "Spawn.h"

#include <fcntl.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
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

// The variable whose value marks a run's processes.
const char kMarkVariable[] = "VANTREL_SUITE_RUN";

// The children that ChildProcess objects watch: reapOrphans leaves them alone.
std::mutex watchedLock;
std::set<pid_t> watched;

// The parent process of pid, or -1.
pid_t parentOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::ifstream in(path);
    std::string stat;
    std::getline(in, stat);
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const size_t close = stat.rfind(')');
    int parent = -1;
    char state = 0;
    if (close == std::string::npos || std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) {
        return -1;
    }
    return parent;
}

// Every process id in /proc but this process's own.
std::vector<pid_t> processes()
{
    std::vector<pid_t> pids;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) {
        return pids;
    }
    const pid_t self = getpid();
    while (const dirent* item = readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(item->d_name, &end, 10);
        if (*end == '\0' && pid > 0 && pid != self) {
            pids.push_back(static_cast<pid_t>(pid));
        }
    }
    closedir(dir);
    return pids;
}

bool carriesMark(pid_t pid, const std::string& entry)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
    std::ifstream in(path, std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0')) {
        if (variable == entry) {
            return true;
        }
    }
    return false;
}

}  // namespace

void becomeSubreaper()
{
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

void endMarkedProcesses(const std::string& mark)
{
    const std::string entry = std::string(kMarkVariable) + "=" + mark;
    const pid_t self = getpid();
    // Again until none is left: one may fork while the others are ended.
    constexpr int kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<pid_t> found;
        for (pid_t pid : processes()) {
            if (carriesMark(pid, entry)) {
                ::kill(pid, SIGKILL);
                found.push_back(pid);
            }
        }
        for (pid_t pid : found) {
            if (parentOf(pid) == self) {
                waitpid(pid, nullptr, 0);
            }
        }
        if (found.empty()) {
            return;
        }
    }
}

void reapOrphans()
{
    const pid_t self = getpid();
    for (pid_t pid : processes()) {
        if (parentOf(pid) != self) {
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(watchedLock);
            if (watched.count(pid) != 0) {
                continue;
            }
        }
        waitpid(pid, nullptr, WNOHANG);
    }
}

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
    // The environment, with the mark that every process of this run inherits.
    static std::atomic<unsigned long> runs{0};
    mark = std::to_string(getpid()) + "." + std::to_string(++runs);
    const std::string markEntry = std::string(kMarkVariable) + "=" + mark;
    std::vector<char*> environment;
    for (char** item = environ; *item != nullptr; ++item) {
        if (std::strncmp(*item, kMarkVariable, sizeof kMarkVariable - 1) != 0 ||
            (*item)[sizeof kMarkVariable - 1] != '=') {
            environment.push_back(*item);
        }
    }
    environment.push_back(const_cast<char*>(markEntry.c_str()));
    environment.push_back(nullptr);
    pid_t child = 0;
    startSeconds = nowSeconds();
    int rc = 0;
    {
        // One start at a time, whichever thread asks.
        static std::mutex startLock;
        std::lock_guard<std::mutex> hold(startLock);
        rc = posix_spawnp(&child, args[0], &actions, &attributes, args.data(), environment.data());
        if (rc == 0) {
            std::lock_guard<std::mutex> watch(watchedLock);
            watched.insert(child);
        }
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

void ChildProcess::endDescendants()
{
    // The group first (the program's own children), then whatever moved out
    // of it; the program itself is reaped by poll.
    ::kill(-pid, SIGKILL);
    endMarkedProcesses(mark);
}

void ChildProcess::kill()
{
    if (!done && pid > 0) {
        ::kill(pid, SIGKILL);
        endDescendants();
    }
}

bool ChildProcess::poll()
{
    if (done) {
        return true;
    }
    outcome.peakRssKib = std::max(outcome.peakRssKib, peakRssKib(pid));
    // Seen ended but not yet reaped, so that its group id still names its
    // group while what is left of it is ended.
    siginfo_t info{};
    const int seen = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (seen == 0 && info.si_pid == 0) {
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
            ::kill(pid, SIGKILL);
        }
        return false;
    }
    if (seen < 0 && errno == EINTR) {
        return false;
    }
    outcome.wallSeconds = nowSeconds() - startSeconds;
    endDescendants();
    int status = 0;
    rusage usage{};
    pid_t ended = -1;
    do {
        ended = wait4(pid, &status, 0, &usage);
    } while (ended < 0 && errno == EINTR);
    done = true;
    {
        std::lock_guard<std::mutex> hold(watchedLock);
        watched.erase(pid);
    }
    if (ended < 0) {
        outcome.error = std::string("wait4: ") + std::strerror(errno);
        return true;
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
