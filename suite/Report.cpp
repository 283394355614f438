/*
 * Turns the results of a run into four reports, each returned as one string: a text table for the
 * terminal, JUnit XML, JSON and an HTML page with plots. The counts are taken first, then the
 * facts about the run are added to the same summary, and the report functions only read the two.
 * The table, the XML and the page take their cells from one function, so they show the same
 * rounded figures, while the JSON carries the unrounded numbers. The page also embeds its style
 * sheet and a script, which find their elements by the ids, classes and data attributes written
 * here.
 */
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>
#include <unistd.h>

#include "Digest.h"
#include "SuiteUtil.h"
#include "XmlWriter.h"

namespace {

// The order is a contract: tableCells fills its cells in this order, sortKey and the number
// alignment use the indexes 3 to 6, junitXml picks cells 2 to 6, htmlReport styles cell 7 as the
// result, and #sort=N counts the same way. A column added or moved must be followed in all of
// them.
const char* const kColumns[] = {"entry", "codec", "verdict", "RMS", "max diff", "RT factor", "peak RSS", "result"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

// The format must take exactly one double. Text beyond 63 characters is cut off by snprintf.
// Callers may pass the c_str() of the returned temporary straight to pugixml, because pugixml
// copies the string before the statement ends.
std::string printf1(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Joins the failure lines with "; " for places that have room for one line; an entry without
// failures gives an empty string.
std::string failureText(const EntryResult& result)
{
    std::string text;
    for (const std::string& line : result.failures) {
        text += (text.empty() ? "" : "; ") + line;
    }
    return text;
}

// Seconds of audio handled per second of wall time: 30 s in 1.5 s gives 20. An entry without a
// measured time gives 0 instead of a division by zero.
double realTimeFactor(const EntryResult& result)
{
    return result.wallSeconds > 0 ? result.audioSeconds / result.wallSeconds : 0.0;
}

// A value for sorting the page's columns by number.
std::string sortKey(const EntryResult& result, size_t column)
{
    switch (column) {
    // The key has more digits than the three shown in the cell, so values that look equal still
    // sort properly. Entries that were not compared get -1, which puts them below every real
    // difference, as those are not negative.
    case 3: return result.compared ? printf1("%.6e", result.comparison.rmsDiff) : "-1";
    case 4: return result.compared ? printf1("%.6e", result.comparison.maxAbsDiff) : "-1";
    case 5: return printf1("%.4f", realTimeFactor(result));
    case 6: return std::to_string(result.peakRssKib);
    // An empty key makes htmlReport leave out data-key, and the script then sorts the column as
    // text.
    default: return "";
    }
}

// A step of 1, 2 or 5 times a power of ten that puts at most kMaxTicks
// ticks on span.
double tickStep(double span)
{
    constexpr double kMaxTicks = 6;
    double step = 0.1;
    // Climbs through 0.1, 0.2, 0.5, 1, 2, 5 and so on until the span holds at most six steps: for
    // 25 s it stops at 5, since 25 / 2 is 12.5 and 25 / 5 is 5. The limit on i ends the loop even
    // for a span that no step can satisfy, such as infinity.
    for (int i = 0; span / step > kMaxTicks && i < 30; ++i) {
        const double decade = std::pow(10.0, std::floor(std::log10(step)));
        const double mantissa = step / decade;
        // The mantissa is close to 1, 2 or 5, and the thresholds lie between these values so that
        // rounding in log10 and pow cannot pick the wrong successor.
        step = (mantissa < 1.5 ? 2 : mantissa < 3.5 ? 5 : 10) * decade;
    }
    return step;
}

// The difference over time: RMS per window on a log scale from 1e-9 to 1
// (full scale), with the full- and limited-accuracy limits drawn in, a time
// axis with ticks, and the windows' values in data-rms for the hover read-out.
void svgPlot(pugi::xml_node parent, const EntryResult& result)
{
    constexpr double kWidth = 480;
    constexpr double kHeight = 130;
    constexpr double kLeft = 44;
    constexpr double kRight = 8;
    constexpr double kTop = 8;
    constexpr double kBottom = 30;
    constexpr double kLogMin = -9.0;
    constexpr double kLogMax = 0.0;
    const std::vector<double>& rms = result.comparison.windowRms;
    // The plot area is 428 by 92 units inside the 480 by 130 image; the left margin holds the
    // decade labels and the bottom one the time labels.
    const double plotW = kWidth - kLeft - kRight;
    const double plotH = kHeight - kTop - kBottom;
    // Maps a level to a height, with SVG's y growing downwards: 1 lands on the top edge at 8, 1e-3
    // a third of the way down at about 38.7, and 1e-9 on the bottom edge at 100. Values outside
    // that range are clamped to the edges, and zero, which has no finite logarithm, goes to the
    // bottom.
    auto y = [&](double value) {
        const double logValue = value > 0 ? std::max(kLogMin, std::min(kLogMax, std::log10(value))) : kLogMin;
        return kTop + plotH * (kLogMax - logValue) / (kLogMax - kLogMin);
    };
    // This is 0 when there are no windows, which xOfTime has to catch before it divides.
    const double seconds = static_cast<double>(rms.size()) * kWindowSeconds;
    // Window i covers [i, i + 1) * kWindowSeconds; its point sits at its middle.
    auto xOfTime = [&](double t) { return kLeft + (seconds > 0 ? plotW * t / seconds : 0.0); };
    // With 50 windows the first point is at 44 + 428 * 0.5 / 50, about 48.3, and the last one as
    // far from the right edge.
    auto x = [&](size_t i) { return xOfTime((static_cast<double>(i) + 0.5) * kWindowSeconds); };
    // An xml_node is a light handle, so passing it by value still adds the line to the same
    // document.
    auto line = [](pugi::xml_node svg, double x1, double y1, double x2, double y2, const char* cls) {
        pugi::xml_node node = svg.append_child("line");
        node.append_attribute("x1") = printf1("%.1f", x1).c_str();
        node.append_attribute("y1") = printf1("%.1f", y1).c_str();
        node.append_attribute("x2") = printf1("%.1f", x2).c_str();
        node.append_attribute("y2") = printf1("%.1f", y2).c_str();
        node.append_attribute("class") = cls;
    };
    // y is the baseline of the text, and the class decides through kStyle whether x is its start,
    // middle or end.
    auto text = [](pugi::xml_node svg, double tx, double ty, const std::string& value, const char* cls) {
        pugi::xml_node node = addElement(svg, "text", value, cls);
        node.append_attribute("x") = printf1("%.1f", tx).c_str();
        node.append_attribute("y") = printf1("%.1f", ty).c_str();
        return node;
    };
    pugi::xml_node svg = parent.append_child("svg");
    svg.append_attribute("class") = "plot";
    // An XML parser needs the namespace to take the element for SVG; an HTML parser would assign
    // it by itself.
    svg.append_attribute("xmlns") = "http://www.w3.org/2000/svg";
    svg.append_attribute("width") = printf1("%.0f", kWidth).c_str();
    svg.append_attribute("height") = printf1("%.0f", kHeight).c_str();
    // Gives the drawing its own units. The script scales the pointer position by this width, so
    // the read-out stays right when the browser shows the plot at another size.
    svg.append_attribute("viewBox") = ("0 0 " + printf1("%.0f", kWidth) + " " + printf1("%.0f", kHeight)).c_str();
    svg.append_attribute("role") = "img";
    svg.append_attribute("aria-label") = "RMS of the difference per 100 ms";
    // The script splits this list at single spaces and takes the value number i for window i, so
    // each window must be present and in order.
    std::string values;
    for (double value : rms) {
        values += (values.empty() ? "" : " ") + printf1("%.3g", value);
    }
    svg.append_attribute("data-rms") = values.c_str();
    svg.append_attribute("data-window") = printf1("%g", kWindowSeconds).c_str();
    // The script finds the window under the pointer from these two numbers, so they must be the
    // same kLeft and plotW that place the curve.
    svg.append_attribute("data-left") = printf1("%.1f", kLeft).c_str();
    svg.append_attribute("data-width") = printf1("%.1f", plotW).c_str();
    // SVG paints in document order: the frame comes first so that the limits and the curve lie on
    // top of it.
    pugi::xml_node frame = svg.append_child("rect");
    frame.append_attribute("x") = printf1("%.1f", kLeft).c_str();
    frame.append_attribute("y") = printf1("%.1f", kTop).c_str();
    frame.append_attribute("width") = printf1("%.1f", plotW).c_str();
    frame.append_attribute("height") = printf1("%.1f", plotH).c_str();
    frame.append_attribute("class") = "frame";
    // Labels every third decade: 1e-9, 1e-6, 1e-3 and 1e0. The 3 units added to y centre the small
    // text on its level, and "tick" ends the text 4 units left of the frame.
    for (int decade = static_cast<int>(kLogMin); decade <= static_cast<int>(kLogMax); decade += 3) {
        text(svg, kLeft - 4, y(std::pow(10.0, decade)) + 3, "1e" + std::to_string(decade), "tick");
    }
    const struct {
        double value;
        const char* name;
        const char* cls;
    } limits[] = {{kFullAccuracyRms, "full", "limit-full"}, {kLimitedAccuracyRms, "limited", "limit-limited"}};
    // The limits go through the same y as the curve, so a window above a line really exceeds that
    // limit. The label ends just inside the right edge, above its line.
    for (const auto& limit : limits) {
        line(svg, kLeft, y(limit.value), kLeft + plotW, y(limit.value), limit.cls);
        text(svg, kLeft + plotW - 2, y(limit.value) - 2, limit.name, "limit-label");
    }
    // The time axis: a tick and its value every step seconds.
    const double step = tickStep(seconds);
    const double axisY = kTop + plotH;
    // Multiplying k by the step avoids adding up rounding errors, and the 1e-9 keeps a last tick
    // that rounding pushes just past the end: 3 * 0.1 is slightly more than 0.3. An empty plot
    // still gets its tick at 0.
    for (int k = 0; k * step <= seconds + 1e-9; ++k) {
        const double t = k * step;
        line(svg, xOfTime(t), axisY, xOfTime(t), axisY + 4, "time-tick");
        // Steps below 1 are 0.1, 0.2 or 0.5 and need one decimal; from 1 on the tick values are
        // whole numbers.
        text(svg, xOfTime(t), axisY + 14, formatNumber(t, step < 1 ? "%.1f" : "%.0f"), "axis time");
    }
    // The unit sits on a line of its own below the tick values, at 128 against 114, so it cannot
    // run into the last one.
    text(svg, kLeft + plotW, kHeight - 2, "s", "axis end");
    std::string points;
    // Builds the polyline's "x,y x,y" list, one point per window.
    for (size_t i = 0; i < rms.size(); ++i) {
        points += (points.empty() ? "" : " ") + printf1("%.1f", x(i)) + "," + printf1("%.1f", y(rms[i]));
    }
    pugi::xml_node polyline = svg.append_child("polyline");
    polyline.append_attribute("class") = "rms";
    polyline.append_attribute("points") = points.c_str();
    // Differences below 1e-9 are drawn on the bottom edge just like exact zeros, so the label is
    // what tells the two apart.
    if (std::all_of(rms.begin(), rms.end(), [](double v) { return v == 0.0; })) {
        text(svg, kLeft + 6, kTop + plotH - 6, "no difference", "axis");
    }
    // The script looks this element up by its class and replaces the text as the pointer moves. It
    // has to exist in each plot, and the space keeps it from being an empty element.
    text(svg, kLeft + 6, kTop + 12, " ", "readout");
}

// The selectors must match the classes that svgPlot and htmlReport write and the two sorted
// classes that the script sets. The text-anchor rules are part of the plot's layout, because
// svgPlot computes its label positions for them. As a raw string, the text must not contain a
// closing parenthesis directly followed by a double quote.
const char kStyle[] = R"(body{font-family:sans-serif;margin:1.5em;color:#222}
h1{font-size:1.3em}.totals{margin:.5em 0 1em;font-size:1.05em}.totals .bad{color:#b00020;font-weight:bold}
table.run th{text-align:right;background:none;cursor:default;padding-right:1em}table.run td{font-family:monospace;word-break:break-all}
table{border-collapse:collapse;font-size:.9em}th,td{padding:.25em .6em;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}
#results th{cursor:pointer;background:#f2f2f2;user-select:none}th.sorted-up::after{content:" \25B2"}th.sorted-down::after{content:" \25BC"}
td.num{text-align:right;font-variant-numeric:tabular-nums}td+td,th{white-space:nowrap}tr.fail td{background:#fdecee}tr.pass td.result{color:#176f2c}
tr.fail td.result{color:#b00020;font-weight:bold}tr.notrun td{background:#f4f4f4;color:#666}.why{font-size:.85em;color:#555;max-width:40em}
.repro,.reason{font-size:.85em;max-width:40em}.repro code{word-break:break-all}pre.stderr{font-size:.8em;max-width:60em;white-space:pre-wrap;background:#f8f8f8}
svg.plot{display:block;margin-top:.3em;background:#fff}svg .frame{fill:none;stroke:#999}svg .rms{fill:none;stroke:#1f5fbf;stroke-width:1.5}
svg .limit-full{stroke:#2e8b57;stroke-dasharray:4 3}svg .limit-limited{stroke:#d2691e;stroke-dasharray:4 3}svg .time-tick{stroke:#999}
svg text{font-size:10px;fill:#555}svg .tick{text-anchor:end}svg .limit-label{text-anchor:end}svg .axis.end{text-anchor:end}
svg .axis.time{text-anchor:middle}svg .readout{fill:#000})";

// Sorts the table by a column on a click (numbers by their data-key, text by
// data-text or the cell's text); a location hash "#sort=N" or "#sort=-N"
// sorts by column N (counted from 0) on load. Over a plot, the time and the
// RMS of the window under the pointer are shown.
const char kScript[] = R"((function () {
  var table = document.getElementById('results');
  var body = table.tBodies[0];
  var heads = table.tHead.rows[0].cells;
  function key(row, column) {
    var cell = row.cells[column];
    var k = cell.getAttribute('data-key');
    if (k !== null) { return parseFloat(k); }
    var t = cell.getAttribute('data-text');
    return (t !== null ? t : cell.textContent).toLowerCase();
  }
  function sortBy(column, descending) {
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = key(a, column), y = key(b, column);
      var order = x < y ? -1 : x > y ? 1 : 0;
      return descending ? -order : order;
    });
    rows.forEach(function (row) { body.appendChild(row); });
    for (var i = 0; i < heads.length; ++i) { heads[i].className = ''; }
    heads[column].className = descending ? 'sorted-down' : 'sorted-up';
    table.setAttribute('data-sorted', (descending ? '-' : '') + column);
  }
  Array.prototype.forEach.call(heads, function (head, column) {
    head.addEventListener('click', function () {
      sortBy(column, head.className === 'sorted-up');
    });
  });
  Array.prototype.forEach.call(document.querySelectorAll('svg.plot'), function (svg) {
    var values = svg.getAttribute('data-rms').split(' ').map(Number);
    var windowSeconds = Number(svg.getAttribute('data-window'));
    var left = Number(svg.getAttribute('data-left')), width = Number(svg.getAttribute('data-width'));
    var readout = svg.querySelector('.readout');
    svg.addEventListener('mousemove', function (event) {
      var box = svg.getBoundingClientRect();
      var x = (event.clientX - box.left) * svg.viewBox.baseVal.width / box.width;
      var i = Math.floor((x - left) / width * values.length);
      if (i < 0 || i >= values.length) { readout.textContent = ''; return; }
      readout.textContent = (i * windowSeconds).toFixed(1) + '-' + ((i + 1) * windowSeconds).toFixed(1) +
        ' s: RMS ' + values[i].toExponential(2);
    });
    svg.addEventListener('mouseleave', function () { readout.textContent = ''; });
  });
  var match = /^#sort=(-?)(\d+)$/.exec(window.location.hash);
  if (match && Number(match[2]) < heads.length) { sortBy(Number(match[2]), match[1] === '-'); }
  document.body.setAttribute('data-ready', 'yes');
})();)";

// Failed entries first, then those not run, then the passed ones; the
// manifest's order within each.
std::vector<const EntryResult*> failuresFirst(const std::vector<EntryResult>& results)
{
    // Holds pointers into results, so the vector must stay alive and unchanged while the order is
    // in use.
    std::vector<const EntryResult*> order;
    // One pass per rank keeps the order within a rank: pass, fail, not run, fail comes out as both
    // failures, the one not run, then the pass.
    for (int rank = 0; rank < 3; ++rank) {
        for (const EntryResult& result : results) {
            const int own = result.passed ? 2 : result.ran ? 0 : 1;
            if (own == rank) {
                order.push_back(&result);
            }
        }
    }
    return order;
}

}  // namespace

RunSummary summarize(const std::vector<EntryResult>& results, const std::string& manifest, int jobs, double wallSeconds)
{
    // This is a fresh summary with only the counts, the manifest, the jobs and the time set.
    // describeRun has to come after it, or its facts would be lost when this one is assigned.
    RunSummary summary;
    summary.manifest = manifest;
    summary.jobs = jobs;
    summary.wallSeconds = wallSeconds;
    // Each result adds to exactly one counter, so the three sum to the number of results. passed
    // is looked at before ran, as in the other places that choose between the three outcomes.
    for (const EntryResult& result : results) {
        (result.passed ? summary.passed : result.ran ? summary.failed : summary.notRun) += 1;
    }
    return summary;
}

void describeRun(RunSummary* summary, const std::string& vantrel, const std::string& commandLine)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // The time is taken in UTC, so reports from machines in different time zones can be compared;
    // gmtime_r fills the caller's own struct and not a shared one.
    gmtime_r(&now, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
    summary->started = when;
    // The buffer starts zeroed and gethostname gets one byte less, so a name cut to fit still ends
    // in a null byte.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        summary->host = host;
    }
    summary->vantrel = vantrel;
    // Opened here just to learn the size, since fileDigest is given a byte range. The path is used
    // as it stands: a bare command name is not searched for in PATH, and if it cannot be opened
    // the digest is left as it was.
    std::FILE* program = std::fopen(vantrel.c_str(), "rb");
    if (program != nullptr) {
        std::fseek(program, 0, SEEK_END);
        const long size = std::ftell(program);
        std::fclose(program);
        // An empty file, or a failed ftell, which returns -1, gives no digest.
        summary->vantrelSha256 = size > 0 ? fileDigest(vantrel, 0, size, Digest::Sha256) : "";
    }
    summary->commandLine = commandLine;
}

std::vector<std::string> tableCells(const EntryResult& result)
{
    // A figure that was not measured shows as "-", so it cannot be mistaken for a real zero. For
    // example 30 s of audio in 1.5 s gives "20.00x" and a peak of 2048 KiB gives "2.0 MiB".
    return {result.name,
            result.codec.empty() ? "-" : result.codec,
            result.verdict,
            result.compared ? printf1("%.3g", result.comparison.rmsDiff) : "-",
            result.compared ? printf1("%.3g", result.comparison.maxAbsDiff) : "-",
            result.audioSeconds > 0 ? printf1("%.2fx", realTimeFactor(result)) : "-",
            result.peakRssKib > 0 ? printf1("%.1f MiB", static_cast<double>(result.peakRssKib) / 1024.0) : "-",
            result.passed ? "pass"
            : result.ran  ? "FAIL"
                          : "not run"};
}

std::string textTable(const std::vector<EntryResult>& results, const RunSummary& summary)
{
    // Every cell through the terminal's filter, before the widths are taken.
    std::vector<std::vector<std::string>> rows;
    // The headings are row 0, so they count towards the column widths like any other row.
    rows.emplace_back(std::begin(kColumns), std::end(kColumns));
    for (const EntryResult& result : results) {
        std::vector<std::string> cells = tableCells(result);
        for (std::string& cell : cells) {
            cell = terminalText(cell);
        }
        rows.push_back(cells);
    }
    std::vector<size_t> widths(kColumnCount, 0);
    for (const auto& row : rows) {
        for (size_t c = 0; c < kColumnCount; ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < kColumnCount; ++c) {
            // The headings are told apart by address, which works only because row is a reference
            // into rows. Figures are padded on the left to line up on the right; headings and text
            // are padded on the right.
            const bool number = c >= 3 && c <= 6 && &row != &rows[0];
            // The width is the largest size in the column, so this difference cannot go below
            // zero.
            const std::string pad(widths[c] - row[c].size(), ' ');
            // The last column gets no padding, which keeps trailing spaces out of the output.
            line += (c == 0 ? "" : "  ") + (number ? pad + row[c] : row[c] + (c + 1 < kColumnCount ? pad : ""));
        }
        text += line + "\n";
    }
    // Below the table come the reasons, in the manifest's order. Each line repeats the entry's
    // name, so it can be understood or searched for by itself.
    for (const EntryResult& result : results) {
        const std::string name = terminalText(result.name);
        for (const std::string& line : result.failures) {
            text += (result.ran ? "FAIL " : "NOT RUN ") + name + ": " + terminalText(line) + "\n";
        }
        // Only entries that ran and failed get the lines on how to reproduce them; for one that
        // did not run the reason above is all there is.
        if (!result.ran || result.passed) {
            continue;
        }
        if (!result.toolReason.empty()) {
            text += "     " + name + ": vantrel: failed: " + terminalText(result.toolReason) + "\n";
        }
        text += "     " + name + ": reproduce with: " + terminalText(result.commandLine) + "\n";
        if (!result.kept.empty()) {
            text += "     " + name + ": output and log kept in " + terminalText(result.kept) + "\n";
        }
    }
    char totals[256];
    // The temporary string behind c_str() lives until snprintf has returned. The part about
    // entries not run appears only when there are some.
    std::snprintf(totals, sizeof totals,
                  "totals: %zu entries, %zu passed, %zu failed%s; wall time %.1f s with %d jobs\n", results.size(),
                  summary.passed, summary.failed,
                  summary.notRun > 0 ? (", " + std::to_string(summary.notRun) + " not run").c_str() : "",
                  summary.wallSeconds, summary.jobs);
    std::string end = totals;
    // A run cut short by a signal says so on its very last line, after the totals.
    if (summary.endedBySignal != 0) {
        end += "vantrel-suite: ended by signal " + std::to_string(summary.endedBySignal) + "\n";
    }
    return text + end;
}

std::string junitXml(const std::vector<EntryResult>& results, const RunSummary& summary)
{
    pugi::xml_document document;
    pugi::xml_node suites = document.append_child("testsuites");
    suites.append_attribute("name") = "vantrel-suite";
    // The cast gives pugixml a fixed integer type, whatever size_t is on the platform.
    suites.append_attribute("tests") = static_cast<unsigned long long>(results.size());
    suites.append_attribute("failures") = static_cast<unsigned long long>(summary.failed);
    // Entries that did not run are counted as skipped, so there is nothing to report as an error.
    // The suite element below repeats the same totals because it is the only suite.
    suites.append_attribute("errors") = 0;
    suites.append_attribute("skipped") = static_cast<unsigned long long>(summary.notRun);
    suites.append_attribute("time") = printf1("%.3f", summary.wallSeconds).c_str();
    pugi::xml_node suite = suites.append_child("testsuite");
    // In this function the texts that come from the run or the manifest go through setAttribute,
    // while fixed words, counts and formatted numbers are set directly.
    setAttribute(suite, "name", summary.manifest);
    suite.append_attribute("tests") = static_cast<unsigned long long>(results.size());
    suite.append_attribute("failures") = static_cast<unsigned long long>(summary.failed);
    suite.append_attribute("errors") = 0;
    suite.append_attribute("skipped") = static_cast<unsigned long long>(summary.notRun);
    suite.append_attribute("time") = printf1("%.3f", summary.wallSeconds).c_str();
    setAttribute(suite, "timestamp", summary.started);
    setAttribute(suite, "hostname", summary.host);
    pugi::xml_node properties = suite.append_child("properties");
    // The same facts as at the head of the HTML page, except that the start time and host are
    // attributes of the suite and the number of jobs is added.
    const std::pair<const char*, std::string> runFacts[] = {{"vantrel", summary.vantrel},
                                                            {"vantrel_sha256", summary.vantrelSha256},
                                                            {"manifest", summary.manifest},
                                                            {"command_line", summary.commandLine},
                                                            {"jobs", std::to_string(summary.jobs)}};
    for (const auto& [name, value] : runFacts) {
        pugi::xml_node property = properties.append_child("property");
        property.append_attribute("name") = name;
        setAttribute(property, "value", value);
    }
    for (const EntryResult& result : results) {
        pugi::xml_node testcase = suite.append_child("testcase");
        setAttribute(testcase, "name", result.name);
        // JUnit readers commonly group cases by classname, so entries are grouped by codec; one
        // without a codec goes under "vantrel-suite.entry".
        setAttribute(testcase, "classname",
                     "vantrel-suite." + (result.codec.empty() ? std::string("entry") : result.codec));
        testcase.append_attribute("time") = printf1("%.3f", result.wallSeconds).c_str();
        // The child element carries the outcome: skipped for not run, failure for a failed run,
        // and neither for a pass, which is how JUnit marks success.
        if (!result.ran) {
            setAttribute(testcase.append_child("skipped"), "message", failureText(result));
        } else if (!result.passed) {
            pugi::xml_node failure = testcase.append_child("failure");
            setAttribute(failure, "type", result.verdict);
            setAttribute(failure, "message", failureText(result));
            // The message attribute has the failures on one line; this body lists them one per
            // line, with the criterion and the command needed to repeat the run.
            std::string details = "criterion: " + result.criterion + "\nverdict: " + result.verdict + "\n";
            for (const std::string& line : result.failures) {
                details += "fail: " + line + "\n";
            }
            if (!result.toolReason.empty()) {
                details += "vantrel: failed: " + result.toolReason + "\n";
            }
            details += "reproduce with: " + result.commandLine + "\n";
            if (!result.kept.empty()) {
                details += "kept: " + result.kept + "\n";
            }
            failure.append_child(pugi::node_pcdata).set_value(xmlText(details).c_str());
        }
        // Written for every entry, passed and skipped ones too, so the figures of good runs can be
        // followed over time. The indexes are those of kColumns.
        const std::vector<std::string> cells = tableCells(result);
        addElement(testcase, "system-out",
                   "verdict " + cells[2] + ", RMS " + cells[3] + ", max diff " + cells[4] + ", real time " + cells[5] +
                       ", peak RSS " + cells[6] + "\ncommand: " + result.commandLine);
        if (!result.stderrTail.empty()) {
            addElement(testcase, "system-err", result.stderrTail);
        }
    }
    return saveDocument(document, pugi::format_indent);
}

std::string resultsJson(const std::vector<EntryResult>& results, const RunSummary& summary)
{
    // nlohmann::json keeps the keys of an object sorted, so the order of the assignments does not
    // show in the output.
    nlohmann::json root;
    root["manifest"] = summary.manifest;
    root["jobs"] = summary.jobs;
    root["wall_s"] = summary.wallSeconds;
    // A braced list in which each item is a pair starting with a string becomes an object, not an
    // array.
    root["totals"] = {{"entries", results.size()},
                      {"passed", summary.passed},
                      {"failed", summary.failed},
                      {"not_run", summary.notRun}};
    root["started"] = summary.started;
    root["host"] = summary.host;
    root["vantrel"] = summary.vantrel;
    root["vantrel_sha256"] = summary.vantrelSha256;
    root["command_line"] = summary.commandLine;
    // Set explicitly so that a run without entries still writes an empty array.
    root["entries"] = nlohmann::json::array();
    for (const EntryResult& result : results) {
        nlohmann::json item;
        item["name"] = result.name;
        item["codec"] = result.codec;
        item["passed"] = result.passed;
        item["ran"] = result.ran;
        item["command_line"] = result.commandLine;
        // Keys for optional texts are left out when there is nothing to say, so a reader must test
        // for tool_reason, stderr_tail and kept.
        if (!result.toolReason.empty()) {
            item["tool_reason"] = result.toolReason;
        }
        if (!result.stderrTail.empty()) {
            item["stderr_tail"] = result.stderrTail;
        }
        item["verdict"] = result.verdict;
        item["criterion"] = result.criterion;
        // The failures stay separate as an array of strings; only the other formats join them.
        item["failures"] = result.failures;
        item["exit_status"] = result.exitStatus;
        item["expected_exit"] = result.expectedExit;
        item["wall_s"] = result.wallSeconds;
        item["audio_s"] = result.audioSeconds;
        item["realtime_factor"] = realTimeFactor(result);
        item["peak_rss_kib"] = result.peakRssKib;
        // Without a comparison none of these keys are written, so a missing rms_diff means "not
        // compared" and 0 means "no difference".
        if (result.compared) {
            const CompareResult& c = result.comparison;
            item["rms_diff"] = c.rmsDiff;
            item["max_abs_diff"] = c.maxAbsDiff;
            // A zero difference has an infinite PSNR, which JSON cannot express, so it is written
            // as null.
            item["psnr_db"] = std::isinf(c.psnrDb) ? nlohmann::json(nullptr) : nlohmann::json(c.psnrDb);
            item["offset_frames"] = c.offset;
            item["tail_frames"] = c.tailFrames;
            item["samples_compared"] = c.samplesCompared;
            item["samples_differing"] = c.samplesDiffering;
            item["rms_per_100ms"] = c.windowRms;
        }
        if (!result.kept.empty()) {
            item["kept"] = result.kept;
        }
        root["entries"].push_back(item);
    }
    // Standard error and command lines can hold bytes that are not valid UTF-8. With the default
    // handler dump would throw on them and the whole report would be lost; replace writes U+FFFD
    // in their place. Other non-ASCII text is kept as UTF-8.
    return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string htmlReport(const std::vector<EntryResult>& results, const RunSummary& summary)
{
    pugi::xml_document document;
    pugi::xml_node body = startPage(&document, "vantrel-suite: " + summary.manifest, kStyle);
    addElement(body, "h1", "vantrel-suite: " + summary.manifest);

    // When, where, what ran.
    pugi::xml_node facts = addElement(body, "table", "", "run");
    setAttribute(facts, "id", "run");
    const std::pair<const char*, std::string> runFacts[] = {
        {"date and time", summary.started},
        {"host", summary.host},
        {"vantrel", summary.vantrel},
        {"vantrel SHA-256", summary.vantrelSha256.empty() ? "-" : summary.vantrelSha256},
        {"manifest", summary.manifest},
        {"command line", summary.commandLine}};
    for (const auto& [name, value] : runFacts) {
        pugi::xml_node row = facts.append_child("tr");
        addElement(row, "th", name);
        addElement(row, "td", value.empty() ? "-" : value);
    }

    // The paragraph is put together from text, a span and more text, so that only the number of
    // failures is coloured.
    pugi::xml_node totals = addElement(body, "p", "", "totals");
    setAttribute(totals, "id", "totals");
    totals.append_child(pugi::node_pcdata)
        .set_value(
            (std::to_string(results.size()) + " entries, " + std::to_string(summary.passed) + " passed, ").c_str());
    addElement(totals, "span", std::to_string(summary.failed) + " failed", summary.failed > 0 ? "bad" : "ok");
    totals.append_child(pugi::node_pcdata)
        .set_value(((summary.notRun > 0 ? ", " + std::to_string(summary.notRun) + " not run" : std::string()) +
                    "; wall time " + printf1("%.1f", summary.wallSeconds) + " s with " + std::to_string(summary.jobs) +
                    " jobs")
                       .c_str());
    addElement(body, "p",
               "Failed entries come first. The plots show the RMS of the difference per 100 ms on a log scale of full "
               "scale, with the full accuracy (green) and limited accuracy (orange) limits; point at a plot for the "
               "value of a window. Click a heading to sort; #sort=N or #sort=-N in the address sorts by column N, "
               "counted from 0 (entry).");

    pugi::xml_node table = body.append_child("table");
    // The script finds the table by this id and expects one heading row in a thead and the entries
    // in the first tbody.
    table.append_attribute("id") = "results";
    pugi::xml_node headRow = table.append_child("thead").append_child("tr");
    for (const char* column : kColumns) {
        addElement(headRow, "th", column);
    }
    pugi::xml_node rows = table.append_child("tbody");
    // This is the order of the page as loaded; a click on a heading or a #sort hash moves the same
    // rows around in the browser.
    for (const EntryResult* entry : failuresFirst(results)) {
        const EntryResult& result = *entry;
        const std::vector<std::string> cells = tableCells(result);
        pugi::xml_node row = rows.append_child("tr");
        // These names select the row colours in kStyle.
        row.append_attribute("class") = result.passed ? "pass" : result.ran ? "fail" : "notrun";
        for (size_t c = 0; c < cells.size(); ++c) {
            const std::string key = sortKey(result, c);
            pugi::xml_node cell = addElement(row, "td", cells[c],
                                             c >= 3 && c <= 6 ? "num"
                                             : c == 7         ? "result"
                                                              : nullptr);
            if (!key.empty()) {
                cell.append_attribute("data-key") = key.c_str();
            }
            // The other cells are finished here; everything below adds details under the name in
            // the first cell.
            if (c != 0) {
                continue;
            }
            // Without this the script would sort by the cell's whole text, which includes the
            // failures, the command and the standard error added below.
            setAttribute(cell, "data-text", result.name);
            // This also covers entries that did not run, whose failures hold the reason; the
            // command and standard error below are for failed runs only.
            if (!result.failures.empty()) {
                addElement(cell, "div", failureText(result), "why");
            }
            if (result.ran && !result.passed) {
                if (!result.toolReason.empty()) {
                    addElement(cell, "div", "vantrel: failed: " + result.toolReason, "reason");
                }
                pugi::xml_node repro = addElement(cell, "div", "reproduce with: ", "repro");
                addElement(repro, "code", result.commandLine);
                if (!result.stderrTail.empty()) {
                    pugi::xml_node details = cell.append_child("details");
                    addElement(details, "summary", "standard error (end)");
                    addElement(details, "pre", result.stderrTail, "stderr");
                }
            }
            // A plot needs a comparison. Among compared entries the failed ones get it, and so do
            // the passed ones that are lossy; a pass that is not lossy has none.
            if (result.compared && (result.lossy || !result.passed)) {
                // Passing plots folded away, failed ones open.
                pugi::xml_node details = cell.append_child("details");
                // The script selects svg.plot, so the same class on this element does not make it
                // a plot.
                details.append_attribute("class") = "plot";
                if (!result.passed) {
                    // HTML needs only the attribute's name, but XML demands a value.
                    details.append_attribute("open") = "open";
                }
                addElement(details, "summary", "RMS of the difference per 100 ms");
                svgPlot(details, result);
            }
        }
    }
    // Well-formed as XML and as HTML: the script as a CDATA section behind a
    // script comment, no element written as an empty tag.
    pugi::xml_node script = body.append_child("script");
    // Yields "//" followed by the CDATA opening on one line and "//" with its closing on the last.
    // A JavaScript engine sees two comments, while an XML parser sees a section whose < and & need
    // no escaping.
    script.append_child(pugi::node_pcdata).set_value("//");
    // The newline after the opening matters: without it the first line of the script would be part
    // of the comment. The script comes last in the body because it looks up the table and plots as
    // soon as it runs. kScript must not contain the closing tag of a script element, where an HTML
    // parser would end it.
    script.append_child(pugi::node_cdata).set_value(("\n" + std::string(kScript) + "\n//").c_str());
    return savePage(document);
}
