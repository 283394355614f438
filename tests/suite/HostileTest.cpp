// vantrel-suite fed what a manifest from a shared repository may hold:
// names with escape sequences, markup, NUL, U+FFFE and 4 KiB of text, an
// entry named "..", under a long folder path; programs that leave children
// behind; and the suite itself ended by a signal while entries run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "SuiteTestUtil.h"
#include "tests/e2e/Process.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string xmllint(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"xmllint"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult run = runProgram(argv);
    EXPECT_EQ(run.exitStatus, 0) << args.back() << ": " << run.err;
    std::string value = run.out;
    while (!value.empty() && value.back() == '\n') {
        value.pop_back();
    }
    return value;
}

bool alive(pid_t pid)
{
    // Gone, or a zombie nobody has reaped yet, is not running.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::vector<pid_t> pidsIn(const std::string& path)
{
    std::vector<pid_t> pids;
    std::ifstream in(path);
    long pid = 0;
    while (in >> pid) {
        pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

// A stand-in for vantrel: starts a child in its group and a detached one
// (its own session, re-parented once its parent exits), notes their ids in
// $PIDS, then exits 255 (mode "exit") or waits for them (mode "wait").
std::string writeLeavingProgram(const std::string& dir, const std::string& mode)
{
    const std::string path = dir + "/leaving-" + mode + ".sh";
    writeFileBytes(path, "#!/bin/sh\n"
                         "sleep 300 &\n"
                         "echo $! >> \"$PIDS\"\n"
                         "sh -c 'setsid sleep 300 & echo $! >> \"$PIDS\"' &\n"
                         "wait $!\n" +
                             std::string(mode == "exit" ? "exit 255\n" : "wait\n"));
    chmod(path.c_str(), 0755);
    return path;
}

TEST(SuiteHostile, NamesNeverReachAFileOrTerminalRaw)
{
    // A folder path of about 3.6 KiB, in components of 250 bytes.
    std::string dir = testWorkDir("hostile_names");
    for (int i = 0; i < 14; ++i) {
        dir += "/" + std::string(250, static_cast<char>('a' + i));
    }
    fs::create_directories(dir);
    // The input in a short folder: vantrel takes paths of up to 255 bytes.
    const std::string inputs = testWorkDir("hostile_inputs");
    const std::string input = "in & <'q\"> \x1b[31m.wav";
    fs::copy_file(kData + "/wav/ffmpeg_s16_stereo_list.wav", inputs + "/" + input);
    // The fixture's reference, from make.
    fs::create_directories(dir + "/one");
    fs::copy_file(kData + "/wav/ffmpeg_s16_stereo_list.wav", dir + "/one/a.wav");
    RunResult made = runProgram({kSuite, "make", dir + "/one", "-o", dir + "/one.json"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    const json reference = json::parse(readFileBytes(dir + "/one.json"))["entries"][0]["reference"];
    json wrong = reference;
    wrong["sha256"] = std::string(64, '0');

    const std::vector<std::string> names = {
        "..",
        "../../escape",
        "/etc/passwd",
        "osc \x1b]0;title\x07 bel",
        "csi \x1b[2J c1 \xc2\x9b"
        "31m",
        "markup & < > ]]> \" ' end",
        std::string("nul\0inside", 10),
        "bom \xef\xbf\xbe and \xef\xbf\xbf",
        "utf-8 \xc3\xbc\xe2\x9c\x93",
        std::string(4096, 'n'),
        "cr\rlf\nend",
    };
    json entries = json::array();
    for (size_t i = 0; i < names.size(); ++i) {
        // Every second entry fails on a wrong digest, so its name reaches the
        // failure lines, the kept folders and the JUnit failure too.
        entries.push_back({{"name", names[i]}, {"input", input}, {"reference", i % 2 == 0 ? wrong : reference}});
    }
    // And one that vantrel itself refuses: its own reason reaches every report.
    entries.push_back({{"name", "missing <input>"}, {"input", "missing.wav"}, {"reference", reference}});
    const std::string manifest = dir + "/hostile.json";
    writeFileBytes(manifest, json({{"version", 1}, {"inputs", inputs}, {"entries", entries}}).dump());
    const std::string kept = dir + "/keep/kept";
    RunOptions options;
    options.timeoutSeconds = 300;
    RunResult run = runProgram({kSuite, "run", manifest, "--vantrel", kVantrel, "-j", "16", "--keep", kept, "--junit",
                                dir + "/junit.xml", "--html", dir + "/page.html", "--json", dir + "/results.json"},
                               options);
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
    const size_t entryCount = names.size() + 1;
    const size_t failing = (names.size() + 1) / 2 + 1;

    // The terminal: printable ASCII and newlines only, every row and the totals.
    for (const std::string* text : {&run.out, &run.err}) {
        for (char c : *text) {
            const auto byte = static_cast<unsigned char>(c);
            ASSERT_TRUE(c == '\n' || (byte >= 0x20 && byte < 0x7F)) << "byte " << int(byte) << " in\n" << *text;
        }
    }
    EXPECT_NE(run.out.find("totals: " + std::to_string(entryCount) + " entries, " +
                           std::to_string(entryCount - failing) + " passed, " + std::to_string(failing) + " failed"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("nul\\x00inside "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("osc \\x1b]0;title\\x07 bel"), std::string::npos) << run.out;

    // Kept folders: one per failed entry, each directly under kept, with a
    // plain name; nothing beside kept or above it.
    std::set<std::string> keptNames;
    for (const auto& item : fs::directory_iterator(kept)) {
        const std::string name = item.path().filename().string();
        keptNames.insert(name);
        EXPECT_TRUE(std::regex_match(name, std::regex("[A-Za-z0-9_-][A-Za-z0-9._~-]{0,90}"))) << name;
        EXPECT_TRUE(fs::exists(item.path() / "result.txt")) << name;
    }
    EXPECT_EQ(keptNames.size(), failing);
    std::vector<std::string> beside;
    for (const auto& item : fs::directory_iterator(dir + "/keep")) {
        beside.push_back(item.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"kept"});
    for (const char* stray : {"log.txt", "out.wav", "result.txt", "stderr.txt"}) {
        EXPECT_FALSE(fs::exists(dir + "/" + stray)) << stray;
    }

    // JUnit and the page parse as XML, with every entry and failure in them.
    const std::string junit = dir + "/junit.xml";
    EXPECT_EQ(xmllint({"--xpath", "count(//testcase)", junit}), std::to_string(entryCount));
    // Every failure with the end of vantrel's standard error, and the
    // refused one with vantrel's own reason.
    EXPECT_EQ(xmllint({"--xpath", "count(//testcase[failure]/system-err)", junit}), std::to_string(failing));
    EXPECT_NE(xmllint({"--xpath", "string(//testcase[@name='missing <input>']/failure)", junit})
                  .find("vantrel: failed: the input could not be opened"),
              std::string::npos);
    EXPECT_NE(run.out.find("missing <input>: vantrel: failed: the input could not be opened"), std::string::npos)
        << run.out;
    EXPECT_EQ(xmllint({"--xpath", "count(//testcase/failure)", junit}), std::to_string(failing));
    EXPECT_EQ(xmllint({"--xpath", "count(//testcase/failure[contains(., 'reproduce with: ')])", junit}),
              std::to_string(failing));
    EXPECT_EQ(xmllint({"--xpath", "string(//testcase[starts-with(@name, 'markup')]/@name)", junit}),
              "markup & < > ]]> \" ' end");
    EXPECT_EQ(xmllint({"--xpath", "string(//testcase[starts-with(@name, 'utf-8')]/@name)", junit}),
              "utf-8 \xc3\xbc\xe2\x9c\x93");
    EXPECT_EQ(xmllint({"--xpath", "string-length(//testsuite/@name)", junit}), std::to_string(manifest.size()));
    xmllint({"--noout", dir + "/page.html"});
    EXPECT_EQ(xmllint({"--xpath", "count(//*[local-name()='tbody']/*[local-name()='tr'])", dir + "/page.html"}),
              std::to_string(entryCount));
}

TEST(SuiteHostile, WhatARunStartsEndsWithIt)
{
    const std::string dir = testWorkDir("hostile_children");
    const std::string program = writeLeavingProgram(dir, "exit");
    writeFileBytes(dir + "/a.mp3", "x");
    json entries = json::array();
    for (const char* name : {"first", "second"}) {
        entries.push_back({{"name", name}, {"input", "a.mp3"}, {"expect_exit", 255}});
    }
    writeFileBytes(dir + "/m.json", json({{"version", 1}, {"entries", entries}}).dump());
    RunOptions options;
    options.environment = {"PIDS=" + dir + "/pids"};
    RunResult run = runProgram({kSuite, "run", dir + "/m.json", "--vantrel", program, "-j", "2"}, options);
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    const std::vector<pid_t> pids = pidsIn(dir + "/pids");
    EXPECT_EQ(pids.size(), 4u);
    for (pid_t pid : pids) {
        EXPECT_FALSE(alive(pid)) << pid;
        kill(pid, SIGKILL);  // so that a failure leaves nothing either
    }
}

TEST(SuiteHostile, EndingTheSuiteEndsItsRunsAndWritesReports)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const std::string dir = testWorkDir("hostile_signal_" + std::to_string(signal));
        const std::string program = writeLeavingProgram(dir, "wait");
        const std::string quick = dir + "/quick.sh";
        writeFileBytes(quick, "#!/bin/sh\nexit 255\n");
        chmod(quick.c_str(), 0755);
        writeFileBytes(dir + "/a.mp3", "x");
        json entries = json::array();
        for (int i = 0; i < 5; ++i) {
            entries.push_back({{"name", "slow " + std::to_string(i)}, {"input", "a.mp3"}, {"expect_exit", 255}});
        }
        writeFileBytes(dir + "/m.json", json({{"version", 1}, {"entries", entries}}).dump());
        const std::string tmp = dir + "/tmp";
        fs::create_directories(tmp);
        RunOptions options;
        options.environment = {"PIDS=" + dir + "/pids", "TMPDIR=" + tmp};
        // Both runs started (two children noted each): end the suite.
        options.signalWhenFile = dir + "/pids";
        options.signalAtBytes = 4 * 2;
        options.signalNumber = signal;
        options.timeoutSeconds = 60;
        RunResult run = runProgram({kSuite, "run", dir + "/m.json", "--vantrel", program, "-j", "2", "--junit",
                                    dir + "/junit.xml", "--json", dir + "/results.json"},
                                   options);
        ASSERT_TRUE(run.exited) << signal << " " << run.err;
        EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("totals: 5 entries, 0 passed, 0 failed, 5 not run"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("ended by signal " + std::to_string(signal)), std::string::npos) << run.out;
        EXPECT_EQ(xmllint({"--xpath", "count(//testcase/skipped)", dir + "/junit.xml"}), "5");
        const json results = json::parse(readFileBytes(dir + "/results.json"));
        EXPECT_EQ(results["totals"]["not_run"], 5);
        EXPECT_TRUE(fs::is_empty(tmp)) << "scratch folders left in " << tmp;
        for (pid_t pid : pidsIn(dir + "/pids")) {
            EXPECT_FALSE(alive(pid)) << pid;
            kill(pid, SIGKILL);
        }
    }
}

}  // namespace
