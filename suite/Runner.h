// Runs vantrel on every entry of a manifest, N at a time, each in a scratch
// folder of its own, and judges each decode against its reference.
#pragma once

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "Compare.h"
#include "Manifest.h"

struct EntryResult {
    std::string name;
    std::string codec;
    bool passed = false;
    // "bit-exact", "full-accuracy", "limited-accuracy", "differs", or for
    // runs that were not compared: "exit N", "timeout", "no PCM", "error".
    std::string verdict;
    std::vector<std::string> failures;  // why it failed, one line each
    std::string criterion;
    int exitStatus = -1;  // -1: ended by a signal or a timeout
    int expectedExit = 0;
    bool compared = false;  // the figures below hold
    bool digestOnly = false;
    bool lossy = false;  // judged against a PCM reference rather than a digest
    CompareResult comparison;
    double wallSeconds = 0.0;
    double audioSeconds = 0.0;
    long peakRssKib = 0;
    std::string kept;  // where its output and log were kept
    bool ran = true;   // false: not run (the suite was ended before it finished)
    // To act on a failure: the command line that reproduces the run, the
    // tool's own reason (its summary's "failed: ..."), the end of its
    // standard error.
    std::string commandLine;
    std::string toolReason;
    std::string stderrTail;
};

struct RunnerOptions {
    std::string vantrel;  // the program
    int jobs = 1;
    std::string keepDir;           // failed entries' scratch folders are copied here
    double timeoutOverride = 0.0;  // > 0: replaces every entry's timeout
    bool progress = false;         // a progress line on standard error
    // Set (to the signal's number) when the suite is to end: running entries
    // are ended and they and those not started are marked not run.
    const std::atomic<int>* stop = nullptr;
};

// A folder name for an entry's kept output: only letters, digits, '-', '_'
// and '.', no leading '.', at most 80 bytes, and unique among used (to
// which it is added).
std::string keptFolderName(const std::string& name, size_t index, std::set<std::string>* used);

// argv as one line a POSIX shell runs as it is.
std::string shellCommand(const std::vector<std::string>& argv);

std::vector<EntryResult> runManifest(const Manifest& manifest, const RunnerOptions& options, double* wallSeconds);
