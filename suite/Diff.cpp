/*
 * Compares two JSON result files entry by entry and reports what became worse, better, new or
 * gone. diffResults loads both files through readResults, pairs the entries by name and has
 * compare classify each pair into a DiffRow. runDiff prints those rows as a table and, where a
 * path is given, passes the same rows to junitOf and htmlOf. The change string in a row drives the
 * rest: the sections, the counts, the JUnit failures and the exit code all match on its exact
 * text.
 */
#include "Diff.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>

#include "SuiteUtil.h"
#include "XmlWriter.h"

using nlohmann::json;

namespace {

// One entry of one run. A default-made Outcome stands for an entry that the run does not have, and
// psnrDb has a meaning only when compared is true.
struct Outcome {
    bool present = false;
    bool passed = false;
    std::string verdict;
    bool compared = false;
    double psnrDb = INFINITY;  // compared: inf when no sample differs
};

// Rank of an accuracy verdict, lower is better; -1 for the others (exit N,
// timeout, no PCM, not run...), which only pass or fail.
int accuracyRank(const std::string& verdict)
{
    // The position in this list is the rank. The texts must stay equal to those of verdictName, or
    // a verdict silently becomes unranked and is judged by pass or fail alone.
    static const char* const kOrder[] = {"bit-exact", "full-accuracy", "limited-accuracy", "differs"};
    for (int i = 0; i < 4; ++i) {
        if (verdict == kOrder[i]) {
            return i;
        }
    }
    return -1;
}

// Fills order with the names as the file lists them, because the map sorts by name and would lose
// that sequence. It stops at the first bad entry, and the containers then still hold the entries
// before it.
bool readResults(const std::string& path, std::vector<std::string>* order, std::map<std::string, Outcome>* outcomes,
                 std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    // With exceptions turned off, a syntax error comes back as a discarded value, which the next
    // check catches together with a wrong structure.
    const json root = json::parse(in, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("entries") || !root["entries"].is_array()) {
        *error = path + ": not the JSON results of vantrel-suite run (--json)";
        return false;
    }
    for (const json& entry : root["entries"]) {
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("passed") ||
            !entry["passed"].is_boolean() || !entry.contains("verdict") || !entry["verdict"].is_string()) {
            *error = path + ": an entry without \"name\", \"passed\" and \"verdict\"";
            return false;
        }
        Outcome outcome;
        outcome.present = true;
        outcome.passed = entry["passed"].get<bool>();
        outcome.verdict = entry["verdict"].get<std::string>();
        // An entry without a numeric rms_diff stays uncompared, so compare leaves its PSNR out of
        // the decision and out of the detail.
        if (entry.contains("rms_diff") && entry["rms_diff"].is_number()) {
            outcome.compared = true;
            const double rms = entry["rms_diff"].get<double>();
            // The same formula and full scale of 2 as in compareStreams: an rms_diff of 0.001
            // becomes about 66.02 dB. Zero means no difference and gives infinity.
            outcome.psnrDb = rms > 0 ? 20.0 * std::log10(2.0 / rms) : INFINITY;
        }
        const std::string name = entry["name"].get<std::string>();
        // The name is the only key that pairs the two runs, so a second entry with it would make
        // the pairing ambiguous.
        if (outcomes->count(name) != 0) {
            *error = path + ": the entry \"" + name + "\" is there twice";
            return false;
        }
        order->push_back(name);
        (*outcomes)[name] = outcome;
    }
    return true;
}

std::string psnrText(double db)
{
    return std::isinf(db) ? "inf" : formatNumber(db, "%.2f");
}

// Classifies one pair; the first branch that matches wins, so their order is the ranking of the
// reasons. A change between pass and fail outweighs a change of verdict, and a PSNR fall beyond
// the threshold outweighs a better verdict.
DiffRow compare(const std::string& name, const Outcome& before, const Outcome& after, double thresholdDb)
{
    DiffRow row;
    row.name = name;
    row.oldVerdict = before.present ? before.verdict : "-";
    row.newVerdict = after.present ? after.verdict : "-";
    // Without an old outcome there is nothing to measure against, so a new entry is "new" even
    // when it fails, and does not count as regressed. The detail tells the two cases apart.
    if (!before.present) {
        row.change = "new";
        row.detail = after.passed ? "passes" : "fails";
        return row;
    }
    if (!after.present) {
        row.change = "gone";
        row.detail = before.passed ? "passed before" : "failed before";
        return row;
    }
    const int rankBefore = accuracyRank(before.verdict);
    const int rankAfter = accuracyRank(after.verdict);
    // An unranked verdict is -1, which would compare as better than bit-exact, so ranks are used
    // only when both sides have one.
    const bool bothRanked = rankBefore >= 0 && rankAfter >= 0;
    // Infinities work without special cases. From infinity to 90 dB the fall is infinite and
    // exceeds any finite threshold, from 90 dB to infinity it is negative, and infinity on both
    // sides gives NaN, for which the later > is false.
    const double fall = before.compared && after.compared ? before.psnrDb - after.psnrDb : 0.0;
    if (before.passed && !after.passed) {
        row.change = "regressed";
        row.detail = "passed, now fails";
    } else if (!before.passed && after.passed) {
        row.change = "fixed";
        row.detail = "failed, now passes";
    } else if (bothRanked && rankAfter > rankBefore) {
        row.change = "regressed";
        row.detail = "verdict worse";
    } else if (fall > thresholdDb) {
        // Catches a loss within the same verdict: 96 dB falling to 94.5 dB is a fall of 1.5, over
        // a threshold of 1. A fall of exactly the threshold does not count.
        row.change = "regressed";
        row.detail = "PSNR fell by more than " + formatNumber(thresholdDb, "%g") + " dB";
    } else if (bothRanked && rankAfter < rankBefore) {
        row.change = "improved";
        row.detail = "verdict better";
    } else if (before.verdict != after.verdict) {
        // Reached when pass or fail stayed the same but at least one verdict has no rank. A
        // failure that fails in another way counts as regressed, while a pass under another
        // verdict counts as the same.
        row.change = after.passed ? "same" : "regressed";
        row.detail = "verdict changed";
    } else {
        row.change = "same";
    }
    // Both PSNR values are added whatever the change is, so even an unchanged row can have a
    // detail.
    if (before.compared && after.compared) {
        row.detail += std::string(row.detail.empty() ? "" : "; ") + "PSNR " + psnrText(before.psnrDb) + " -> " +
                      psnrText(after.psnrDb) + " dB";
    }
    return row;
}

// Each row becomes a test case, but only "regressed" rows get a failure element; gone and failing
// new entries show as passed. The caller supplies the regressed count so that the attribute agrees
// with its exit code.
std::string junitOf(const std::vector<DiffRow>& rows, const DiffOptions& options, size_t regressed)
{
    pugi::xml_document document;
    pugi::xml_node suite = document.append_child("testsuites").append_child("testsuite");
    suite.append_attribute("name") = xmlText("vantrel-suite diff " + options.oldPath + " " + options.newPath).c_str();
    suite.append_attribute("tests") = static_cast<unsigned long long>(rows.size());
    suite.append_attribute("failures") = static_cast<unsigned long long>(regressed);
    suite.append_attribute("errors") = 0;
    for (const DiffRow& row : rows) {
        pugi::xml_node testcase = suite.append_child("testcase");
        testcase.append_attribute("name") = xmlText(row.name).c_str();
        testcase.append_attribute("classname") = ("vantrel-suite.diff." + row.change).c_str();
        if (row.change == "regressed") {
            pugi::xml_node failure = testcase.append_child("failure");
            failure.append_attribute("type") = "regressed";
            failure.append_attribute("message") = xmlText(row.detail).c_str();
            failure.append_child(pugi::node_pcdata)
                .set_value(xmlText("was " + row.oldVerdict + ", now " + row.newVerdict + ": " + row.detail).c_str());
        }
        addElement(testcase, "system-out",
                   row.change + ": " + row.oldVerdict + " -> " + row.newVerdict +
                       (row.detail.empty() ? "" : "; " + row.detail));
    }
    return saveDocument(document, pugi::format_indent);
}

// Builds the page from the same rows and the same totals line that runDiff prints.
std::string htmlOf(const std::vector<DiffRow>& rows, const DiffOptions& options, const std::string& totals)
{
    pugi::xml_document document;
    pugi::xml_node body =
        startPage(&document, "vantrel-suite diff",
                  "body{font-family:sans-serif;margin:1.5em}table{border-collapse:collapse;font-size:.9em}"
                  "th,td{padding:.25em .6em;border-bottom:1px solid #ddd;text-align:left}"
                  "tr.regressed td{background:#fdecee}tr.fixed td,tr.improved td{background:#eaf6ec}");
    addElement(body, "h1", "vantrel-suite diff");
    addElement(body, "p", "old: " + options.oldPath + "; new: " + options.newPath);
    pugi::xml_node summary = body.append_child("p");
    summary.append_attribute("id") = "totals";
    summary.append_child(pugi::node_pcdata).set_value(xmlText(totals).c_str());
    pugi::xml_node table = body.append_child("table");
    table.append_attribute("id") = "changes";
    pugi::xml_node header = table.append_child("thead").append_child("tr");
    for (const char* column : {"entry", "change", "old", "new", "detail"}) {
        addElement(header, "th", column);
    }
    pugi::xml_node tbody = table.append_child("tbody");
    // Regressions first, then the other changes; unchanged entries are left out.
    for (const char* change : {"regressed", "gone", "new", "fixed", "improved"}) {
        for (const DiffRow& row : rows) {
            // One pass over the rows per kind of change groups them while keeping the order of
            // diffResults within each group.
            if (row.change != change) {
                continue;
            }
            pugi::xml_node tr = tbody.append_child("tr");
            // The class must equal the change text, since the style rules above select on it.
            // "gone" and "new" have no rule there and stay uncoloured.
            tr.append_attribute("class") = change;
            for (const std::string& cell : {row.name, row.change, row.oldVerdict, row.newVerdict, row.detail}) {
                addElement(tr, "td", cell.empty() ? "-" : cell);
            }
        }
    }
    return savePage(document);
}

}  // namespace

// rows is replaced only after both files have been read, so on failure it keeps its former
// content.
bool diffResults(const std::string& oldJson, const std::string& newJson, double thresholdDb, std::vector<DiffRow>* rows,
                 std::string* error)
{
    std::vector<std::string> oldOrder;
    std::vector<std::string> newOrder;
    std::map<std::string, Outcome> before;
    std::map<std::string, Outcome> after;
    if (!readResults(oldJson, &oldOrder, &before, error) || !readResults(newJson, &newOrder, &after, error)) {
        return false;
    }
    rows->clear();
    for (const std::string& name : newOrder) {
        // count is asked first because operator[] would insert an empty entry in before.
        // after[name] needs no such check: readResults puts each name into the order and the map
        // together.
        rows->push_back(compare(name, before.count(name) != 0 ? before[name] : Outcome(), after[name], thresholdDb));
    }
    for (const std::string& name : oldOrder) {
        if (after.count(name) == 0) {
            rows->push_back(compare(name, before[name], Outcome(), thresholdDb));
        }
    }
    return true;
}

// Returns 2 for unreadable input before anything is printed to stdout; otherwise the table always
// appears, even if a report cannot be written later.
int runDiff(const DiffOptions& options)
{
    std::vector<DiffRow> rows;
    std::string error;
    if (!diffResults(options.oldPath, options.newPath, options.thresholdDb, &rows, &error)) {
        std::fprintf(stderr, "vantrel-suite: %s\n", terminalText(error).c_str());
        return 2;
    }
    std::map<std::string, size_t> counts;
    // The titles are the first row of the table, so they take part in the column widths.
    std::vector<std::vector<std::string>> table = {{"entry", "change", "old", "new", "detail"}};
    for (const char* change : {"regressed", "gone", "new", "fixed", "improved"}) {
        for (const DiffRow& row : rows) {
            if (row.change == change) {
                table.push_back({terminalText(row.name), row.change, terminalText(row.oldVerdict),
                                 terminalText(row.newVerdict), terminalText(row.detail)});
            }
        }
    }
    // Counts every row, including the "same" ones that the table leaves out. A kind that does not
    // occur is created as 0 when it is looked up for the totals.
    for (const DiffRow& row : rows) {
        ++counts[row.change];
    }
    std::vector<size_t> widths(5, 0);
    for (const auto& line : table) {
        for (size_t c = 0; c < line.size(); ++c) {
            widths[c] = std::max(widths[c], line[c].size());
        }
    }
    std::string text;
    for (const auto& line : table) {
        std::string out;
        for (size_t c = 0; c < line.size(); ++c) {
            // The last column is not padded, which avoids trailing spaces. Widths count bytes, not
            // displayed characters.
            out += (c == 0 ? "" : "  ") + line[c] +
                   (c + 1 < line.size() ? std::string(widths[c] - line[c].size(), ' ') : "");
        }
        text += out + "\n";
    }
    // The fixed text is about 70 characters and seven counts of up to 20 digits add 140, so the
    // line fits.
    char totals[256];
    std::snprintf(totals, sizeof totals,
                  "diff: %zu entries: %zu regressed, %zu fixed, %zu improved, %zu new, %zu gone, %zu unchanged",
                  rows.size(), counts["regressed"], counts["fixed"], counts["improved"], counts["new"], counts["gone"],
                  counts["same"]);
    text += std::string(totals) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    bool written = true;
    if (!options.junit.empty()) {
        // The write stands to the left of && so that it runs whatever written holds; the other way
        // round, a failed JUnit report would keep the HTML one from being written.
        written = writeText(options.junit, junitOf(rows, options, counts["regressed"])) && written;
    }
    if (!options.html.empty()) {
        written = writeText(options.html, htmlOf(rows, options, totals)) && written;
    }
    // A report that could not be written outranks a regression: the result is 2 even when entries
    // regressed.
    if (!written) {
        return 2;
    }
    return counts["regressed"] > 0 ? 1 : 0;
}
