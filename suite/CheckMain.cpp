// vantrel-check: compares a decode with its reference and prints the
// difference and a verdict; the last line is "verdict: ...".
// Exit status: 0 the criterion is met, 1 it is not, 2 bad input.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Compare.h"
#include "PcmStream.h"
#include "SuiteUtil.h"

namespace {

constexpr int kExitPass = 0;
constexpr int kExitFail = 1;
constexpr int kExitBadInput = 2;

const char kUsage[] =
    "usage: vantrel-check [OPTION]... TEST REFERENCE\n"
    "Compares the PCM of TEST (a decode) with REFERENCE, each a WAVE file or raw PCM.\n"
    "  --format F            raw sample format: u8, s8, s16le, s16be, s24le, s32le, s32be, f32le\n"
    "  --rate R              raw sample rate in Hz\n"
    "  --channels C          raw channel count\n"
    "  --require LEVEL       bit-exact, full, limited (default) or psnr:DB\n"
    "  --max-offset N        search a constant offset of up to N frames either way (default 4096, 0: none)\n"
    "  --length-tolerance N  frames (or Nms) the lengths may differ after the offset (default 0)\n"
    "Exit status: 0 the criterion is met, 1 it is not, 2 bad input.\n";

// Returns the exit status, so that main can report and leave in a single return statement.
// Messages can contain paths and arguments, which is why the text goes through terminalText here.
int badInput(const std::string& message)
{
    std::fprintf(stderr, "vantrel-check: %s\n", terminalText(message).c_str());
    return kExitBadInput;
}

bool openStream(const std::string& path, const PcmFormat& raw, PcmStream* stream, std::string* error)
{
    // Opened only to learn whether the file can be read at all: errno then gives the reason, which
    // is kept apart from the complaint about a missing raw format below. The stream opens the path
    // again itself.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(probe);
    // A WAVE file takes its format from its own header; the raw options are ignored for it, even
    // when given.
    if (looksLikeWave(path)) {
        return stream->openWave(path, error);
    }
    // All three values are needed, as raw PCM carries none of them.
    if (raw.sample == SampleFormat::Unknown || raw.rate <= 0 || raw.channels <= 0) {
        *error = path + ": not a WAVE file; raw PCM needs --format, --rate and --channels";
        return false;
    }
    return stream->openRaw(path, raw, error);
}

void printStream(const char* role, const std::string& path, const PcmStream& stream)
{
    std::printf("%s: %s: %s %s, %lld frames (%.3f s)\n", role, terminalText(path).c_str(),
                stream.isWave() ? "WAVE" : "raw", stream.format().describe().c_str(),
                static_cast<long long>(stream.frames()), stream.seconds());
}

}  // namespace

int main(int argc, char** argv)
{
    // One raw format serves both files; whichever of them is a WAVE file does not use it.
    PcmFormat raw;
    Criterion criterion;
    CompareOptions options;
    // Kept as text until the files are open, because a value in milliseconds needs the sample
    // rate: 10ms is 441 frames at 44100 Hz.
    std::string tolerance = "0";
    std::string paths[2];
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Fetches the option's value and moves i past it; false when the option is the last
        // argument. The next argument is taken even if it begins with a dash, so "--rate
        // --channels" fails as a bad rate.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc) {
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string text;
        // Acts at once: arguments behind it are not looked at, and the status is 0.
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitPass;
        } else if (arg == "--format") {
            // The name is converted inside the condition, so raw.sample is assigned only when a
            // value is there.
            if (!value(&text) || (raw.sample = sampleFormatFromName(text)) == SampleFormat::Unknown) {
                return badInput("--format needs one of u8, s8, s16le, s16be, s24le, s32le, s32be, f32le");
            }
        } else if (arg == "--rate") {
            if (!value(&text) || !parseInt(text, 1, 1 << 24, &raw.rate)) {
                return badInput("--rate needs a sample rate in Hz");
            }
        } else if (arg == "--channels") {
            if (!value(&text) || !parseInt(text, 1, 255, &raw.channels)) {
                return badInput("--channels needs a channel count from 1 to 255");
            }
        } else if (arg == "--require") {
            if (!value(&text) || !Criterion::parse(text, &criterion)) {
                return badInput("--require needs bit-exact, full, limited or psnr:DB");
            }
        } else if (arg == "--max-offset") {
            int frames = 0;
            // 0 is allowed and turns the search off; the upper limit is 4194304 frames.
            if (!value(&text) || !parseInt(text, 0, 1 << 22, &frames)) {
                return badInput("--max-offset needs a number of frames");
            }
            options.maxOffset = frames;
        } else if (arg == "--length-tolerance") {
            // Checks only that a value is present; its content is parsed after both files are
            // open.
            if (!value(&tolerance)) {
                return badInput("--length-tolerance needs a number of frames, or milliseconds as Nms");
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return badInput("unknown option " + arg + " (--help lists them)");
        } else if (pathCount < 2) {
            paths[pathCount++] = arg;
        } else {
            return badInput("more than two files given");
        }
    }
    if (pathCount != 2) {
        std::fputs(kUsage, stderr);
        return kExitBadInput;
    }

    PcmStream test;
    PcmStream reference;
    std::string error;
    // The test file is opened first, and the reference is not tried if that fails, so error
    // describes the first failure.
    if (!openStream(paths[0], raw, &test, &error) || !openStream(paths[1], raw, &reference, &error)) {
        return badInput(error);
    }
    const PcmFormat& a = test.format();
    const PcmFormat& b = reference.format();
    // A mismatch of rate or channels is bad input with status 2, not a failed criterion with
    // status 1.
    if (a.rate != b.rate) {
        return badInput("the rates differ: test " + std::to_string(a.rate) + " Hz, reference " +
                        std::to_string(b.rate) + " Hz");
    }
    if (a.channels != b.channels) {
        return badInput("the channel counts differ: test " + std::to_string(a.channels) + ", reference " +
                        std::to_string(b.channels));
    }
    int64_t toleranceFrames = 0;
    // Either rate would do, since they are known to be equal by now.
    if (!parseFramesOrMs(tolerance, b.rate, &toleranceFrames)) {
        return badInput("--length-tolerance needs a number of frames, or milliseconds as Nms");
    }

    CompareResult result;
    // Runs before anything is printed to stdout, so a failure here leaves only the message on
    // stderr.
    if (!compareStreams(test, reference, options, &result, &error)) {
        return badInput(error);
    }
    printStream("test", paths[0], test);
    printStream("reference", paths[1], reference);
    for (const std::string& line : describeComparison(result, b.rate, options.maxOffset, toleranceFrames)) {
        std::printf("%s\n", line.c_str());
    }
    // The criterion is applied to the finished result and gives one line for each failure. The
    // exit status depends on this list alone, while the verdict line names result.verdict.
    const std::vector<std::string> failures = judge(result, criterion, toleranceFrames);
    for (const std::string& line : failures) {
        std::printf("fail: %s\n", line.c_str());
    }
    // Printed after the fail lines, because the verdict has to stay the last line of the output.
    std::printf("verdict: %s\n", verdictName(result.verdict));
    return failures.empty() ? kExitPass : kExitFail;
}
