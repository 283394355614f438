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

// Makes this process the reaper of its descendants' orphans, so that what a
// run detached (a double fork, setsid) stays findable and is reaped here.
void becomeSubreaper();

// Ends every process that carries the run's mark (the variable that start
// puts in its environment and that its descendants inherit, whatever group
// or session they moved to), and reaps those re-parented to this process.
void endMarkedProcesses(const std::string& mark);

// Reaps orphans re-parented to this process that no ChildProcess watches.
void reapOrphans();

// One running program, watched by polling (so that one thread can watch many).
// When it ends, its process group and everything that carries its mark are
// ended too.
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
    // Ends it at once with what it started (poll then reports it ended).
    void kill();

private:
    void endDescendants();
    std::string mark;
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
