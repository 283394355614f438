// The suite's results as a text table with totals, JUnit XML, JSON and one
// self-contained HTML page.
#pragma once

#include <string>
#include <vector>

#include "Runner.h"

struct RunSummary {
    std::string manifest;
    int jobs = 1;
    double wallSeconds = 0.0;
    size_t passed = 0;
    size_t failed = 0;
    size_t notRun = 0;
    // The page's and the JUnit file's header: when and where it ran, which
    // vantrel (its path and the SHA-256 of the program), the command line.
    std::string started;  // "YYYY-MM-DD HH:MM:SS UTC"
    std::string host;
    std::string vantrel;
    std::string vantrelSha256;
    std::string commandLine;
    int endedBySignal = 0;
};

// Fills the header fields from this process: the time now, the host name,
// the program's digest.
void describeRun(RunSummary* summary, const std::string& vantrel, const std::string& commandLine);

RunSummary summarize(const std::vector<EntryResult>& results, const std::string& manifest, int jobs,
                     double wallSeconds);

std::string textTable(const std::vector<EntryResult>& results, const RunSummary& summary);
std::string junitXml(const std::vector<EntryResult>& results, const RunSummary& summary);
std::string resultsJson(const std::vector<EntryResult>& results, const RunSummary& summary);
std::string htmlReport(const std::vector<EntryResult>& results, const RunSummary& summary);

// The cells of one table row: entry, codec, verdict, RMS, max diff,
// real-time factor, peak RSS, result.
std::vector<std::string> tableCells(const EntryResult& result);
