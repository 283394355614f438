#include "Report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "SuiteUtil.h"

namespace {

const char* const kColumns[] = {"entry", "codec", "verdict", "RMS", "max diff", "RT factor", "peak RSS", "result"};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

std::string xmlEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default:
            // XML 1.0 allows no control characters but tab, newline and return.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                out += '?';
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string printf1(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string failureText(const EntryResult& result)
{
    std::string text;
    for (const std::string& line : result.failures) {
        text += (text.empty() ? "" : "; ") + line;
    }
    return text;
}

double realTimeFactor(const EntryResult& result)
{
    return result.wallSeconds > 0 ? result.audioSeconds / result.wallSeconds : 0.0;
}

// A value for sorting the page's columns by number.
std::string sortKey(const EntryResult& result, size_t column)
{
    switch (column) {
    case 3: return result.compared ? printf1("%.6e", result.comparison.rmsDiff) : "-1";
    case 4: return result.compared ? printf1("%.6e", result.comparison.maxAbsDiff) : "-1";
    case 5: return printf1("%.4f", realTimeFactor(result));
    case 6: return std::to_string(result.peakRssKib);
    default: return "";
    }
}

// The difference over time: RMS per window on a log scale from 1e-9 to 1
// (full scale), with the full- and limited-accuracy limits drawn in.
std::string svgPlot(const EntryResult& result)
{
    constexpr double kWidth = 480;
    constexpr double kHeight = 120;
    constexpr double kLeft = 44;
    constexpr double kRight = 8;
    constexpr double kTop = 8;
    constexpr double kBottom = 20;
    constexpr double kLogMin = -9.0;
    constexpr double kLogMax = 0.0;
    const std::vector<double>& rms = result.comparison.windowRms;
    const double plotW = kWidth - kLeft - kRight;
    const double plotH = kHeight - kTop - kBottom;
    auto y = [&](double value) {
        const double logValue = value > 0 ? std::max(kLogMin, std::min(kLogMax, std::log10(value))) : kLogMin;
        return kTop + plotH * (kLogMax - logValue) / (kLogMax - kLogMin);
    };
    const double seconds = static_cast<double>(rms.size()) * kWindowSeconds;
    auto x = [&](size_t i) {
        return kLeft + (rms.size() > 1 ? plotW * static_cast<double>(i) / static_cast<double>(rms.size() - 1) : 0.0);
    };
    std::string svg = "<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + printf1("%.0f", kWidth) +
                      "\" height=\"" + printf1("%.0f", kHeight) + "\" viewBox=\"0 0 " + printf1("%.0f", kWidth) + " " +
                      printf1("%.0f", kHeight) + "\" role=\"img\" aria-label=\"RMS of the difference per " +
                      "100 ms\">";
    svg += "<rect x=\"" + printf1("%.1f", kLeft) + "\" y=\"" + printf1("%.1f", kTop) + "\" width=\"" +
           printf1("%.1f", plotW) + "\" height=\"" + printf1("%.1f", plotH) + "\" class=\"frame\"/>";
    for (int decade = static_cast<int>(kLogMin); decade <= static_cast<int>(kLogMax); decade += 3) {
        const double yy = y(std::pow(10.0, decade));
        svg += "<text x=\"" + printf1("%.1f", kLeft - 4) + "\" y=\"" + printf1("%.1f", yy + 3) +
               "\" class=\"tick\">1e" + std::to_string(decade) + "</text>";
    }
    const struct {
        double value;
        const char* name;
        const char* cls;
    } limits[] = {{kFullAccuracyRms, "full", "limit-full"}, {kLimitedAccuracyRms, "limited", "limit-limited"}};
    for (const auto& limit : limits) {
        const double yy = y(limit.value);
        svg += "<line x1=\"" + printf1("%.1f", kLeft) + "\" x2=\"" + printf1("%.1f", kLeft + plotW) + "\" y1=\"" +
               printf1("%.1f", yy) + "\" y2=\"" + printf1("%.1f", yy) + "\" class=\"" + limit.cls + "\"/>";
        svg += "<text x=\"" + printf1("%.1f", kLeft + plotW - 2) + "\" y=\"" + printf1("%.1f", yy - 2) +
               "\" class=\"limit-label\">" + limit.name + "</text>";
    }
    std::string points;
    for (size_t i = 0; i < rms.size(); ++i) {
        points += (points.empty() ? "" : " ") + printf1("%.1f", x(i)) + "," + printf1("%.1f", y(rms[i]));
    }
    if (rms.size() == 1) {
        points += " " + printf1("%.1f", kLeft + plotW) + "," + printf1("%.1f", y(rms[0]));
    }
    svg += "<polyline class=\"rms\" points=\"" + points + "\"/>";
    if (std::all_of(rms.begin(), rms.end(), [](double v) { return v == 0.0; })) {
        svg += "<text x=\"" + printf1("%.1f", kLeft + 6) + "\" y=\"" + printf1("%.1f", kTop + plotH - 6) +
               "\" class=\"axis\">no difference</text>";
    }
    svg += "<text x=\"" + printf1("%.1f", kLeft) + "\" y=\"" + printf1("%.1f", kHeight - 6) +
           "\" class=\"axis\">0 s</text><text x=\"" + printf1("%.1f", kLeft + plotW) + "\" y=\"" +
           printf1("%.1f", kHeight - 6) + "\" class=\"axis end\">" + printf1("%.1f", seconds) + " s</text>";
    svg += "</svg>";
    return svg;
}

const char kStyle[] = R"(body{font-family:sans-serif;margin:1.5em;color:#222}
h1{font-size:1.3em}.totals{margin:.5em 0 1em;font-size:1.05em}.totals .bad{color:#b00020;font-weight:bold}
table{border-collapse:collapse;font-size:.9em}th,td{padding:.25em .6em;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}
th{cursor:pointer;background:#f2f2f2;user-select:none}th.sorted-up::after{content:" \25B2"}th.sorted-down::after{content:" \25BC"}
td.num{text-align:right;font-variant-numeric:tabular-nums}td+td,th{white-space:nowrap}tr.fail td{background:#fdecee}tr.pass td.result{color:#176f2c}
tr.fail td.result{color:#b00020;font-weight:bold}.why{font-size:.85em;color:#555;max-width:32em}
svg.plot{display:block;margin-top:.3em;background:#fff}svg .frame{fill:none;stroke:#999}svg .rms{fill:none;stroke:#1f5fbf;stroke-width:1.5}
svg .limit-full{stroke:#2e8b57;stroke-dasharray:4 3}svg .limit-limited{stroke:#d2691e;stroke-dasharray:4 3}
svg text{font-size:10px;fill:#555}svg .tick{text-anchor:end}svg .limit-label{text-anchor:end}svg .axis.end{text-anchor:end})";

// Sorts the table by a column on a click (numbers by their data-key); a
// location hash "#sort=N" or "#sort=-N" sorts by column N on load.
const char kScript[] = R"((function () {
  var table = document.getElementById('results');
  var body = table.tBodies[0];
  var heads = table.tHead.rows[0].cells;
  function key(row, column) {
    var cell = row.cells[column];
    var k = cell.getAttribute('data-key');
    return k !== null ? parseFloat(k) : cell.textContent.toLowerCase();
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
  var match = /^#sort=(-?)(\d+)$/.exec(window.location.hash);
  if (match && Number(match[2]) < heads.length) { sortBy(Number(match[2]), match[1] === '-'); }
  document.body.setAttribute('data-ready', 'yes');
})();)";

}  // namespace

RunSummary summarize(const std::vector<EntryResult>& results, const std::string& manifest, int jobs, double wallSeconds)
{
    RunSummary summary;
    summary.manifest = manifest;
    summary.jobs = jobs;
    summary.wallSeconds = wallSeconds;
    for (const EntryResult& result : results) {
        (result.passed ? summary.passed : summary.failed) += 1;
    }
    return summary;
}

std::vector<std::string> tableCells(const EntryResult& result)
{
    return {result.name,
            result.codec.empty() ? "-" : result.codec,
            result.verdict,
            result.compared ? printf1("%.3g", result.comparison.rmsDiff) : "-",
            result.compared ? printf1("%.3g", result.comparison.maxAbsDiff) : "-",
            result.audioSeconds > 0 ? printf1("%.2fx", realTimeFactor(result)) : "-",
            result.peakRssKib > 0 ? printf1("%.1f MiB", static_cast<double>(result.peakRssKib) / 1024.0) : "-",
            result.passed ? "pass" : "FAIL"};
}

std::string textTable(const std::vector<EntryResult>& results, const RunSummary& summary)
{
    std::vector<std::vector<std::string>> rows;
    rows.emplace_back(std::begin(kColumns), std::end(kColumns));
    for (const EntryResult& result : results) {
        rows.push_back(tableCells(result));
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
            const bool number = c >= 3 && c <= 6 && &row != &rows[0];
            const std::string pad(widths[c] - row[c].size(), ' ');
            line += (c == 0 ? "" : "  ") + (number ? pad + row[c] : row[c] + (c + 1 < kColumnCount ? pad : ""));
        }
        text += line + "\n";
    }
    for (const EntryResult& result : results) {
        for (const std::string& line : result.failures) {
            text += "FAIL " + result.name + ": " + line + "\n";
        }
        if (!result.kept.empty()) {
            text += "     " + result.name + ": output and log kept in " + result.kept + "\n";
        }
    }
    char totals[256];
    std::snprintf(totals, sizeof totals, "totals: %zu entries, %zu passed, %zu failed; wall time %.1f s with %d jobs\n",
                  results.size(), summary.passed, summary.failed, summary.wallSeconds, summary.jobs);
    return text + totals;
}

std::string junitXml(const std::vector<EntryResult>& results, const RunSummary& summary)
{
    char head[512];
    std::snprintf(head, sizeof head,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<testsuites name=\"vantrel-suite\" tests=\"%zu\" failures=\"%zu\" errors=\"0\" time=\"%.3f\">\n"
                  "  <testsuite name=\"%s\" tests=\"%zu\" failures=\"%zu\" errors=\"0\" skipped=\"0\" time=\"%.3f\">\n",
                  results.size(), summary.failed, summary.wallSeconds, xmlEscape(summary.manifest).c_str(),
                  results.size(), summary.failed, summary.wallSeconds);
    std::string xml = head;
    for (const EntryResult& result : results) {
        const std::string classname = "vantrel-suite." + (result.codec.empty() ? std::string("entry") : result.codec);
        xml += "    <testcase name=\"" + xmlEscape(result.name) + "\" classname=\"" + xmlEscape(classname) +
               "\" time=\"" + printf1("%.3f", result.wallSeconds) + "\">\n";
        if (!result.passed) {
            xml += "      <failure type=\"" + xmlEscape(result.verdict) + "\" message=\"" +
                   xmlEscape(failureText(result)) + "\">";
            std::string details = "criterion: " + result.criterion + "\nverdict: " + result.verdict + "\n";
            for (const std::string& line : result.failures) {
                details += "fail: " + line + "\n";
            }
            if (!result.kept.empty()) {
                details += "kept: " + result.kept + "\n";
            }
            xml += xmlEscape(details) + "</failure>\n";
        }
        const std::vector<std::string> cells = tableCells(result);
        xml += "      <system-out>" +
               xmlEscape("verdict " + cells[2] + ", RMS " + cells[3] + ", max diff " + cells[4] + ", real time " +
                         cells[5] + ", peak RSS " + cells[6]) +
               "</system-out>\n";
        xml += "    </testcase>\n";
    }
    return xml + "  </testsuite>\n</testsuites>\n";
}

std::string resultsJson(const std::vector<EntryResult>& results, const RunSummary& summary)
{
    nlohmann::json root;
    root["manifest"] = summary.manifest;
    root["jobs"] = summary.jobs;
    root["wall_s"] = summary.wallSeconds;
    root["totals"] = {{"entries", results.size()}, {"passed", summary.passed}, {"failed", summary.failed}};
    root["entries"] = nlohmann::json::array();
    for (const EntryResult& result : results) {
        nlohmann::json item;
        item["name"] = result.name;
        item["codec"] = result.codec;
        item["passed"] = result.passed;
        item["verdict"] = result.verdict;
        item["criterion"] = result.criterion;
        item["failures"] = result.failures;
        item["exit_status"] = result.exitStatus;
        item["expected_exit"] = result.expectedExit;
        item["wall_s"] = result.wallSeconds;
        item["audio_s"] = result.audioSeconds;
        item["realtime_factor"] = realTimeFactor(result);
        item["peak_rss_kib"] = result.peakRssKib;
        if (result.compared) {
            const CompareResult& c = result.comparison;
            item["rms_diff"] = c.rmsDiff;
            item["max_abs_diff"] = c.maxAbsDiff;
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
    return root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string htmlReport(const std::vector<EntryResult>& results, const RunSummary& summary)
{
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>vantrel-suite: " +
                       xmlEscape(summary.manifest) + "</title><style>" + kStyle + "</style></head><body>\n";
    html += "<h1>vantrel-suite: " + xmlEscape(summary.manifest) + "</h1>\n";
    char totals[256];
    std::snprintf(totals, sizeof totals,
                  "<p class=\"totals\" id=\"totals\">%zu entries, %zu passed, <span class=\"%s\">%zu failed</span>; "
                  "wall time %.1f s with %d jobs</p>\n",
                  results.size(), summary.passed, summary.failed > 0 ? "bad" : "", summary.failed, summary.wallSeconds,
                  summary.jobs);
    html += totals;
    html += "<p>The plots show the RMS of the difference per 100 ms on a log scale of full scale, with the full "
            "accuracy (green) and limited accuracy (orange) limits.</p>\n";
    html += "<table id=\"results\"><thead><tr>";
    for (const char* column : kColumns) {
        html += std::string("<th>") + column + "</th>";
    }
    html += "</tr></thead><tbody>\n";
    for (const EntryResult& result : results) {
        const std::vector<std::string> cells = tableCells(result);
        html += std::string("<tr class=\"") + (result.passed ? "pass" : "fail") + "\">";
        for (size_t c = 0; c < cells.size(); ++c) {
            const std::string key = sortKey(result, c);
            html += std::string("<td") +
                    (c >= 3 && c <= 6 ? " class=\"num\""
                     : c == 7         ? " class=\"result\""
                                      : "") +
                    (key.empty() ? "" : " data-key=\"" + key + "\"") + ">" + xmlEscape(cells[c]);
            if (c == 0) {
                if (!result.failures.empty()) {
                    html += "<div class=\"why\">" + xmlEscape(failureText(result)) + "</div>";
                }
                if (result.compared && (result.lossy || !result.passed)) {
                    html += svgPlot(result);
                }
            }
            html += "</td>";
        }
        html += "</tr>\n";
    }
    html += "</tbody></table>\n<script>" + std::string(kScript) + "</script>\n</body></html>\n";
    return html;
}
