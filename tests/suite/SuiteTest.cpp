// vantrel-suite over a small corpus of the project's fixtures, one or two per
// codec: `make` writes the manifest with ffmpeg's references, `run` passes
// every entry; then with a corrupted reference, a truncated input, an entry
// expecting failure and one whose timeout is too short, exactly the right
// entries fail, in the table, the JUnit XML (read by xmllint), the JSON and
// the kept folders; and the HTML page renders in headless chromium.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Compare.h"
#include "Digest.h"
#include "tests/e2e/Process.h"
#include "tool/ReaderFactory.h"
#include "SuiteTestUtil.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One or two fixtures of every codec vantrel decodes, and a RealAudio file,
// which vantrel describes but does not decode: make expects its refusal.
const char* const kCorpus[] = {
    "wav/ffmpeg_s16_stereo_list.wav",
    "wav/raw_s16_stereo_48k.pcm",
    "mp3/l3-mpeg1-lame-cbr-crc.mp3",
    "mp3/l2-mpeg1-ffmpeg.mp3",
    "aac/adts-lc-stereo.aac",
    "aac/loas-lc-mono.aac",
    "ac3/ac3-48k-stereo.ac3",
    "ac3/eac3-48k-stereo.ec3",
    "flac/flac-16bit-mono.flac",
    "flac/flac-24bit-stereo-96k.flac",
    "ogg/vorbis_stereo.ogg",
    "ogg/opus_stereo.ogg",
    "ogg/flac_stereo.ogg",
    "ape/stereo16_c1000.ape",
    "wma/wmav2-stereo-44k-128k.wma",
    "alac/alac-s16-51.m4a",
    "ra/real144-mono-8k.ra",
};
constexpr size_t kEntries = sizeof kCorpus / sizeof kCorpus[0];
const std::string kRefused = "ra/real144-mono-8k.ra";
const std::set<std::string> kLosslessInputs = {"wav/ffmpeg_s16_stereo_list.wav",
                                               "wav/raw_s16_stereo_48k.pcm",
                                               "flac/flac-16bit-mono.flac",
                                               "flac/flac-24bit-stereo-96k.flac",
                                               "ogg/flac_stereo.ogg",
                                               "ape/stereo16_c1000.ape",
                                               "alac/alac-s16-51.m4a"};

struct Corpus {
    std::string dir;
    std::string manifest;
};

// Copies the corpus into a fresh folder and makes its manifest.
Corpus makeCorpus(const std::string& name)
{
    Corpus corpus;
    const std::string dir = testWorkDir(name);
    corpus.dir = dir + "/corpus";
    for (const char* fixture : kCorpus) {
        fs::create_directories(fs::path(corpus.dir + "/" + fixture).parent_path());
        fs::copy_file(kData + "/" + fixture, corpus.dir + "/" + fixture);
    }
    corpus.manifest = dir + "/manifest.json";
    std::vector<std::string> argv = {kSuite, "make", corpus.dir, "-o", corpus.manifest};
#ifdef VANTREL_CROSS_REFERENCE
    // The reference ffmpeg runs on the build machine's CPU. Its float decoders
    // round to 16 bits differently from the emulated arm64 build on about half
    // of the samples (measured: RMS 0.71 steps, never more than one step), which
    // the full-accuracy measure of a 16-bit output does not allow.
    argv.insert(argv.end(), {"--lossy", "limited"});
#endif
    RunResult made = runProgram(argv, RunOptions());
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    EXPECT_NE(
        made.err.find("ra/real144-mono-8k.ra: ra_144, expects exit 255: RealAudio streams are described, not decoded"),
        std::string::npos)
        << made.err;
    return corpus;
}

json readJson(const std::string& path)
{
    std::ifstream in(path);
    return json::parse(in, nullptr, false);
}

void writeJson(const std::string& path, const json& value)
{
    std::ofstream out(path);
    out << value.dump(2);
}

RunResult runSuite(const std::string& manifest, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = {kSuite, "run", manifest, "--vantrel", kVantrel, "-j", "16"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    RunOptions options;
    options.timeoutSeconds = 600;
    return runProgram(argv, options);
}

// The table's row of an entry: its cells split on runs of spaces.
std::vector<std::string> tableRow(const std::string& out, const std::string& name)
{
    for (const std::string& line : splitLines(out)) {
        if (line.rfind(name + " ", 0) == 0) {
            std::vector<std::string> cells;
            std::istringstream in(line);
            std::string word;
            while (in >> word) {
                cells.push_back(word);
            }
            return cells;
        }
    }
    return {};
}

std::string xpath(const std::string& file, const std::string& expression)
{
    RunResult run = runProgram({"xmllint", "--xpath", expression, file});
    EXPECT_EQ(run.exitStatus, 0) << expression << ": " << run.err;
    std::string value = run.out;
    while (!value.empty() && value.back() == '\n') {
        value.pop_back();
    }
    return value;
}

// Adds loud noise to the reference between two times: a fault in one place.
void corruptPcm(const std::string& path, int rate, int channels, double from, double to)
{
    std::vector<int16_t> samples = samplesOf(readFileBytes(path));
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    const size_t begin = static_cast<size_t>(from * rate) * static_cast<size_t>(channels);
    const size_t end = std::min(samples.size(), static_cast<size_t>(to * rate) * static_cast<size_t>(channels));
    for (size_t i = begin; i < end; ++i) {
        samples[i] = static_cast<int16_t>(std::max(-32768, std::min(32767, samples[i] + noise(random))));
    }
    writeFileBytes(path, bytesOf(samples));
}

const std::string kCorrupted = "ogg/vorbis_stereo.ogg";
const std::string kTruncated = "flac/flac-16bit-mono.flac";
const std::string kExpectsFailure = "bad-header.mp3";
const std::string kTimesOut = "timeout/l2-mpeg1-ffmpeg.mp3";

// The corpus with the four changes; returns the entries' count.
size_t breakCorpus(const Corpus& corpus)
{
    json manifest = readJson(corpus.manifest);
    const fs::path base = fs::path(corpus.manifest).parent_path();
    for (json& entry : manifest["entries"]) {
        if (entry["input"] == kCorrupted) {
            const json& ref = entry["reference"];
            corruptPcm((base / ref["file"].get<std::string>()).string(), ref["rate"], ref["channels"], 0.5, 0.7);
        }
    }
    const std::string truncated = corpus.dir + "/" + kTruncated;
    const std::string whole = readFileBytes(truncated);
    writeFileBytes(truncated, whole.substr(0, whole.size() / 2));
    // Random bytes: no MPEG audio header, which vantrel refuses with 255.
    std::string junk(3000, '\0');
    std::mt19937 random(3);
    for (char& c : junk) {
        c = static_cast<char>(random() & 0x7F);
    }
    writeFileBytes(corpus.dir + "/" + kExpectsFailure, junk);
    manifest["entries"].push_back({{"input", kExpectsFailure}, {"codec", "mp3"}, {"expect_exit", 255}});
    json mp2Reference;
    for (const json& entry : manifest["entries"]) {
        if (entry["input"] == "mp3/l2-mpeg1-ffmpeg.mp3") {
            mp2Reference = entry["reference"];
        }
    }
    // vantrel's fixed waits alone take 2 s.
    manifest["entries"].push_back({{"name", kTimesOut},
                                   {"input", "mp3/l2-mpeg1-ffmpeg.mp3"},
                                   {"codec", "mp2"},
                                   {"timeout_s", 0.5},
                                   {"reference", mp2Reference}});
    writeJson(corpus.manifest, manifest);
    return manifest["entries"].size();
}

TEST(Suite, MakeThenRunPassesTheCorpus)
{
    const Corpus corpus = makeCorpus("suite_pass");
    const json manifest = readJson(corpus.manifest);
    ASSERT_FALSE(manifest.is_discarded());
    ASSERT_EQ(manifest["entries"].size(), kEntries);
    // Lossless codecs get digests, lossy ones PCM files that the device needs.
    for (const json& entry : manifest["entries"]) {
        const std::string input = entry["input"];
        if (input == kRefused) {
            EXPECT_EQ(entry.value("expect_exit", 0), 255);
            EXPECT_FALSE(entry.contains("reference"));
            continue;
        }
        const bool lossless = kLosslessInputs.count(input) != 0;
        EXPECT_EQ(entry["reference"].contains("sha256"), lossless) << input;
        if (!lossless) {
            const fs::path ref =
                fs::path(corpus.manifest).parent_path() / entry["reference"]["file"].get<std::string>();
            EXPECT_GT(fs::file_size(ref), 10000u) << ref;
        }
    }
    const std::string junit = fs::path(corpus.manifest).parent_path() / "junit.xml";
    RunResult run = runSuite(corpus.manifest, {"--junit", junit});
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    for (const json& entry : manifest["entries"]) {
        const std::vector<std::string> row = tableRow(run.out, entry["name"]);
        ASSERT_FALSE(row.empty()) << entry["name"] << "\n" << run.out;
        EXPECT_EQ(row.back(), "pass") << run.out;
    }
    EXPECT_NE(run.out.find("totals: " + std::to_string(kEntries) + " entries, " + std::to_string(kEntries) +
                           " passed, 0 failed; wall time "),
              std::string::npos)
        << run.out;
    EXPECT_EQ(xpath(junit, "string(/testsuites/@tests)"), std::to_string(kEntries));
    EXPECT_EQ(xpath(junit, "count(//testcase)"), std::to_string(kEntries));
    EXPECT_EQ(xpath(junit, "count(//testcase[failure])"), "0");
}

TEST(Suite, ExactlyTheBrokenEntriesFail)
{
    const Corpus corpus = makeCorpus("suite_fail");
    const size_t entries = breakCorpus(corpus);
    const std::string dir = fs::path(corpus.manifest).parent_path();
    RunResult run = runSuite(corpus.manifest,
                             {"--junit", dir + "/junit.xml", "--json", dir + "/results.json", "--keep", dir + "/kept"});
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    const std::set<std::string> failing = {kCorrupted, kTruncated, kTimesOut};

    // The table.
    const json manifest = readJson(corpus.manifest);
    for (const json& entry : manifest["entries"]) {
        const std::string name = entry.contains("name") ? entry["name"] : entry["input"];
        const std::vector<std::string> row = tableRow(run.out, name);
        ASSERT_FALSE(row.empty()) << name << "\n" << run.out;
        EXPECT_EQ(row.back(), failing.count(name) != 0 ? "FAIL" : "pass") << name << "\n" << run.out;
    }
    EXPECT_EQ(tableRow(run.out, kCorrupted)[2], "differs") << run.out;
    EXPECT_EQ(tableRow(run.out, kTimesOut)[2], "timeout") << run.out;
    EXPECT_EQ(tableRow(run.out, kExpectsFailure)[2], "exit") << run.out;  // "exit 255"
    EXPECT_NE(run.out.find("totals: " + std::to_string(entries) + " entries, " + std::to_string(entries - 3) +
                           " passed, 3 failed"),
              std::string::npos)
        << run.out;

    // JUnit XML, as a CI server reads it.
    const std::string junit = dir + "/junit.xml";
    EXPECT_EQ(xpath(junit, "string(/testsuites/@tests)"), std::to_string(entries));
    EXPECT_EQ(xpath(junit, "string(/testsuites/@failures)"), "3");
    EXPECT_EQ(xpath(junit, "count(//testcase[failure])"), "3");
    for (const std::string& name : failing) {
        EXPECT_EQ(xpath(junit, "count(//testcase[@name='" + name + "']/failure)"), "1") << name;
    }
    EXPECT_EQ(xpath(junit, "count(//testcase[@name='" + kExpectsFailure + "']/failure)"), "0");

    // JSON: the same results.
    const json results = readJson(dir + "/results.json");
    ASSERT_FALSE(results.is_discarded());
    EXPECT_EQ(results["totals"]["failed"], 3);
    std::set<std::string> failed;
    for (const json& entry : results["entries"]) {
        if (!entry["passed"].get<bool>()) {
            failed.insert(entry["name"].get<std::string>());
        }
        if (entry["name"] == kCorrupted) {
            // The fault shows where it is: 0.5 to 0.7 s, windows 5 and 6.
            const std::vector<double> rms = entry["rms_per_100ms"];
            ASSERT_GE(rms.size(), 10u);
            EXPECT_LT(rms[2], kLimitedAccuracyRms);
            EXPECT_GT(rms[5], 1e-2);
            EXPECT_GT(rms[6], 1e-2);
            EXPECT_LT(rms[8], kLimitedAccuracyRms);
        }
    }
    EXPECT_EQ(failed, failing);

    // Kept: the output and the log of each failed entry, nothing of the others.
    size_t kept = 0;
    for (const auto& item : fs::directory_iterator(dir + "/kept")) {
        ++kept;
        EXPECT_TRUE(fs::exists(item.path() / "log.txt")) << item.path();
        EXPECT_TRUE(fs::exists(item.path() / "result.txt")) << item.path();
    }
    EXPECT_EQ(kept, 3u);
    EXPECT_GT(fs::file_size(dir + "/kept/ogg_vorbis_stereo.ogg/out.pcm"), 100000u);
}

// One file of every row of README's suffix table, AAC in MP4 and an Opus file
// named .opus included: make expects of each what the tool's own reader
// choice says (a known suffix becomes an entry, decoded or expected to exit
// 255; any other gets a "skipped" line), and run, which checks vantrel's real
// exit status of every entry, is all green. The expectations come from the
// same functions as vantrel's, so this holds whichever rows decode.
TEST(Suite, MakeAgreesWithVantrelOnEverySuffix)
{
    const std::string dir = testWorkDir("suite_suffixes");
    const std::string corpus = dir + "/corpus";
    fs::create_directories(corpus);
    const std::pair<const char*, const char*> copies[] = {
        {"wav/ffmpeg_s16_stereo_list.wav", "s16.wav"}, {"wav/sox_f32_stereo.wav", "float.wav"},
        {"wav/raw_s16_stereo_48k.pcm", "raw.pcm"},     {"mp3/l3-mpeg1-lame-cbr-crc.mp3", "l3.mp3"},
        {"aac/adts-lc-stereo.aac", "adts.aac"},        {"ac3/ac3-48k-stereo.ac3", "a.ac3"},
        {"ac3/eac3-48k-stereo.ec3", "e.ec3"},          {"flac/flac-16bit-mono.flac", "mono.flac"},
        {"ogg/vorbis_stereo.ogg", "vorbis.ogg"},       {"ape/stereo16_c1000.ape", "stereo.ape"},
        {"wma/wmav2-stereo-44k-128k.wma", "v2.wma"},   {"alac/alac-s16-mono-22k.m4a", "alac.m4a"},
        {"alac/alac-s16-mono-22k.m4a", "alac.alac"},   {"ra/real144-mono-8k.ra", "real.ra"},
        {"ogg/opus_stereo.ogg", "opus.opus"},          {"mp3/l3-mpeg1-lame-cbr-crc.mp3", "NAME.MP3"},
    };
    for (const auto& [from, to] : copies) {
        fs::copy_file(kData + "/" + from, corpus + "/" + to);
    }
    // AAC in MP4, the commonest .m4a: ffmpeg moves the ADTS fixture's frames.
    RunResult muxed = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", kData + "/aac/adts-lc-stereo.aac", "-c:a",
                                  "copy", "-f", "mp4", corpus + "/aac.m4a"});
    ASSERT_EQ(muxed.exitStatus, 0) << muxed.err;
    writeFileBytes(corpus + "/notes.txt", "not audio\n");

    const std::string manifestPath = dir + "/manifest.json";
    std::vector<std::string> argv = {kSuite, "make", corpus, "-o", manifestPath};
#ifdef VANTREL_CROSS_REFERENCE
    argv.insert(argv.end(), {"--lossy", "limited"});  // as in makeCorpus
#endif
    RunResult made = runProgram(argv, RunOptions());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const json manifest = readJson(manifestPath);
    std::map<std::string, int> expected;  // entry -> exit status
    for (const json& entry : manifest["entries"]) {
        expected[entry["input"].get<std::string>()] = entry.value("expect_exit", 0);
    }
    size_t decoding = 0;
    for (const auto& item : fs::directory_iterator(corpus)) {
        const std::string name = item.path().filename().string();
        const InputForecast forecast = forecastInput(item.path().c_str());
        if (!forecast.knownSuffix) {
            EXPECT_EQ(expected.count(name), 0u) << name;
            EXPECT_NE(made.err.find("vantrel-suite: skipped " + name + ": vantrel reads no "), std::string::npos)
                << made.err;
            continue;
        }
        ASSERT_EQ(expected.count(name), 1u) << name << "\n" << made.err;
        EXPECT_EQ(expected[name], forecast.decodes ? 0 : 255) << name;
        decoding += forecast.decodes ? 1 : 0;
    }
    // Today's refusals of the table, which no reader change should turn into decodes unnoticed.
    EXPECT_EQ(expected.at("float.wav"), 255);
    EXPECT_EQ(expected.at("real.ra"), 255);
    EXPECT_GE(decoding, 13u);

    const std::string results = dir + "/results.json";
    RunOptions options;
    options.timeoutSeconds = 600;
    RunResult run =
        runProgram({kSuite, "run", manifestPath, "--vantrel", kVantrel, "-j", "16", "--json", results}, options);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    const json outcome = readJson(results);
    ASSERT_FALSE(outcome.is_discarded());
    for (const json& entry : outcome["entries"]) {
        EXPECT_EQ(entry["exit_status"], expected.at(entry["name"].get<std::string>())) << entry.dump();
        EXPECT_TRUE(entry["passed"].get<bool>()) << entry.dump();
    }
}

// The project's whole fixture corpus, as README's session runs it.
TEST(Suite, WholeFixtureCorpusPasses)
{
    const std::string dir = testWorkDir("suite_fixtures");
    const std::string manifest = dir + "/fixtures.json";
    std::vector<std::string> argv = {kSuite, "make", kData, "-o", manifest};
#ifdef VANTREL_CROSS_REFERENCE
    argv.insert(argv.end(), {"--lossy", "limited"});  // as in makeCorpus
#endif
    RunResult made = runProgram(argv, RunOptions());
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const json entries = readJson(manifest)["entries"];
    EXPECT_GE(entries.size(), 70u);
    RunOptions options;
    options.timeoutSeconds = 600;
    // Failed entries' output and logs stay in the work folder.
    std::vector<std::string> runArgv = {kSuite, "run", manifest, "--vantrel", kVantrel, "--keep", dir + "/kept"};
#ifdef VANTREL_CROSS_REFERENCE
    // The default's 23 MiB a run is the native program's; under the emulator a run takes several times that.
    runArgv.insert(runArgv.end(), {"-j", "16"});
#endif
    RunResult run = runProgram(runArgv, options);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("totals: " + std::to_string(entries.size()) + " entries, " + std::to_string(entries.size()) +
                           " passed, 0 failed"),
              std::string::npos)
        << run.out;
}

// chromium from PATH, headless, with what it needs on a closed network.
std::vector<std::string> chromium(const std::string& profile)
{
    std::vector<std::string> argv = {"chromium",
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--no-first-run",
                                     "--user-data-dir=" + profile,
                                     "--enable-logging=stderr",
                                     "--v=0"};
    if (geteuid() == 0) {
        argv.push_back("--no-sandbox");
    }
    return argv;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

TEST(Suite, HtmlReportRendersInABrowser)
{
    const Corpus corpus = makeCorpus("suite_html");
    const size_t entries = breakCorpus(corpus);
    const std::string dir = fs::path(corpus.manifest).parent_path();
    const std::string page = dir + "/report.html";
    RunResult run = runSuite(corpus.manifest, {"--html", page});
    ASSERT_EQ(run.exitStatus, 1) << run.out << run.err;
    const std::string html = readFileBytes(page);
    // Self-contained: nothing is fetched.
    EXPECT_EQ(html.find("src="), std::string::npos);
    EXPECT_EQ(html.find("href="), std::string::npos);
    // Well-formed XML as it stands, as a program reads it.
    RunResult lint = runProgram({"xmllint", "--noout", page});
    EXPECT_EQ(lint.exitStatus, 0) << lint.err;
    // Failures first as written: the first rows are the three failed ones.
    const size_t rowsStart = html.find("<tbody>");
    ASSERT_NE(rowsStart, std::string::npos);
    size_t at = rowsStart;
    for (int row = 0; row < 3; ++row) {
        at = html.find("<tr class=\"", at + 1);
        EXPECT_EQ(html.compare(at, 15, "<tr class=\"fail"), 0) << html.substr(at, 80);
    }
    // The header: when, where, which vantrel (path and SHA-256), what ran.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string digest = fileDigest(kVantrel, 0, static_cast<int64_t>(fs::file_size(kVantrel)), Digest::Sha256);
    for (const std::string& fact :
         {std::string("<th>date and time</th><td>20"), "<th>host</th><td>" + std::string(host),
          "<th>vantrel</th><td>" + kVantrel, "<th>vantrel SHA-256</th><td>" + digest,
          "<th>manifest</th><td>" + corpus.manifest}) {
        EXPECT_NE(html.find(fact), std::string::npos) << fact;
    }
    // The command line as the suite saw it (under an emulator its first word
    // is the program itself, not the wrapper the test started).
    const std::string commandHead = "<th>command line</th><td>";
    const size_t command = html.find(commandHead);
    ASSERT_NE(command, std::string::npos);
    const std::string commandCell =
        html.substr(command + commandHead.size(), html.find("</td>", command) - command - commandHead.size());
    EXPECT_NE(commandCell.find("vantrel-suite"), std::string::npos) << commandCell;
    EXPECT_NE(commandCell.find(" run " + corpus.manifest + " "), std::string::npos) << commandCell;
    EXPECT_NE(commandCell.find(" --html " + page), std::string::npos) << commandCell;

    // The page as the browser built it, sorted by RMS, largest first.
    std::vector<std::string> argv = chromium(dir + "/profile");
    argv.push_back("--dump-dom");
    argv.push_back("file://" + page + "#sort=-3");
    RunOptions options;
    options.timeoutSeconds = 120;
    RunResult browser = runProgram(argv, options);
    ASSERT_EQ(browser.exitStatus, 0) << browser.err;
    const std::string& dom = browser.out;
    for (const std::string& line : splitLines(browser.err)) {
        EXPECT_EQ(line.find(":CONSOLE"), std::string::npos) << line;
    }
    EXPECT_NE(dom.find("data-ready=\"yes\""), std::string::npos) << "the page's script did not run to its end";
    EXPECT_NE(dom.find("data-sorted=\"-3\""), std::string::npos);
    const size_t body = dom.find("<tbody>");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(count(dom.substr(body), "<tr class="), entries);
    // The corrupted entry, the only one with a difference, sorts first.
    const size_t firstRow = dom.find("<tr class=", body);
    EXPECT_EQ(dom.find("<td data-text=\"" + kCorrupted + "\"", firstRow), dom.find("<td", firstRow));
    // A plot for every lossy entry and for the compared failure, each with a
    // line of points and the two limits.
    size_t lossy = 0;
    for (const char* fixture : kCorpus) {
        lossy += kLosslessInputs.count(fixture) == 0 && std::string(fixture).rfind("ra/", 0) != 0 ? 1 : 0;
    }
    EXPECT_EQ(count(dom, "<svg class=\"plot\""), lossy) << run.out;
    // Failed plots open, passing ones folded away; a time axis with ticks
    // and the windows' values for the read-out.
    EXPECT_EQ(count(html, "<details class=\"plot\" open=\"open\">"), 1u);
    EXPECT_EQ(count(html, "<details class=\"plot\">"), lossy - 1);
    EXPECT_GE(count(html, "class=\"time-tick\""), 2 * lossy);
    EXPECT_EQ(count(html, " data-rms=\""), lossy);
    EXPECT_EQ(count(dom, "class=\"limit-full\""), lossy);
    EXPECT_EQ(count(dom, "class=\"limit-limited\""), lossy);
    for (size_t at = dom.find("<polyline class=\"rms\" points=\""); at != std::string::npos;
         at = dom.find("<polyline class=\"rms\" points=\"", at + 1)) {
        const size_t start = at + std::string("<polyline class=\"rms\" points=\"").size();
        const std::string points = dom.substr(start, dom.find('"', start) - start);
        EXPECT_GE(count(points, ","), 2u) << points;
    }
}

}  // namespace
