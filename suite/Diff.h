// vantrel-suite diff: what changed between two runs' JSON results, entry by
// entry: verdicts that got worse or better, a PSNR that fell by more than a
// threshold, entries new or gone, failures fixed.
#pragma once

#include <string>
#include <vector>

struct DiffOptions {
    std::string oldPath;
    std::string newPath;
    double thresholdDb = 1.0;  // a fall of PSNR beyond this is a regression
    std::string junit;
    std::string html;
};

struct DiffRow {
    std::string name;
    // "regressed", "fixed", "improved", "new", "gone" or "same".
    std::string change;
    std::string oldVerdict;  // "-" when absent
    std::string newVerdict;
    std::string detail;  // why, in words
};

// The rows of every entry of either run, in the new run's order, then the
// gone ones; false with error when a file is not a run's results.
bool diffResults(const std::string& oldJson, const std::string& newJson, double thresholdDb, std::vector<DiffRow>* rows,
                 std::string* error);

// Prints the table, writes the reports; 0 nothing regressed, 1 something
// did, 2 unusable input.
int runDiff(const DiffOptions& options);
