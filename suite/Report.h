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
};

RunSummary summarize(const std::vector<EntryResult>& results, const std::string& manifest, int jobs,
                     double wallSeconds);

std::string textTable(const std::vector<EntryResult>& results, const RunSummary& summary);
std::string junitXml(const std::vector<EntryResult>& results, const RunSummary& summary);
std::string resultsJson(const std::vector<EntryResult>& results, const RunSummary& summary);
std::string htmlReport(const std::vector<EntryResult>& results, const RunSummary& summary);

// The cells of one table row: entry, codec, verdict, RMS, max diff,
// real-time factor, peak RSS, result.
std::vector<std::string> tableCells(const EntryResult& result);
