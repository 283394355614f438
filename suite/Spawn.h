// Runs a program in a folder of its own with its output sent to files, ends
// it (and whatever it started) after a timeout, and measures its wall time
// and peak resident memory.
#pragma once

#include <string>
#include <vector>

struct SpawnResult {
    bool started = false;
    bool exited = false;  // ended through exit: exitStatus holds its status
    int exitStatus = -1;
    int termSignal = 0;
    bool timedOut = false;
    double wallSeconds = 0.0;
    long peakRssKib = 0;
    std::string program;  // timed out: the start of its command line then
    std::string error;    // why it did not start
};

// One running program, watched by polling (so that one thread can watch many).
class ChildProcess {
public:
    // stdoutPath and stderrPath are created or truncated ("" sends that stream
    // to /dev/null); timeoutSeconds <= 0 waits for ever. The program is looked
    // up on PATH when it has no slash. False when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::string& directory, const std::string& stdoutPath,
               const std::string& stderrPath, double timeoutSeconds);
    // Takes a memory reading, ends the program when its time is up, and
    // returns true once it has ended (then result() is final).
    bool poll();
    const SpawnResult& result() const { return outcome; }

private:
    SpawnResult outcome;
    int pid = -1;
    double startSeconds = 0.0;
    double timeout = 0.0;
    bool done = false;
};

// The same, waited for: stdoutPath and stderrPath are created or truncated ("" sends that stream to
// /dev/null); timeoutSeconds <= 0 waits for ever. The program is looked up on
// PATH when it has no slash.
SpawnResult spawnAndWait(const std::vector<std::string>& argv, const std::string& directory,
                         const std::string& stdoutPath, const std::string& stderrPath, double timeoutSeconds);

// Runs a program and returns its standard output; false when it could not
// run or did not exit with 0.
bool captureOutput(const std::vector<std::string>& argv, std::string* out, std::string* error);
