// Whole-program runs of the built vantrel: the table of cases.txt (output
// compared with ffmpeg's decode), and the runs that need their own checks
// (audio track, signals, bad save paths).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"

#if defined(__SANITIZE_THREAD__)
#define VANTREL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_TSAN 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

const std::string kData = VANTREL_TEST_DATA;
const std::string kProgram = VANTREL_PROGRAM;
const std::string kWork = VANTREL_E2E_WORK;
constexpr size_t kWaveHeader = 44;

struct Row {
    std::string name;
    std::string fixture;
    std::string compare;
    std::vector<std::string> vantrelArgs;
    std::vector<std::string> reference;
};

std::vector<std::string> splitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

std::vector<Row> loadRows()
{
    std::vector<Row> rows;
    std::ifstream in(VANTREL_E2E_CASES);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> words = splitWords(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        Row row;
        row.name = words[0];
        row.fixture = words.size() > 1 ? words[1] : "";
        row.compare = words.size() > 2 ? words[2] : "";
        if (words.size() > 3 && words[3] != "-") {
            std::string arg;
            std::istringstream args(words[3]);
            while (std::getline(args, arg, ',')) {
                row.vantrelArgs.push_back(arg);
            }
        }
        row.reference.assign(words.begin() + std::min<size_t>(4, words.size()), words.end());
        rows.push_back(row);
    }
    return rows;
}

uint32_t le32(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + static_cast<size_t>(i)]);
    }
    return value;
}

uint16_t le16(const std::string& bytes, size_t offset)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[offset]) | (static_cast<uint8_t>(bytes[offset + 1]) << 8));
}

std::string workDir(const std::string& name)
{
    std::string dir = kWork + "/" + name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// ffmpeg's decode of fixture into a raw file; empty on failure (reason in error).
std::string ffmpegReference(const std::string& fixture, std::vector<std::string> args, const std::string& out,
                            std::string* error)
{
    bool hasInput = false;
    for (std::string& a : args) {
        if (a == "{in}") {
            a = fixture;
            hasInput = true;
        }
    }
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-v", "error"};
    if (!hasInput) {
        argv.push_back("-i");
        argv.push_back(fixture);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("-y");
    argv.push_back(out);
    RunResult run = runProgram(argv);
    if (!run.exited || run.exitStatus != 0) {
        *error = "ffmpeg failed: " + run.err;
        return "";
    }
    return readFileBytes(out);
}

// "rate,channels" of the first audio stream, as ffprobe reports them.
std::string probeRateChannels(const std::string& fixture)
{
    RunResult run = runProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                "stream=sample_rate,channels", "-of", "csv=p=0", fixture});
    std::string text = run.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Checks the saved WAVE header and returns the PCM behind it.
std::string checkedWavePcm(const std::string& saved, uint32_t rate, uint32_t channels)
{
    EXPECT_GE(saved.size(), kWaveHeader);
    if (saved.size() < kWaveHeader) {
        return "";
    }
    EXPECT_EQ(saved.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(saved, 4), saved.size() - 8) << "riffSize";
    EXPECT_EQ(saved.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(saved, 16), 16u) << "formatSize";
    EXPECT_EQ(le16(saved, 20), 1u) << "compressionCode";
    EXPECT_EQ(le16(saved, 22), channels) << "numChannels";
    EXPECT_EQ(le32(saved, 24), rate) << "sampleRate";
    const uint32_t blockAlign = le16(saved, 32);
    EXPECT_EQ(blockAlign, channels * (le16(saved, 34) / 8u)) << "blockAlign";
    EXPECT_EQ(le32(saved, 28), rate * blockAlign) << "bytesPerSecond";
    EXPECT_EQ(saved.substr(36, 4), "data");
    EXPECT_EQ(le32(saved, 40), saved.size() - kWaveHeader) << "dataSize";
    return saved.substr(kWaveHeader);
}

// A cross build compares its decode with the build machine's ffmpeg, which
// runs on another CPU. Where the decoder computes in floating point, a 16-bit
// sample may round differently there (libswresample converts with each CPU's
// own vector code), so a cross build lets each such sample be off by one; the
// length and every other sample still match exactly. Natively: never.
bool offByCrossRoundingOnly(const std::string& ours, const std::string& reference, const Row& row,
                            const std::string& fixture)
{
#ifdef VANTREL_CROSS_REFERENCE
    const bool s16 = std::find(row.reference.begin(), row.reference.end(), "s16le") != row.reference.end();
    if (!s16 || reference.size() % 2 != 0 || ours.size() < reference.size()) {
        return false;
    }
    RunResult probe = runProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                  "stream=sample_fmt", "-of", "csv=p=0", fixture});
    // ffprobe names the default decoder's format; a row may name a float twin ("mp2float").
    const bool floatTwin = std::any_of(row.reference.begin(), row.reference.end(), [](const std::string& arg) {
        return arg.size() > 5 && arg.compare(arg.size() - 5, 5, "float") == 0;
    });
    if (!floatTwin && probe.out.rfind("flt", 0) != 0 && probe.out.rfind("dbl", 0) != 0) {
        return false;
    }
    size_t offByOne = 0;
    for (size_t i = 0; i < reference.size(); i += 2) {
        const int a = static_cast<int16_t>(le16(ours, i));
        const int b = static_cast<int16_t>(le16(reference, i));
        if (a - b > 1 || b - a > 1) {
            return false;
        }
        offByOne += a != b ? 1 : 0;
    }
    std::cout << "cross build: " << offByOne << " of " << reference.size() / 2 << " samples rounded one off ffmpeg's\n";
    return true;
#else
    (void)ours;
    (void)reference;
    (void)row;
    (void)fixture;
    return false;
#endif
}

// First differing byte offset, for the failure message.
size_t firstDifference(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return n;
}

// The data chunk of a WAVE file, found by walking its chunks.
std::string waveData(const std::string& file)
{
    size_t position = 12;
    while (position + 8 <= file.size()) {
        uint32_t size = le32(file, position + 4);
        if (file.compare(position, 4, "data") == 0) {
            return file.substr(position + 8, size);
        }
        position += 8 + size + (size & 1u);
    }
    return "";
}

// The run's summary lines on standard error (the service may print other lines there).
std::vector<std::string> summaryLines(const std::string& err)
{
    std::vector<std::string> found;
    for (const std::string& line : splitLines(err)) {
        if (line.rfind("vantrel: ", 0) == 0 && line.find(" frames read, ") != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

// Checks the one summary line of a run that saved pcmBytes of PCM from input.
void expectSummary(const std::string& err, const std::string& input, size_t pcmBytes)
{
    const std::vector<std::string> lines = summaryLines(err);
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_EQ(lines[0].rfind("vantrel: " + input + ": codec ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" frames read, " + std::to_string(pcmBytes) + " bytes of PCM written ("), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("x real time"), std::string::npos) << lines[0];
}

// Placeholders of a "fails" row: {work} the row's directory, {readonly} a
// read-only directory in it, {path:N} a path of exactly N bytes in it,
// {dir:NAME} a directory NAME made in it.
std::string expandPlaceholders(std::string text, const std::string& dir)
{
    for (size_t at = text.find("{dir:"); at != std::string::npos; at = text.find("{dir:")) {
        const size_t end = text.find('}', at);
        const std::string path = dir + "/" + text.substr(at + 5, end - at - 5);
        fs::create_directories(path);
        text.replace(at, end - at + 1, path);
    }
    for (size_t at = text.find("{path:"); at != std::string::npos; at = text.find("{path:")) {
        const size_t end = text.find('}', at);
        const size_t length = std::stoul(text.substr(at + 6, end - at - 6));
        std::string path = dir + "/";
        path += std::string(length > path.size() ? length - path.size() : 0, 'p');
        text.replace(at, end - at + 1, path);
    }
    for (const char* name : {"{work}", "{readonly}"}) {
        const std::string replacement = std::string(name) == "{work}" ? dir : dir + "/readonly";
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
            text.replace(at, strlen(name), replacement);
        }
    }
    return text;
}

// Regular files under dir.
size_t filesUnder(const std::string& dir)
{
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

std::vector<std::string> vantrelArgs(const std::string& fixture, const std::string& save)
{
    std::vector<std::string> argv = {kProgram, "-f=" + fixture};
    if (!save.empty()) {
        argv.push_back("-v=" + save);
    }
    return argv;
}

// Test names and failure messages show the row by its name.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// The length in samples that an Ogg Vorbis or Opus file gives: its last
// page's granule position, for Opus less the identification header's
// pre-skip; -1 when the file does not end with an end-of-stream page.
int64_t oggStreamLength(const std::string& path)
{
    const std::string file = readFileBytes(path);
    size_t at = 0;
    size_t last = std::string::npos;
    while (at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0) {
        last = at;
        size_t length = 27 + static_cast<uint8_t>(file[at + 26]);
        for (size_t i = 0; i < static_cast<uint8_t>(file[at + 26]); ++i) {
            length += static_cast<uint8_t>(file[at + 27 + i]);
        }
        at += length;
    }
    if (last == std::string::npos || at != file.size() || (file[last + 5] & 0x04) == 0) {
        return -1;
    }
    const int64_t granule =
        static_cast<int64_t>(le32(file, last + 6) | static_cast<uint64_t>(le32(file, last + 10)) << 32);
    const size_t head = 27 + static_cast<uint8_t>(file[26]);
    const bool opus = file.compare(head, 8, "OpusHead") == 0;
    return opus ? granule - le16(file, head + 10) : granule;
}

// Bytes per sample frame of a row's output: its reference's sample format
// and channels (-ac, else the fixture's).
size_t outputFrameBytes(const Row& row, const std::string& fixture)
{
    const auto has = [&](const char* word) {
        return std::find(row.reference.begin(), row.reference.end(), word) != row.reference.end();
    };
    const size_t sampleBytes = has("s32le") ? 4 : has("u8") ? 1 : 2;
    const auto ac = std::find(row.reference.begin(), row.reference.end(), "-ac");
    if (ac != row.reference.end() && ac + 1 != row.reference.end()) {
        return sampleBytes * std::stoul(*(ac + 1));
    }
    const std::string probed = probeRateChannels(fixture);
    return sampleBytes * std::stoul(probed.substr(probed.find(',') + 1));
}

// Longest tail a "prefix" row may carry beyond the reference (about 85 ms of
// 48 kHz stereo 16-bit PCM).
constexpr size_t kMaxPrefixTailBytes = 16384;

class E2eRow : public ::testing::TestWithParam<Row> {};

TEST_P(E2eRow, DecodesLikeFfmpeg)
{
    const Row& row = GetParam();
    ASSERT_TRUE(row.compare == "exact" || row.compare == "prefix" || row.compare == "granule" ||
                row.compare == "nopcm" || row.compare == "fails")
        << "bad compare mode " << row.compare;
    const std::string fixture = kData + "/" + row.fixture;
    ASSERT_TRUE(fs::exists(fixture)) << fixture;
    const std::string dir = workDir(row.name);
    const std::string saved = dir + "/out.pcm";
    if (row.compare == "fails") {
        // The run must end with 255 and the row's line, and leave no file.
        RunOptions options;
        options.environment.push_back("AUDIO_HOST_READER_TIMEOUT_MS=300");
        std::vector<std::string> argv = vantrelArgs(fixture, saved);
        bool readOnly = false;
        for (const std::string& arg : row.vantrelArgs) {
            readOnly = readOnly || arg.find("{readonly}") != std::string::npos;
            if (arg.rfind("env:", 0) == 0) {
                options.environment.push_back(arg.substr(4));
            } else {
                argv.push_back(expandPlaceholders(arg, dir));
            }
        }
        if (readOnly) {
            if (geteuid() == 0) {
                GTEST_SKIP() << "root writes into read-only directories";
            }
            fs::create_directories(dir + "/readonly");
            fs::permissions(dir + "/readonly", fs::perms::owner_read | fs::perms::owner_exec);
        }
        std::string line;
        for (const std::string& word : row.reference) {
            line += (line.empty() ? "" : " ") + word;
        }
        line = expandPlaceholders(line, dir);
        RunResult run = runProgram(argv, options);
        ASSERT_TRUE(run.exited) << "signal " << run.termSignal << "\n" << run.out;
        EXPECT_EQ(run.exitStatus, 255) << run.out;
        EXPECT_GE(findLine(splitLines(run.out), line), 0) << "missing: " << line << "\n--- output:\n" << run.out;
        EXPECT_EQ(filesUnder(dir), 0u) << "a failed run left a file";
        if (readOnly) {
            fs::permissions(dir + "/readonly", fs::perms::owner_all);
        }
        return;
    }
    if (row.compare == "nopcm") {
        // Read or recognised, but nothing decoded: not a complete run.
        fs::remove(saved);
        RunResult run = runProgram(vantrelArgs(fixture, saved));
        ASSERT_TRUE(run.exited) << "signal " << run.termSignal << "\n" << run.out;
        EXPECT_EQ(run.exitStatus, 255) << run.out;
        EXPECT_TRUE(!fs::exists(saved) || fs::file_size(saved) == 0) << run.out;
        expectSummary(run.err, fixture, 0);
        std::string reason;
        for (const std::string& word : row.reference) {
            reason += (reason.empty() ? "" : " ") + word;
        }
        const std::vector<std::string> summary = summaryLines(run.err);
        ASSERT_EQ(summary.size(), 1u);
        const std::string ending = "; failed: " + reason;
        EXPECT_TRUE(summary[0].size() > ending.size() &&
                    summary[0].compare(summary[0].size() - ending.size(), ending.size(), ending) == 0)
            << summary[0];
        return;
    }

    std::string error;
    const std::string reference = ffmpegReference(fixture, row.reference, dir + "/reference.raw", &error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_FALSE(reference.empty()) << "ffmpeg made no PCM";

    std::vector<std::string> argv = vantrelArgs(fixture, saved);
    RunOptions options;
    for (const std::string& arg : row.vantrelArgs) {
        if (arg.rfind("stdin:", 0) == 0) {
            options.stdinFile = kData + "/" + arg.substr(6);
        } else if (arg.rfind("fd3:", 0) == 0) {
            options.openFiles.emplace_back(3, kData + "/" + arg.substr(4));
        } else {
            argv.push_back(arg);
        }
    }
    for (const std::string& path : {options.stdinFile, options.openFiles.empty() ? "" : options.openFiles[0].second}) {
        ASSERT_TRUE(path.empty() || fs::exists(path)) << path;
    }
    RunResult run = runProgram(argv, options);
    ASSERT_TRUE(run.exited) << "signal " << run.termSignal << "\n" << run.out;
    ASSERT_EQ(run.exitStatus, 0) << run.out;

    bool ok = false;
    std::string ours = readFileBytes(saved, &ok);
    ASSERT_TRUE(ok) << "no output file\n" << run.out;
    const std::string suffix = fs::path(fixture).extension().string();
    expectSummary(run.err, fixture, ours.size() - (suffix == ".wav" ? kWaveHeader : 0));
    if (suffix == ".wav") {
        std::string probed = probeRateChannels(fixture);
        unsigned rate = 0;
        unsigned channels = 0;
        ASSERT_EQ(sscanf(probed.c_str(), "%u,%u", &rate, &channels), 2) << probed;
        ours = checkedWavePcm(ours, rate, channels);
    }
    if (row.compare == "exact") {
        EXPECT_EQ(ours.size(), reference.size());
        EXPECT_TRUE(ours == reference ||
                    (ours.size() == reference.size() && offByCrossRoundingOnly(ours, reference, row, fixture)))
            << "first difference at byte " << firstDifference(ours, reference);
    } else {
        if (row.compare == "granule") {
            const int64_t samples = oggStreamLength(fixture);
            ASSERT_GT(samples, 0) << "no end-of-stream page in " << fixture;
            EXPECT_EQ(ours.size(), static_cast<size_t>(samples) * outputFrameBytes(row, fixture))
                << "not the stream's length of " << samples << " samples";
        }
        ASSERT_GE(ours.size(), reference.size());
        // Ours runs longer by the tail that the reference cuts at the last
        // granule position: a fraction of a codec frame, never a whole second.
        EXPECT_LE(ours.size() - reference.size(), kMaxPrefixTailBytes) << "tail longer than expected";
        EXPECT_TRUE(ours.compare(0, reference.size(), reference) == 0 ||
                    offByCrossRoundingOnly(ours, reference, row, fixture))
            << "first difference at byte " << firstDifference(ours, reference);
    }
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, E2eRow, ::testing::ValuesIn(loadRows()), rowName);

// ---- runs with their own checks ------------------------------------------

const std::string kWavFixture = kData + "/wav/ffmpeg_s16_stereo_list.wav";

void expectLinesInOrder(const std::string& out, const std::vector<std::string>& expected)
{
    std::vector<std::string> lines = splitLines(out);
    int at = 0;
    for (const std::string& line : expected) {
        int found = findLine(lines, line, at);
        ASSERT_GE(found, 0) << "missing, or out of order: " << line << "\n--- output:\n" << out;
        at = found + 1;
    }
}

// The crash report after "[AST][WRN]Signal N received.": signum, errno,
// address, and a non-empty stack trace between its two lines.
void expectCrashReport(const std::string& out, int signum)
{
    std::vector<std::string> lines = splitLines(out);
    int warn = findLine(lines, "[AST][WRN]Signal " + std::to_string(signum) + " received.");
    ASSERT_GE(warn, 0) << out;
    ASSERT_LT(static_cast<size_t>(warn + 5), lines.size()) << out;
    EXPECT_EQ(lines[static_cast<size_t>(warn + 1)], "signum = " + std::to_string(signum));
    EXPECT_EQ(lines[static_cast<size_t>(warn + 2)].rfind("info.si_errno = ", 0), 0u) << out;
    EXPECT_EQ(lines[static_cast<size_t>(warn + 3)].rfind("info.si_addr  = ", 0), 0u) << out;
    EXPECT_EQ(lines[static_cast<size_t>(warn + 4)], "Stack trace:");
    int end = findLine(lines, "End of stack trace", warn);
    ASSERT_GT(end, warn + 5) << "no stack entries\n" << out;
    EXPECT_EQ(static_cast<size_t>(end), lines.size() - 1) << "the report is the last output\n" << out;
}

TEST(E2eTrack, AlsaFileDeviceCapturesTheInputPcm)
{
    const std::string dir = workDir("track");
    const std::string captured = dir + "/track.raw";
    RunOptions options;
    options.environment.push_back("AUDIO_HOST_MAIN_DEVICE=file:'" + captured + "',raw");
    RunResult run = runProgram(vantrelArgs(kWavFixture, ""), options);
    ASSERT_TRUE(run.exited) << run.out;
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    expectLinesInOrder(run.out, {"[AST][ERR]Inexistent save file name, decode to track will be activated.",
                                 "[AST][WRN]Read audio data stopped."});
    bool ok = false;
    const std::string pcm = readFileBytes(captured, &ok);
    ASSERT_TRUE(ok) << "ALSA wrote no file\n" << run.err;
    const std::string input = waveData(readFileBytes(kWavFixture));
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(pcm.size(), input.size());
    EXPECT_TRUE(pcm == input) << "first difference at byte " << firstDifference(pcm, input);
}

// A stereo 48 kHz noise WAVE file of the given length in dir.
std::string longWave(const std::string& dir, int seconds)
{
    const std::string path = dir + "/long.wav";
    RunResult made = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                 "anoisesrc=d=" + std::to_string(seconds) + ":r=48000:seed=7", "-ac", "2", "-c:a",
                                 "pcm_s16le", "-y", path});
    EXPECT_EQ(made.exitStatus, 0) << made.err;
    return path;
}

// The saved PCM is the start of the input's, cut short by the signal.
void expectStartOfInput(const std::string& pcm, const std::string& input)
{
    EXPECT_GT(pcm.size(), 0u);
    EXPECT_LT(pcm.size(), input.size()) << "the run was not stopped early";
    EXPECT_TRUE(input.compare(0, pcm.size(), pcm) == 0)
        << "saved PCM is not the start of the input; first difference at byte " << firstDifference(pcm, input);
}

// Saves input as WAVE and sends signum once the first PCM arrived, or once
// the saved file holds atBytes.
RunResult saveAndSignal(const std::string& input, const std::string& saved, int signum, long long atBytes = 0)
{
    RunOptions options;
    if (atBytes > 0) {
        options.signalWhenFile = saved;
        options.signalAtBytes = atBytes;
    } else {
        // The output thread prints this at the first PCM, so feeding is under way.
        options.signalAfter = "[AST][INF]Encode params:";
    }
    options.signalNumber = signum;
    RunResult run = runProgram(vantrelArgs(input, saved), options);
    EXPECT_TRUE(run.signalSent);
    return run;
}

TEST(E2eSignals, Sigusr1DrainsAndLeavesACompleteWave)
{
    const std::string dir = workDir("sigusr1");
    const std::string longInput = longWave(dir, 120);
    const std::string saved = dir + "/out.wav";
    RunResult run = saveAndSignal(longInput, saved, SIGUSR1);
    ASSERT_TRUE(run.exited) << run.out;
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    expectLinesInOrder(run.out, {"[AST][INF]Signal SIGUSR1 received, progress is terminated manually.",
                                 "[AST][WRN]Read audio data stopped.",
                                 "[AST][INF]Decoder(decoder0) is working still, waiting..."});
    const std::string input = waveData(readFileBytes(longInput));
    std::string probed = probeRateChannels(longInput);
    ASSERT_EQ(probed, "48000,2");
    expectStartOfInput(checkedWavePcm(readFileBytes(saved), 48000, 2), input);
}

// SIGINT in the middle of a save: the crash report, and a WAVE file with
// sizes patched to what is on disk (the summary counts it), which ffprobe
// reads. That no byte the writer took is lost is checked byte for byte by
// OutputFileCrash in the tool's tests.
TEST(E2eSignals, SigintDuringASaveLeavesACompleteWave)
{
    const std::string dir = workDir("sigint-save");
    // The signal comes when a megabyte is on disk, long before the end.
    const std::string input = longWave(dir, 300);
    const std::string saved = dir + "/out.wav";
    RunResult run = saveAndSignal(input, saved, SIGINT, 1 << 20);
    ASSERT_TRUE(run.exited) << "signal " << run.termSignal;
    EXPECT_EQ(run.exitStatus, 255);
    expectCrashReport(run.out, SIGINT);

    const std::string file = readFileBytes(saved);
    ASSERT_GT(file.size(), kWaveHeader);
    const std::string pcm = checkedWavePcm(file, 48000, 2);
    expectStartOfInput(pcm, waveData(readFileBytes(input)));
    const std::vector<std::string> summary = summaryLines(run.err);
    ASSERT_EQ(summary.size(), 1u) << run.err;
    const size_t at = summary[0].find(" frames read, ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::stoull(summary[0].substr(at + 14)), pcm.size()) << summary[0];

    RunResult probe =
        runProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,channels", "-of", "csv=p=0", saved});
    EXPECT_EQ(probe.exitStatus, 0) << probe.err;
    EXPECT_EQ(probe.out, "pcm_s16le,2\n") << probe.err;
    EXPECT_EQ(probe.err, "");
    fs::remove_all(dir);
}

// The crash report goes to standard output, which may be a pipe that nobody
// reads (a stuck pager or log collector), where its first write blocks. The
// save file is completed before the report, so that the second SIGTERM,
// which ends the process while the first one's report waits there, leaves a
// complete WAVE file with what was on disk at the first signal.
TEST(E2eSignals, SignalWhileTheLogPipeIsStuckLeavesACompleteWave)
{
    const std::string dir = workDir("stuck-log");
    const std::string input = longWave(dir, 300);
    const std::string saved = dir + "/out.wav";
    RunOptions options;
    options.signalWhenFile = saved;
    options.signalAtBytes = 1 << 20;
    options.signalNumber = SIGTERM;
    options.stallStdoutBeforeSignal = true;
    options.repeatSignalAfterMs = 1000;
    RunResult run = runProgram(vantrelArgs(input, saved), options);
    ASSERT_TRUE(run.exited) << "signal " << run.termSignal;
    EXPECT_EQ(run.exitStatus, 255);
    const std::string pcm = checkedWavePcm(readFileBytes(saved), 48000, 2);
    EXPECT_GE(pcm.size() + kWaveHeader, static_cast<size_t>(1 << 20));
    expectStartOfInput(pcm, waveData(readFileBytes(input)));
    // The summary comes although the report never got out, with what is on disk.
    expectSummary(run.err, input, pcm.size());
    EXPECT_NE(run.err.find("; failed: ended by signal 15\n"), std::string::npos) << run.err;
    fs::remove_all(dir);
}

// Standard output already full when the run starts (a terminal stopped with
// Ctrl-S, a log pipe that nobody reads): the first line blocks the only
// thread there, before the output thread exists, and the first SIGTERM's
// report blocks on it too. The second SIGTERM still ends the run, with 255
// and the summary on standard error; no save file was begun. Several runs
// side by side, as the signals may meet the run at different points.
TEST(E2eSignals, SecondSigtermEndsARunWhoseStandardOutputWasFullFromTheStart)
{
#ifdef VANTREL_TSAN
    GTEST_SKIP() << "ThreadSanitizer holds a signal that arrives while a handler runs until that handler returns";
#endif
    constexpr int kRuns = 3;
    const std::string dir = workDir("stdout-full-at-start");
    std::vector<std::future<RunResult>> runs;
    for (int i = 0; i < kRuns; ++i) {
        runs.push_back(std::async(std::launch::async, [&, i] {
            RunOptions options;
            options.stdoutFullFromStart = true;
            options.signalNumber = SIGTERM;
            options.signalAfterMs = 1000;
            options.repeatSignalAfterMs = 1000;
            options.timeoutSeconds = 30;
            return runProgram(vantrelArgs(kWavFixture, dir + "/out" + std::to_string(i) + ".wav"), options);
        }));
    }
    for (int i = 0; i < kRuns; ++i) {
        const RunResult run = runs[static_cast<size_t>(i)].get();
        ASSERT_FALSE(run.timedOut) << "the run did not end after the second SIGTERM";
        ASSERT_TRUE(run.exited) << "killed by signal " << run.termSignal;
        EXPECT_EQ(run.exitStatus, 255);
        expectSummary(run.err, kWavFixture, 0);
        EXPECT_NE(run.err.find("; failed: ended by signal 15\n"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir + "/out" + std::to_string(i) + ".wav")) << "the run got past its first line";
        EXPECT_EQ(run.out.find("[AST]"), std::string::npos) << "the first line got out";
    }
    fs::remove_all(dir);
}

// On a terminal, standard error shows one progress line rewritten in place,
// at most four times a second, cleared before the summary; standard output
// keeps only the log.
TEST(E2eReport, ProgressLineOnATerminalOnly)
{
    const std::string dir = workDir("progress");
    const std::string input = longWave(dir, 20);
    const std::string device = dir + "/track.raw";
    RunOptions options;
    options.stderrTerminal = true;
    // The feed loop reads its 1000 frames within the run's first second:
    // without the limit each would print a line.
    options.environment.push_back("AUDIO_HOST_MAIN_DEVICE=file:'" + device + "',raw");
    const auto started = std::chrono::steady_clock::now();
    RunResult run = runProgram(vantrelArgs(input, ""), options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(run.out.find("% read"), std::string::npos) << "progress on standard output";

    size_t updates = 0;
    for (size_t at = run.err.find("\rvantrel: "); at != std::string::npos; at = run.err.find("\rvantrel: ", at + 1)) {
        ++updates;
        EXPECT_NE(run.err.find("% read, ", at), std::string::npos);
    }
    EXPECT_GE(updates, 2u) << run.err;
    EXPECT_LE(static_cast<double>(updates), seconds * 4 + 1) << run.err;
    EXPECT_NE(run.err.find("100% read, "), std::string::npos) << run.err;
    const size_t summary = run.err.find("vantrel: " + input + ": codec 0, ");
    ASSERT_NE(summary, std::string::npos) << run.err;
    EXPECT_EQ(run.err.compare(summary - 4, 4, "\r\033[K"), 0) << "the progress line is cleared before the summary";
    EXPECT_EQ(run.err.find("\rvantrel: ", summary), std::string::npos) << "no progress after the summary";

    // Without a terminal: the summary alone.
    RunResult piped = runProgram(vantrelArgs(kWavFixture, dir + "/out.wav"));
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(summaryLines(piped.err).size(), 1u) << piped.err;

    // The log on the same terminal would start its lines behind the progress
    // line: no progress then, the log and the summary alone.
    RunOptions shared = options;
    shared.stdoutTerminal = true;
    RunResult both = runProgram(vantrelArgs(kWavFixture, dir + "/out.wav"), shared);
    ASSERT_TRUE(both.exited);
    EXPECT_EQ(both.exitStatus, 0) << both.err;
    EXPECT_EQ(both.err.find("% read, "), std::string::npos) << both.err;
    EXPECT_NE(both.err.find("[AST][WRN]Read audio data stopped."), std::string::npos) << both.err;
    EXPECT_NE(both.err.find("vantrel: " + kWavFixture + ": codec 0, "), std::string::npos) << both.err;
}

// A reader of the log that goes away (`vantrel ... | head -1`) ends neither
// the run nor the save: the file is complete and the summary still comes.
TEST(E2eReport, LogReaderThatGoesAwayLeavesTheSaveComplete)
{
    const std::string dir = workDir("log-reader-gone");
    const std::string input = longWave(dir, 20);
    const std::string saved = dir + "/out.wav";
    RunOptions options;
    options.closeStdoutAfter = "[AST][INF]Encode params:";
    RunResult run = runProgram(vantrelArgs(input, saved), options);
    ASSERT_TRUE(run.exited) << "signal " << run.termSignal;
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string pcm = checkedWavePcm(readFileBytes(saved), 48000, 2);
    const std::string expected = waveData(readFileBytes(input));
    EXPECT_EQ(pcm.size(), expected.size());
    EXPECT_TRUE(pcm == expected) << "first difference at byte " << firstDifference(pcm, expected);
    EXPECT_EQ(summaryLines(run.err).size(), 1u) << run.err;
    fs::remove_all(dir);
}

TEST(E2eSignals, SigintGivesTheCrashReport)
{
    RunOptions options;
    options.signalAfter = "[AST][INF]File suffix=wav, codec=0.";
    options.signalNumber = SIGINT;
    const std::string dir = workDir("sigint");
    RunResult run = runProgram(vantrelArgs(kWavFixture, dir + "/out.wav"), options);
    ASSERT_TRUE(run.exited) << "signal " << run.termSignal;
    EXPECT_EQ(run.exitStatus, 255);
    expectCrashReport(run.out, SIGINT);
    // What was printed before the signal is all there, in its order.
    expectLinesInOrder(run.out,
                       {"[AST][INF]Args:", "[AST][INF]File suffix=wav, codec=0.", "[AST][WRN]Signal 2 received."});
}

// A signal sent before the program has run any code of its own is held off
// by the mask its parent started it with, and taken as soon as the handlers
// exist: SIGUSR1 then stops the run before its first frame is written (the
// run drains and, with no PCM decoded, ends with 255), SIGTERM gives the
// crash report. Many runs side by side, so that a signal taken at another
// point of the start would show.
TEST(E2eSignals, SignalPendingAtStartIsHandledOnceTheHandlersExist)
{
    constexpr int kRuns = 8;
    for (int signum : {SIGUSR1, SIGTERM}) {
        const std::string dir = workDir("pending-at-start-" + std::to_string(signum));
        std::vector<std::future<RunResult>> runs;
        for (int i = 0; i < kRuns; ++i) {
            runs.push_back(std::async(std::launch::async, [&, i] {
                RunOptions options;
                options.blockedSignals = {signum};
                options.signalAtStart = true;
                options.signalNumber = signum;
                return runProgram(vantrelArgs(kWavFixture, dir + "/out" + std::to_string(i) + ".wav"), options);
            }));
        }
        for (auto& pending : runs) {
            const RunResult run = pending.get();
            ASSERT_TRUE(run.exited) << "killed by signal " << run.termSignal;
            const std::vector<std::string> lines = splitLines(run.out);
            ASSERT_FALSE(lines.empty());
            if (signum == SIGUSR1) {
                // Stopped before any PCM: nothing was decoded.
                EXPECT_EQ(run.exitStatus, 255) << run.out;
                EXPECT_EQ(lines[0], "[AST][INF]Signal SIGUSR1 received, progress is terminated manually.");
                expectLinesInOrder(run.out, {"[AST][INF]Args:", "[AST][WRN]Read audio data stopped.",
                                             "[AST][INF]Decoder(decoder0) is working still, waiting..."});
                expectSummary(run.err, kWavFixture, 0);
                EXPECT_NE(run.err.find("; failed: stopped by SIGUSR1 before any PCM was written\n"), std::string::npos)
                    << run.err;
            } else {
                EXPECT_EQ(run.exitStatus, 255) << run.out;
                expectCrashReport(run.out, signum);
                EXPECT_EQ(findLine(lines, "[AST][INF]Args:"), -1) << "the report came after the start";
            }
        }
    }
}

TEST(E2eSignals, AbortGivesTheReportForSignal6)
{
    RunOptions options;
    options.signalAfter = "[AST][INF]WAV header length:";
    options.signalNumber = SIGABRT;
    const std::string dir = workDir("sigabrt");
    RunResult run = runProgram(vantrelArgs(kWavFixture, dir + "/out.wav"), options);
    ASSERT_TRUE(run.exited) << "signal " << run.termSignal;
    EXPECT_EQ(run.exitStatus, 255);
    expectCrashReport(run.out, SIGABRT);
}

// The output side ends at the first chunk, the driver drains as usual, and
// the run, whose output never came out, fails.
TEST(E2eSavePath, MissingDirectoryFailsTheRun)
{
    const std::string save = kWork + "/no-such-directory/out.wav";
    fs::remove_all(kWork + "/no-such-directory");
    RunResult run = runProgram(vantrelArgs(kWavFixture, save));
    ASSERT_TRUE(run.exited) << run.out;
    EXPECT_EQ(run.exitStatus, 255) << run.out;
    expectLinesInOrder(run.out, {"[AST][ERR]Failed to open file '" + save + "'.", "[AST][ERR]File is NOT open.",
                                 "[AST][ERR]Failed to write:-1.", "[AST][WRN]Failed to write PCM data."});
    EXPECT_FALSE(fs::exists(save));
}

// A file name (a downloaded corpus has such names) and a decoder name with
// escape sequences reach the log and the summary only as printable text, as
// bytes from files do: each byte that is not printable ASCII shows as '.'.
TEST(E2eReport, ControlBytesOfNamesDoNotReachTheTerminal)
{
    const std::string dir = workDir("escape-names");
    const std::string name = "esc\033[31mred\033]0;title\007\x9b"
                             "2J.wav";
    const std::string input = dir + "/" + name;
    fs::copy_file(kWavFixture, input);
    std::vector<std::string> argv = vantrelArgs(input, dir + "/out.wav");
    argv.push_back("-n=dec\033[2J");
    RunResult run = runProgram(argv);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    for (const std::string* text : {&run.out, &run.err}) {
        const auto raw = std::find_if(text->begin(), text->end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte != '\n' && (byte < 0x20 || byte > 0x7E);
        });
        EXPECT_TRUE(raw == text->end()) << "raw byte " << static_cast<int>(static_cast<unsigned char>(*raw)) << " in\n"
                                        << *text;
    }
    const std::string shown = dir + "/esc.[31mred.]0;title..2J.wav";
    expectLinesInOrder(run.out, {"name=dec.[2J", "decodeFile=" + shown, "[AST][INF]File suffix=wav, codec=0.",
                                 "[AST][INF]Decoder(dec.[2J) is working still, waiting..."});
    expectSummary(run.err, shown, waveData(readFileBytes(kWavFixture)).size());

    // A missing input and a save file in a missing directory: the open failures' lines.
    RunResult missingInput = runProgram(vantrelArgs(dir + "/missing/" + name, dir + "/out2.wav"));
    RunResult missingSave = runProgram(vantrelArgs(input, dir + "/missing/" + name));
    for (const RunResult* failed : {&missingInput, &missingSave}) {
        EXPECT_EQ(failed->exitStatus, 255) << failed->out;
        const auto raw = std::find_if(failed->out.begin(), failed->out.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte != '\n' && (byte < 0x20 || byte > 0x7E);
        });
        EXPECT_TRUE(raw == failed->out.end()) << "raw byte in\n" << failed->out;
        EXPECT_GE(findLine(splitLines(failed->out),
                           "[AST][ERR]Failed to open file '" + dir + "/missing/esc.[31mred.]0;title..2J.wav'."),
                  0)
            << failed->out;
    }
}

TEST(E2eSavePath, SaveFileThatIsTheInputIsRefused)
{
    const std::string dir = workDir("same-file");
    const std::string input = dir + "/in.wav";
    const std::string link = dir + "/hardlink.wav";
    fs::copy_file(kWavFixture, input);
    fs::create_hard_link(input, link);
    const std::string original = readFileBytes(input);
    struct Case {
        std::string save;
    } cases[] = {{input}, {link}, {dir + "/./in.wav"}};
    for (const Case& c : cases) {
        RunResult run = runProgram(vantrelArgs(input, c.save));
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitStatus, 255) << c.save;
        expectLinesInOrder(run.out, {"[AST][ERR]Save file is the input file(" + c.save + ")."});
        EXPECT_EQ(run.out.find("[AST][INF]File suffix="), std::string::npos) << "refused before the run";
        EXPECT_TRUE(readFileBytes(input) == original) << "input changed by " << c.save;
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTREL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTREL_SANITIZED 1
#endif
#endif

// A PCM run loads no codec library and fits in 64 MiB of address space
// (as under `ulimit -v 65536`), output unchanged.
TEST(E2eLimits, PcmRunsFitIn64MiBOfAddressSpace)
{
#if defined(VANTREL_SANITIZED) || defined(VANTREL_CROSS_REFERENCE)
    GTEST_SKIP() << "sanitizers and the emulator reserve far more address space than the program";
#endif
    struct Case {
        std::string input;
        std::string save;
        std::string expected;
    } cases[] = {
        {kWavFixture, "out.wav", waveData(readFileBytes(kWavFixture))},
        {kData + "/wav/raw_s16_stereo_48k.pcm", "out.pcm", readFileBytes(kData + "/wav/raw_s16_stereo_48k.pcm")},
    };
    const std::string dir = workDir("address-space");
    for (const Case& c : cases) {
        RunOptions options;
        options.addressSpaceLimit = 64LL << 20;
        const std::string saved = dir + "/" + c.save;
        RunResult run = runProgram(vantrelArgs(c.input, saved), options);
        ASSERT_TRUE(run.exited) << c.input << ": signal " << run.termSignal;
        ASSERT_EQ(run.exitStatus, 0) << c.input << "\n" << run.out << run.err;
        ASSERT_FALSE(c.expected.empty());
        const std::string file = readFileBytes(saved);
        const std::string pcm = c.save == "out.wav" ? checkedWavePcm(file, 22050, 2) : file;
        EXPECT_TRUE(pcm == c.expected) << c.input << ": first difference at byte " << firstDifference(pcm, c.expected);
    }
}

// Depths that libavcodec 5.1 does not decode: 15 bits (a fixture whose
// frames leave the depth to STREAMINFO; also a table row against ffmpeg) and
// 32 bits (made here by flac 1.4: ffmpeg 5.1 decodes no sample of it, so it
// stays out of the fixtures that the corpus tests take ffmpeg's decode of).
// Our PCM equals the flac tool's WAVE decode: S16LE and S32LE, left-justified.
TEST(E2eFlac, DepthsLibavcodecLosesDecodeLikeTheFlacTool)
{
    const std::string made = workDir("flac-tool-32bit");
    RunResult raw = runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-v", "error", "-f", "lavfi", "-i",
                                "aevalsrc=0.7*sin(2*PI*440*t)+0.01*(random(0)-0.5)|0.6*sin(2*PI*660*t):d=0.1:s=48000",
                                "-f", "s32le", "-c:a", "pcm_s32le", "-y", made + "/s32.raw"});
    ASSERT_TRUE(raw.exited && raw.exitStatus == 0) << raw.err;
    RunResult encoded = runProgram({"flac", "--silent", "--force", "--force-raw-format", "--endian=little",
                                    "--sign=signed", "--channels=2", "--bps=32", "--sample-rate=48000", "-o",
                                    made + "/flac-32bit-stereo.flac", made + "/s32.raw"});
    ASSERT_TRUE(encoded.exited && encoded.exitStatus == 0) << encoded.err;

    for (const std::string& fixture : {kData + "/flac/flac-15bit-stereo.flac", made + "/flac-32bit-stereo.flac"}) {
        SCOPED_TRACE(fixture);
        const std::string dir = workDir("flac-tool-" + fs::path(fixture).stem().string());
        RunResult reference = runProgram({"flac", "--silent", "--decode", "--stdout", fixture});
        ASSERT_TRUE(reference.exited && reference.exitStatus == 0) << reference.err;
        const std::string expected = waveData(reference.out);
        ASSERT_FALSE(expected.empty());

        RunResult run = runProgram(vantrelArgs(fixture, dir + "/out.pcm"));
        ASSERT_TRUE(run.exited) << "signal " << run.termSignal;
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        const std::string ours = readFileBytes(dir + "/out.pcm");
        EXPECT_EQ(ours.size(), expected.size());
        EXPECT_TRUE(ours == expected) << "first difference at byte " << firstDifference(ours, expected);
    }
}

// A damaged frame (one byte flipped in frame 1 of a 4096-sample mono
// fixture: in its CRC-16, or in its audio data; the reader still hands the
// frame out whole) is skipped with a line on standard error: the PCM is the
// intact file's without that frame's samples, and the run succeeds.
TEST(E2eFlac, DamagedFrameIsSkippedAndDecodingGoesOn)
{
    const std::string intact = kData + "/flac/flac-16bit-mono.flac";
    constexpr size_t kFrameBytes = 4096 * 2;  // one frame of 16-bit mono PCM
    const std::string file = readFileBytes(intact);
    std::vector<size_t> lengths;
    std::istringstream golden(readFileBytes(intact + ".frames"));
    std::string line;
    while (std::getline(golden, line)) {
        size_t index = 0;
        size_t length = 0;
        if (std::sscanf(line.c_str(), "%zu %zu", &index, &length) == 2) {
            lengths.push_back(length);
        }
    }
    ASSERT_GE(lengths.size(), 3u);
    size_t frames = 0;
    for (size_t length : lengths) {
        frames += length;
    }
    ASSERT_LT(frames, file.size());
    const size_t frameOne = file.size() - frames + lengths[0];

    RunResult reference = runProgram({"flac", "--silent", "--decode", "--stdout", intact});
    ASSERT_TRUE(reference.exited && reference.exitStatus == 0) << reference.err;
    const std::string whole = waveData(reference.out);
    ASSERT_GT(whole.size(), 2 * kFrameBytes);
    const std::string expected = whole.substr(0, kFrameBytes) + whole.substr(2 * kFrameBytes);

    const struct {
        const char* name;
        size_t offset;  // in frame 1
        const char* why;
    } cases[] = {{"crc", lengths[1] - 1, "CRC-16 mismatch"}, {"data", lengths[1] / 2, "lost sync"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = file;
        damaged[frameOne + c.offset] = static_cast<char>(damaged[frameOne + c.offset] ^ 0x10);
        const std::string dir = workDir(std::string("flac-damaged-") + c.name);
        ASSERT_TRUE(writeFileBytes(dir + "/damaged.flac", damaged));
        RunResult run = runProgram(vantrelArgs(dir + "/damaged.flac", dir + "/out.pcm"));
        ASSERT_TRUE(run.exited) << "signal " << run.termSignal;
        EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
        const std::string said =
            "audio: flac: frame of " + std::to_string(lengths[1]) + " bytes rejected (" + c.why + "), skipped";
        EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
        const std::string ours = readFileBytes(dir + "/out.pcm");
        EXPECT_EQ(ours.size(), expected.size());
        EXPECT_TRUE(ours == expected) << "first difference at byte " << firstDifference(ours, expected);
    }
}

#ifdef VANTREL_CODECS_MODULE
// libaudio.so.3 loads its codec modules from its own directory, when a
// decoder needs one. A copy of the library in a directory of its own (found
// first through LD_LIBRARY_PATH) therefore uses the modules beside it: where
// a run's module is missing or is no library, the run fails decoder creation
// after the service's line naming that module; a PCM run, which needs none,
// always decodes; a FLAC run needs FLAC's module only, never the libavcodec
// one (which itself links FLAC's module, found through its build RUNPATH).
TEST(E2eCodecModule, LoadedFromBesideTheServiceWhenADecoderNeedsIt)
{
    const std::string mp3 = kData + "/mp3/l3-mpeg1-ffmpeg-plain.mp3";
    const std::string flac = kData + "/flac/flac-16bit-mono.flac";
    struct Case {
        const char* name;
        const char* codecs;  // what lies at the libavcodec module's path: "", text, or the built module
        const char* flac;    // and at FLAC's module's path
        int mp3Status;
        int flacStatus;
    } cases[] = {
        {"missing", "", "", 255, 255},                // nothing beside the service
        {"not-a-library", "text", "text", 255, 255},  // files that are no library
        {"flac-only", "", "module", 255, 0},          // FLAC needs no libavcodec
        {"codecs-only", "module", "", 0, 255},        // MP3 finds FLAC's module in the build tree
        {"copied", "module", "module", 0, 0},
    };
    auto place = [](const std::string& path, const std::string& what, const char* built) {
        if (what == "text") {
            return writeFileBytes(path, "not a shared object\n");
        }
        if (what == "module") {
            return fs::copy_file(built, path);
        }
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = workDir(std::string("codec-module-") + c.name);
        fs::copy_file(VANTREL_AUDIO_LIBRARY, dir + "/" VANTREL_AUDIO_SONAME);
        const std::string codecsModule = dir + "/" VANTREL_CODECS_MODULE;
        const std::string flacModule = dir + "/" VANTREL_FLAC_MODULE;
        ASSERT_TRUE(place(codecsModule, c.codecs, VANTREL_CODECS_MODULE_FILE));
        ASSERT_TRUE(place(flacModule, c.flac, VANTREL_FLAC_MODULE_FILE));
        RunOptions options;
        options.environment.push_back("LD_LIBRARY_PATH=" + dir);

        const struct {
            const std::string& input;
            const std::string& module;
            int status;
        } runs[] = {{mp3, codecsModule, c.mp3Status}, {flac, flacModule, c.flacStatus}};
        for (const auto& run : runs) {
            SCOPED_TRACE(run.input);
            fs::remove(dir + "/out.pcm");
            RunResult decoded = runProgram(vantrelArgs(run.input, dir + "/out.pcm"), options);
            ASSERT_TRUE(decoded.exited) << "signal " << decoded.termSignal;
            EXPECT_EQ(decoded.exitStatus, run.status) << decoded.out << decoded.err;
            const bool failed = run.status != 0;
            EXPECT_EQ(decoded.err.find("audio: cannot load the decoder module " + run.module + ": ") !=
                          std::string::npos,
                      failed)
                << decoded.err;
            EXPECT_EQ(decoded.out.find("[AST][ERR]Failed to create audio decoder(decoder0).") != std::string::npos,
                      failed)
                << decoded.out;
            if (!failed) {
                EXPECT_GT(readFileBytes(dir + "/out.pcm").size(), 0u);
            }
        }

        RunResult pcm = runProgram(vantrelArgs(kWavFixture, dir + "/out.wav"), options);
        ASSERT_TRUE(pcm.exited) << "signal " << pcm.termSignal;
        EXPECT_EQ(pcm.exitStatus, 0) << pcm.out << pcm.err;
        EXPECT_EQ(pcm.err.find("decoder module"), std::string::npos) << pcm.err;
        const std::string expected = waveData(readFileBytes(kWavFixture));
        EXPECT_TRUE(checkedWavePcm(readFileBytes(dir + "/out.wav"), 22050, 2) == expected);
        fs::remove_all(dir);
    }
}
#endif

}  // namespace
