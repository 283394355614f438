// Runs a program in a folder of its own with its output sent to files, ends
// it (and whatever it started) after a timeout, and measures its wall time
// and peak resident memory. Safe to call from several threads at once.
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
    std::string error;  // why it did not start
};

// stdoutPath and stderrPath are created or truncated ("" sends that stream to
// /dev/null); timeoutSeconds <= 0 waits for ever. The program is looked up on
// PATH when it has no slash.
SpawnResult spawnAndWait(const std::vector<std::string>& argv, const std::string& directory,
                         const std::string& stdoutPath, const std::string& stderrPath, double timeoutSeconds);

// Runs a program and returns its standard output; false when it could not
// run or did not exit with 0.
bool captureOutput(const std::vector<std::string>& argv, std::string* out, std::string* error);
