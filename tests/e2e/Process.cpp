/*
 * Starts a program as a child process, collects what it writes and how it ended, and offers small
 * helpers for searching that output and for reading and writing files. A run prepares the streams,
 * forks, execs, and then stays in one poll loop that handles output, deadline and signals
 * together. The loop ends when both captured streams are closed, and only then is the child's
 * status collected. A setup failure comes back as text in err, with exited false and exitStatus
 * -1.
 */
#include "Process.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Monotonic time, so that setting the system clock cannot move a deadline. For example, 2 s and
// 345678901 ns give 2345.
long long nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options)
{
    RunResult result;
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0) {
        result.err = "pipe failed";
        return result;
    }
    if (options.stderrTerminal) {
        // errPipe[0] is the terminal's master side, errPipe[1] its slave.
        if (openpty(&errPipe[0], &errPipe[1], nullptr, nullptr, nullptr) != 0) {
            result.err = "openpty failed";
            return result;
        }
    } else if (pipe(errPipe) != 0) {
        result.err = "pipe failed";
        return result;
    }
    if (options.stdoutFullFromStart) {
        // The write end is this process's alone until the fork, so its flag
        // may be changed for the filling.
        fcntl(outPipe[1], F_SETFL, O_NONBLOCK);
        const std::string filler = std::string(4095, '#') + "\n";
        while (write(outPipe[1], filler.data(), filler.size()) > 0) {
        }
        while (write(outPipe[1], "\n", 1) > 0) {
        }
        // The child inherits this same open file description: with O_NONBLOCK left on, its writes
        // to the full pipe would fail with EAGAIN instead of blocking.
        fcntl(outPipe[1], F_SETFL, 0);
    }
    // Blocked here, before fork, so that the child never runs without them
    // blocked; this thread's mask is restored right after.
    sigset_t blocked;
    sigset_t savedMask;
    sigemptyset(&blocked);
    for (int signum : options.blockedSignals) {
        sigaddset(&blocked, signum);
    }
    pthread_sigmask(SIG_BLOCK, &blocked, &savedMask);
    pid_t pid = fork();
    if (pid != 0) {
        pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
    }
    if (pid < 0) {
        result.err = "fork failed";
        return result;
    }
    if (pid == 0) {
        if (options.addressSpaceLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(options.addressSpaceLimit),
                               static_cast<rlim_t>(options.addressSpaceLimit)};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(126);
            }
        }
        // When both terminal flags are set, nobody keeps the pipe's write end, so the parent sees
        // end of file on it at once and all output lands in err. Without stderrTerminal,
        // stdoutTerminal has no effect.
        dup2(options.stderrTerminal && options.stdoutTerminal ? errPipe[1] : outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        // A read end left open in the child would keep the pipe alive after the parent closes its
        // own, and no SIGPIPE would come.
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        std::vector<std::pair<int, std::string>> files = options.openFiles;
        if (!options.stdinFile.empty()) {
            // Added last, so it wins over an openFiles entry for descriptor 0.
            files.emplace_back(STDIN_FILENO, options.stdinFile);
        }
        for (const auto& file : files) {
            const int fd = open(file.second.c_str(), O_RDONLY);
            if (fd < 0) {
                _exit(126);
            }
            if (fd != file.first) {
                dup2(fd, file.first);
                close(fd);
            }
        }
        // As a shell starts it: a closed pipe raises SIGPIPE whatever this process ignores.
        signal(SIGPIPE, SIG_DFL);
        for (const std::string& entry : options.environment) {
            // putenv keeps the pointer it is given, hence a copy that is never freed; exec
            // replaces the memory anyway.
            putenv(strdup(entry.c_str()));
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit, unlike exit, does not flush stdio buffers copied from the parent, which would
        // write their contents twice.
        _exit(127);
    }
    if (options.signalAtStart) {
        kill(pid, options.signalNumber);
        // Also keeps the loop below from sending the first signal again by time, text or file
        // size.
        result.signalSent = true;
    }
    // A copy of the write end of standard output, to fill the pipe with.
    int outFiller = options.stallStdoutBeforeSignal ? dup(outPipe[1]) : -1;
    // While the parent holds a write end, reading never reaches end of file and the loop would not
    // finish.
    close(outPipe[1]);
    close(errPipe[1]);
    bool stalled = options.stdoutFullFromStart;
    long long repeatAt = -1;
    auto sendSignal = [&] {
        if (outFiller >= 0) {
            // Opened anew, the pipe's write end is non-blocking for this
            // process only: the child's own writes still block.
            const int fill = open(("/proc/self/fd/" + std::to_string(outFiller)).c_str(), O_WRONLY | O_NONBLOCK);
            const std::string filler = std::string(4095, '#') + "\n";
            while (fill >= 0 && write(fill, filler.data(), filler.size()) > 0) {
            }
            // A write of up to a page is all or nothing: the last bytes one by one.
            while (fill >= 0 && write(fill, "\n", 1) > 0) {
            }
            if (fill >= 0) {
                close(fill);
            }
            close(outFiller);
            outFiller = -1;
            stalled = true;
        }
        kill(pid, options.signalNumber);
        result.signalSent = true;
        if (options.repeatSignalAfterMs > 0) {
            repeatAt = nowMs() + options.repeatSignalAfterMs;
        }
    };

    // The long long factor keeps the product from overflowing int. On expiry the child is killed
    // once, and the loop goes on to drain what is left.
    const long long deadline = nowMs() + options.timeoutSeconds * 1000LL;
    long long signalAt = options.signalAfterMs > 0 ? nowMs() + options.signalAfterMs : -1;
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
        long long now = nowMs();
        if (now >= deadline && !result.timedOut) {
            result.timedOut = true;
            kill(pid, SIGKILL);
        }
        if (signalAt >= 0 && now >= signalAt && !result.signalSent) {
            sendSignal();
        }
        if (!options.signalWhenFile.empty() && !result.signalSent) {
            struct stat st {};
            // With signalAtBytes at 0, the file's mere existence is enough.
            if (stat(options.signalWhenFile.c_str(), &st) == 0 && st.st_size >= options.signalAtBytes) {
                sendSignal();
            }
        }
        if (repeatAt >= 0 && now >= repeatAt) {
            kill(pid, options.signalNumber);
            repeatAt = -1;
        }
        // Standard output is read again once the child has ended (and gets
        // its end of file without the filler's copy).
        stalled = stalled && errOpen;
        if (!errOpen && outFiller >= 0) {
            close(outFiller);
            outFiller = -1;
        }
        if (stalled) {
            // poll skips negative descriptors and reports no events for them, so the read loop
            // below passes over standard output too.
            fds[0].fd = -1;
        }
        // The wait bounds how late a timed signal or the deadline is noticed: about 50 ms, or 1 ms
        // while a file's size is watched.
        int wait = options.signalWhenFile.empty() ? 50 : 1;
        int ready = poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // POLLHUP alone must lead to a read as well, since that is how end of file is found.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = read(fds[i].fd, buffer, sizeof(buffer));
                // A terminal's master side reports the closed slave as an error (EIO) on Linux,
                // not as 0, so both count as the end of the stream.
                if (n <= 0) {
                    close(fds[i].fd);
                    (i == 0 ? outOpen : errOpen) = false;
                    fds[i].fd = -1;
                } else {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                }
            }
        }
        if (!outOpen)
            outPipe[0] = -1;
        if (!errOpen)
            errPipe[0] = -1;
        // The whole output is searched each time, so a text split across two reads is still found.
        if (outOpen && !options.closeStdoutAfter.empty() &&
            result.out.find(options.closeStdoutAfter) != std::string::npos) {
            close(outPipe[0]);
            outPipe[0] = -1;
            outOpen = false;
        }
        // Only the first match sets the time: text seen at 1000 with a delay of 200 gives 1200,
        // and the signal goes out in the first pass from then on. A signalAfterMs above 0 has
        // already set signalAt, so the text is then ignored.
        if (signalAt < 0 && !options.signalAfter.empty() && result.out.find(options.signalAfter) != std::string::npos) {
            signalAt = nowMs() + options.signalDelayMs;
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.termSignal = WTERMSIG(status);
    }
    return result;
}

// "a\n\nb\n" gives "a", "" and "b": empty lines are kept, but the final newline adds none. Empty
// text gives no lines.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// Compares whole lines, not parts of them. A negative from counts as 0, and one past the end gives
// -1; pass the last result plus 1 to find the next match.
int findLine(const std::vector<std::string>& lines, const std::string& line, int from)
{
    for (size_t i = static_cast<size_t>(from < 0 ? 0 : from); i < lines.size(); ++i) {
        if (lines[i] == line) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// ok tells whether the file could be opened, which separates a missing file from an empty one:
// both return an empty string.
std::string readFileBytes(const std::string& path, bool* ok)
{
    std::ifstream in(path, std::ios::binary);
    if (ok != nullptr) {
        *ok = static_cast<bool>(in);
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Replaces any earlier content. If the file cannot be opened, the stream is already in a failed
// state, write does nothing and the result is false.
bool writeFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
