// Runs a program with its standard output and error captured, optionally
// sending it a signal once a given text appears on its standard output.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct RunOptions {
    std::vector<std::string> environment;  // extra NAME=VALUE entries
    std::string signalAfter;               // text on standard output that triggers the signal
    int signalNumber = 0;
    int signalDelayMs = 0;  // wait this long after the text before signalling
    // Or: signal once this file holds at least signalAtBytes (checked every millisecond).
    std::string signalWhenFile;
    long long signalAtBytes = 0;
    int timeoutSeconds = 60;
    bool stderrTerminal = false;  // standard error is a pseudo-terminal, not a pipe
    bool stdoutTerminal = false;  // with stderrTerminal: standard output goes to that terminal too (into err)
    // Close the reading end of standard output once this text appeared there,
    // as `| head -1` does (what comes after it is not captured).
    std::string closeStdoutAfter;
    // Send signalNumber as soon as the child exists, before it has run any of
    // the program's code.
    bool signalAtStart = false;
    // Signals blocked in the child when it starts the program (a blocked mask
    // survives exec, as from a parent that holds them off).
    std::vector<int> blockedSignals;
    long long addressSpaceLimit = 0;  // RLIMIT_AS of the child in bytes; 0: the test's own
    // Right before the signal is sent, fill the standard output pipe and stop
    // reading it until the child has ended, as a reader that got stuck (a
    // pager, a log collector) leaves it: the child's next write there blocks.
    bool stallStdoutBeforeSignal = false;
    // Send signalNumber once more this long after the first (0: once).
    int repeatSignalAfterMs = 0;
    // Files the child has open read-only when it starts the program: on
    // standard input (empty: the test's own), and on the given descriptors
    // (as `3<file` in a shell).
    std::string stdinFile;
    std::vector<std::pair<int, std::string>> openFiles;
    // Fill the standard output pipe before the child starts and read it only
    // once the child has ended: its first write there blocks.
    bool stdoutFullFromStart = false;
    // Send signalNumber this long after the child started (0: not by time).
    int signalAfterMs = 0;
};

struct RunResult {
    bool exited = false;  // ended through exit (exitStatus valid)
    int exitStatus = -1;
    int termSignal = 0;  // killed by this signal
    bool timedOut = false;
    bool signalSent = false;
    std::string out;
    std::string err;
};

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = RunOptions());

// Lines of text, without their newlines.
std::vector<std::string> splitLines(const std::string& text);

// Index of the first line at or after from that equals line, or -1.
int findLine(const std::vector<std::string>& lines, const std::string& line, int from = 0);

std::string readFileBytes(const std::string& path, bool* ok = nullptr);
bool writeFileBytes(const std::string& path, const std::string& bytes);
