// Test helpers: standard output of a piece of code, in this process or in a
// forked child (for code that ends the process).
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

// Everything fn prints on standard output.
inline std::string captureStdout(const std::function<void()>& fn)
{
    fflush(stdout);
    char path[] = "/tmp/vantrel-capture-XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    fn();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    unlink(path);
    return text;
}

struct ChildResult {
    bool exited = false;
    int status = -1;     // exit status when exited
    int termSignal = 0;  // else the signal that ended it
    std::string out;     // standard output
};

// Runs fn in a forked child whose standard output goes to a pipe; the child
// exits with 0 when fn returns.
inline ChildResult runInChild(const std::function<void()>& fn)
{
    fflush(stdout);
    int fds[2];
    ChildResult result;
    if (pipe(fds) != 0) {
        return result;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDERR_FILENO);
        fn();
        fflush(stdout);
        _exit(0);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) {
        result.out.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.termSignal = WTERMSIG(status);
    }
    return result;
}
