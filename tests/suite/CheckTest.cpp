// vantrel-check against known perturbations of a real decode (ffmpeg's decode
// of a Vorbis fixture): each case writes a perturbed copy, runs the program
// and checks its verdict, its figures and its exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/Process.h"
#include "SuiteTestUtil.h"

namespace fs = std::filesystem;

namespace {

const std::string kCheck = VANTREL_CHECK_PROGRAM;
// These describe the fixture rather than convert it: the ffmpeg call in decode() passes no -ar or
// -ac, so the raw samples keep the file's own rate and channel count. A fixture with another
// format would need both constants changed, and also the literal "44100" and "2" in the command
// lines below.
constexpr int kRate = 44100;
constexpr int kChannels = 2;

// ffmpeg's decode of the fixture as 16-bit stereo samples, made once.
const std::vector<int16_t>& decode()
{
    // The static is filled by the lambda on the first call, and later calls in the process return
    // the same vector. Callers get a const reference, so every perturbation has to work on a copy.
    static std::vector<int16_t> samples = [] {
        // Each test runs in its own process: one decode per process, in its own folder.
        const std::string dir = testWorkDir("decode_" + std::to_string(getpid()));
        const std::string raw = dir + "/decode.raw";
        RunResult run =
            runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i",
                        std::string(VANTREL_TEST_DATA) + "/ogg/vorbis_stereo.ogg", "-f", "s16le", "-y", raw});
        // EXPECT is used because an ASSERT macro returns void, which does not fit in a lambda that
        // returns the samples. A failed decode therefore carries on to the read, and the size
        // check in the parameterised test stops that case.
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        return samplesOf(readFileBytes(raw));
    }();
    return samples;
}

// The samples are interleaved and both strides used, 20 and 10, are even, so only the first
// channel is touched. For 132300 samples a stride of 20 changes indices 0, 20, 40 and so on, 6615
// in all, or 5 %. The RMS error is sqrt(0.05) = 0.224 steps, under the full-accuracy limit of
// 1/sqrt(12) = 0.289; a stride of 10 gives sqrt(0.10) = 0.316, over it. The stride must be
// positive, or the loop would not advance.
std::vector<int16_t> withSteps(std::vector<int16_t> s, int every)
{
    // One step up or down on every every-th sample.
    for (size_t i = 0; i < s.size(); i += static_cast<size_t>(every)) {
        // Negative samples go up and the rest go down, so the result cannot leave the 16-bit
        // range: -32768 becomes -32767 and 32767 becomes 32766. Zero becomes -1, so each visited
        // sample really changes.
        s[i] = static_cast<int16_t>(s[i] < 0 ? s[i] + 1 : s[i] - 1);
    }
    return s;
}

std::vector<int16_t> withGaussian(std::vector<int16_t> s, double stepsRms)
{
    // The generator is local and has a fixed seed, so the same input and level give the same noise
    // on each call. The cases at 3.0 steps thus judge identical samples and differ only in what
    // they require.
    std::mt19937 random(22);
    std::normal_distribution<double> noise(0.0, stepsRms);
    for (int16_t& v : s) {
        const long value = std::lround(v + noise(random));
        // The clamp is done on the long, before narrowing. Without it a loud sample plus noise,
        // say 32766 + 5 = 32771, would wrap to a large negative value and add an error far above
        // the intended level.
        v = static_cast<int16_t>(std::max(-32768L, std::min(32767L, value)));
    }
    return s;
}

// Puts silence in front and drops nothing, so the result is longer by the whole delay. 333 frames
// are 666 zero samples, or 333 / 44100 = 7.6 ms, which the program must report as a positive
// offset and as a length difference that vanishes once the offset is applied.
std::vector<int16_t> delayed(const std::vector<int16_t>& s, size_t frames)
{
    std::vector<int16_t> out(frames * kChannels, 0);
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Counts are in frames and are multiplied by the channel count, so a cut never splits a left and
// right pair. The two cuts together must not exceed the length of the input, as nothing here
// checks it. Removing 250 frames from the head makes the test run ahead, hence the expected offset
// of -250.
std::vector<int16_t> cut(const std::vector<int16_t>& s, size_t headFrames, size_t tailFrames)
{
    return std::vector<int16_t>(s.begin() + static_cast<long>(headFrames * kChannels),
                                s.end() - static_cast<long>(tailFrames * kChannels));
}

// One row of the table. The verdict and the exit status are held separately because the same
// verdict can pass or fail, depending on the arguments. The name has two further uses, as the
// gtest parameter name and as part of the work folder's name, so it must be unique and hold only
// letters, digits and underscores.
struct Case {
    const char* name;
    std::function<std::vector<int16_t>(const std::vector<int16_t>&)> perturb;
    std::vector<std::string> args;
    const char* verdict;
    int exitStatus;
    std::vector<std::string> lines;  // each must be a whole line of the output
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// With no --require the bar is limited accuracy, as the failure line for 8 steps shows. Noise of 3
// steps RMS lies about 20*log10(2 * 32768 / 3) = 86.8 dB below the full scale of 2, so it passes
// that bar but misses a floor of 100 dB. Length is judged apart from the samples: cutting 441
// frames off the end keeps the verdict at bit-exact yet exits with 1, until a tolerance of 10 ms,
// which is 441 frames at 44100 Hz, allows it.
const Case kCases[] = {
    {"same_pcm",
     [](const auto& s) { return s; },
     {"--require", "bit-exact"},
     "bit-exact",
     0,
     {"offset: 0 frames (0.0 ms; searched within +-4096)", "samples differing: 0 (0.000 %)",
      "psnr: inf dB (full scale 2)"}},
    {"one_step_on_5_percent",
     [](const auto& s) { return withSteps(s, 20); },
     {"--require", "full"},
     "full-accuracy",
     0,
     {"max abs diff: 3.052e-05 of full scale (1.00 steps of 16 bits)", "samples differing: 6615 (5.000 %)"}},
    {"one_step_on_5_percent_needs_bit_exact",
     [](const auto& s) { return withSteps(s, 20); },
     {"--require", "bit-exact"},
     "full-accuracy",
     1,
     {"fail: full-accuracy does not meet the required bit-exact"}},
    // One step on 10 % of the samples: RMS above 2^-15/sqrt(12), so no longer full accuracy.
    {"one_step_on_10_percent",
     [](const auto& s) { return withSteps(s, 10); },
     {"--require", "full"},
     "limited-accuracy",
     1,
     {"fail: limited-accuracy does not meet the required full-accuracy"}},
    {"gaussian_3_steps", [](const auto& s) { return withGaussian(s, 3.0); }, {}, "limited-accuracy", 0, {}},
    {"gaussian_3_steps_needs_full",
     [](const auto& s) { return withGaussian(s, 3.0); },
     {"--require", "full"},
     "limited-accuracy",
     1,
     {"fail: limited-accuracy does not meet the required full-accuracy"}},
    {"gaussian_8_steps",
     [](const auto& s) { return withGaussian(s, 8.0); },
     {},
     "differs",
     1,
     {"fail: differs does not meet the required limited-accuracy"}},
    {"gaussian_3_steps_psnr_floor",
     [](const auto& s) { return withGaussian(s, 3.0); },
     {"--require", "psnr:100"},
     "limited-accuracy",
     1,
     {}},
    {"delayed_333_frames",
     [](const auto& s) { return delayed(s, 333); },
     {},
     "bit-exact",
     0,
     {"offset: 333 frames (7.6 ms; searched within +-4096)",
      "length difference: +333 frames (+7.6 ms); after the offset +0 frames (tolerance 0)"}},
    {"advanced_250_frames",
     [](const auto& s) { return cut(s, 250, 0); },
     {},
     "bit-exact",
     0,
     {"offset: -250 frames (-5.7 ms; searched within +-4096)"}},
    {"delay_beyond_the_search",
     [](const auto& s) { return delayed(s, 333); },
     {"--max-offset", "100"},
     "differs",
     1,
     {}},
    {"end_cut_by_441_frames",
     [](const auto& s) { return cut(s, 0, 441); },
     {},
     "bit-exact",
     1,
     {"fail: the test stops 441 frames before the reference ends, beyond the tolerance of 0"}},
    {"end_cut_within_tolerance",
     [](const auto& s) { return cut(s, 0, 441); },
     {"--length-tolerance", "10ms"},
     "bit-exact",
     0,
     {"length difference: -441 frames (-10.0 ms); after the offset -441 frames (tolerance 441)"}},
};

class CheckCase : public ::testing::TestWithParam<Case> {};

TEST_P(CheckCase, VerdictAndExitStatus)
{
    const Case& c = GetParam();
    const std::vector<int16_t>& reference = decode();
    // Stops the case if the decode came out empty or short; the expected figures and the cuts of
    // several hundred frames need a stream of real length.
    ASSERT_GT(reference.size(), 100000u);
    const std::string dir = testWorkDir(std::string("check_") + c.name);
    // The reference as a WAVE file, the test as raw PCM: both readers take part.
    ASSERT_TRUE(writeFileBytes(dir + "/reference.wav", waveFile(reference, kRate, kChannels)));
    ASSERT_TRUE(writeFileBytes(dir + "/test.raw", bytesOf(c.perturb(reference))));
    // The test stream comes first and the reference second; swapping them would turn the signs of
    // the offset and the length difference. The format options are needed for the raw file, which
    // has no header to carry them.
    std::vector<std::string> argv = {kCheck,   dir + "/test.raw", dir + "/reference.wav", "--format", "s16le",
                                     "--rate", "44100",           "--channels",           "2"};
    // The case's own options go last, after the fixed ones.
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult run = runProgram(argv);
    ASSERT_TRUE(run.exited) << run.err;
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.out << run.err;
    const std::vector<std::string> lines = splitLines(run.out);
    ASSERT_FALSE(lines.empty()) << run.err;
    // The verdict has to be the very last line of the output, whereas the lines listed in the case
    // may stand anywhere in it.
    EXPECT_EQ(lines.back(), std::string("verdict: ") + c.verdict) << run.out;
    for (const std::string& line : c.lines) {
        EXPECT_GE(findLine(lines, line), 0) << "missing: " << line << "\n--- output:\n" << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Perturbations, CheckCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// MPEG audio Layer II decoded by vantrel, judged against libavcodec's float
// decoder's own float output: vantrel's PCM is that output rounded to 16
// bits (never more than half a step off), which on these files is full
// accuracy; the fixed-point decoder it used before was limited (0.41 steps
// RMS). From ffmpeg's mp2 encoder (the fixtures) and from twolame.
TEST(CheckLayer2, DecodeIsTheFloatDecoderRounded)
{
    const std::string dir = testWorkDir("check_layer2");
    const std::string data = VANTREL_TEST_DATA;
    // Makes the third input on the spot. Its name ends in .mp3 although twolame encodes Layer II.
    RunResult made =
        runProgram({"twolame", "--quiet", "-b", "160", data + "/wav/ffmpeg_s16_stereo_list.wav", dir + "/twolame.mp3"});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    struct Layer2 {
        std::string input;
        bool full;  // full accuracy expected (the others: at least limited)
    };
    const Layer2 inputs[] = {{data + "/mp3/l2-mpeg1-ffmpeg.mp3", true},
                             {data + "/mp3/l2-mpeg2-ffmpeg-mono.mp3", true},
                             {dir + "/twolame.mp3", false}};
    for (const Layer2& layer2 : inputs) {
        // Both out.pcm and the reference below are reused for each input, so every step that
        // writes them is asserted before the comparison; otherwise a failed decode could be judged
        // on the files of the previous input.
        const std::string out = dir + "/out.pcm";
        RunResult decoded = runProgram({VANTREL_PROGRAM, "-f=" + layer2.input, "-v=" + out});
        ASSERT_EQ(decoded.exitStatus, 0) << layer2.input << decoded.err;
        int codec = 0;
        int rate = 0;
        int channels = 0;
        for (const std::string& line : splitLines(decoded.out)) {
            // The literal text has to match the decoder's log exactly, "chanels" included. On a
            // line that does not start this way sscanf stores nothing, so the values from the
            // matching line survive the rest of the loop.
            std::sscanf(line.c_str(), "[AST][INF]Encode params:codec=%d sampleRate=%d chanels=%d", &codec, &rate,
                        &channels);
        }
        // A rate still at zero means that the log line was not found, and the options built from
        // it for the check would be meaningless.
        ASSERT_GT(rate, 0) << decoded.out;
        const std::string reference = dir + "/reference.wav";
        // The codec option before -i picks the decoder and the one after it picks the encoder.
        // Writing 32-bit float keeps the reference unrounded; a 16-bit reference would hide the
        // rounding error that is being measured.
        RunResult ffmpeg = runProgram({"ffmpeg", "-nostdin", "-v", "error", "-c:a", "mp2float", "-i", layer2.input,
                                       "-c:a", "pcm_f32le", "-y", reference});
        ASSERT_EQ(ffmpeg.exitStatus, 0) << ffmpeg.err;
#ifdef VANTREL_CROSS_REFERENCE
        const char* required = "limited";  // the emulated float decoder rounds otherwise than the host's
#else
        const char* required = layer2.full ? "full" : "limited";
#endif
        RunResult run = runProgram({kCheck, out, reference, "--format", "s16le", "--rate", std::to_string(rate),
                                    "--channels", std::to_string(channels), "--require", required});
        EXPECT_EQ(run.exitStatus, 0) << layer2.input << "\n" << run.out << run.err;
        // The start value lies far above the bound, so if the "max abs diff" line is absent or
        // reworded the check below fails instead of passing by default.
        double steps = 99.0;
        for (const std::string& line : splitLines(run.out)) {
            std::sscanf(line.c_str(), "max abs diff: %*g of full scale (%lf steps", &steps);
        }
#ifndef VANTREL_CROSS_REFERENCE
        // Half a step is the most that rounding to the nearest 16-bit value can add. This holds
        // for all three inputs, including the one that is only required to reach limited accuracy.
        EXPECT_LE(steps, 0.5) << layer2.input << "\n" << run.out;
#endif
    }
}

// Nothing to compare is no match, whatever the criterion: empty against
// empty, and a stream against an empty one.
TEST(CheckEmpty, NothingToCompareDiffers)
{
    const std::string dir = testWorkDir("check_empty");
    ASSERT_TRUE(writeFileBytes(dir + "/empty.raw", ""));
    ASSERT_TRUE(writeFileBytes(dir + "/empty.wav", waveFile({}, kRate, kChannels)));
    // 64 samples in two channels are 32 frames. The third case below allows a length tolerance of
    // 100 frames, more than the whole stream, so the length rule alone cannot account for the
    // failure.
    ASSERT_TRUE(writeFileBytes(dir + "/short.wav", waveFile(std::vector<int16_t>(64, 5), kRate, kChannels)));
    const std::vector<std::vector<std::string>> cases = {
        {dir + "/empty.raw", dir + "/empty.wav", "--format", "s16le", "--rate", "44100", "--channels", "2"},
        {dir + "/empty.wav", dir + "/empty.wav", "--require", "psnr:10"},
        {dir + "/empty.wav", dir + "/short.wav", "--length-tolerance", "100"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::vector<std::string> argv = {kCheck};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult run = runProgram(argv);
        EXPECT_EQ(run.exitStatus, 1) << args[0] << " " << args[1] << "\n" << run.out << run.err;
        const std::vector<std::string> lines = splitLines(run.out);
        ASSERT_FALSE(lines.empty()) << run.err;
        EXPECT_EQ(lines.back(), "verdict: differs") << run.out;
        // Checking the reason as well as the verdict separates this from an ordinary mismatch,
        // which also ends in "differs" and exit status 1.
        EXPECT_GE(findLine(lines, "fail: nothing to compare: the two streams share no sample"), 0) << run.out;
    }
}

// Bad input: one line on standard error, exit 2, nothing on standard output.
TEST(CheckBadInput, OneLineAndExitTwo)
{
    const std::vector<int16_t>& reference = decode();
    const std::string dir = testWorkDir("check_bad");
    const std::string wave = dir + "/reference.wav";
    ASSERT_TRUE(writeFileBytes(wave, waveFile(reference, kRate, kChannels)));
    ASSERT_TRUE(writeFileBytes(dir + "/48k.wav", waveFile(reference, 48000, kChannels)));
    // The same samples under a header that says one channel, so only the declared layout differs
    // from the reference.
    ASSERT_TRUE(writeFileBytes(dir + "/mono.wav", waveFile(reference, kRate, 1)));
    const std::string whole = readFileBytes(wave);
    // The header still declares the full data size while half of the file is gone. With 132300
    // samples the file has 44 + 264600 = 264644 bytes; its half is 132322, which leaves 132278
    // bytes of data, the figure that the expected message computes.
    ASSERT_TRUE(writeFileBytes(dir + "/truncated.wav", whole.substr(0, whole.size() / 2)));
    // Skipping the 44 header bytes leaves bare PCM, and 4001 bytes are 1000 frames of 4 bytes plus
    // one stray byte. The file serves two cases: with the format options its length is refused,
    // and without them it is refused for not being a WAVE file.
    ASSERT_TRUE(writeFileBytes(dir + "/odd.raw", whole.substr(44, 4001)));
    struct Bad {
        std::vector<std::string> args;
        std::string line;
    };
    const Bad cases[] = {
        {{dir + "/48k.wav", wave}, "vantrel-check: the rates differ: test 48000 Hz, reference 44100 Hz"},
        {{dir + "/mono.wav", wave}, "vantrel-check: the channel counts differ: test 1, reference 2"},
        {{dir + "/missing.wav", wave}, "vantrel-check: " + dir + "/missing.wav: No such file or directory"},
        {{dir + "/truncated.wav", wave},
         "vantrel-check: " + dir + "/truncated.wav: truncated WAVE: the data chunk " + "declares " +
             std::to_string(reference.size() * 2) + " bytes, the file " + "holds " +
             std::to_string(whole.size() / 2 - 44)},
        {{dir + "/odd.raw", wave, "--format", "s16le", "--rate", "44100", "--channels", "2"},
         "vantrel-check: " + dir + "/odd.raw: 4001 bytes is not a whole number of 4-byte frames of s16le, 44100 Hz, " +
             "2 channels"},
        {{dir + "/odd.raw", wave},
         "vantrel-check: " + dir + "/odd.raw: not a WAVE file; raw PCM needs --format, " + "--rate and --channels"},
        {{wave, wave, "--require", "perfect"}, "vantrel-check: --require needs bit-exact, full, limited or psnr:DB"},
    };
    for (const Bad& bad : cases) {
        std::vector<std::string> argv = {kCheck};
        argv.insert(argv.end(), bad.args.begin(), bad.args.end());
        RunResult run = runProgram(argv);
        EXPECT_EQ(run.exitStatus, 2) << bad.line;
        // An exact comparison, so a second line or a missing newline on standard error fails too.
        EXPECT_EQ(run.err, bad.line + "\n");
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
