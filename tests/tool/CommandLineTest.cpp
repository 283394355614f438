// Command-line cases run against the built program: validation, help, the
// suffix table and the refusals before a decoder exists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Capture.h"
#include "tests/e2e/Process.h"
#include "tool/RunConfig.h"

namespace {

// Runs the built program as a child process and compares its standard output, standard error and
// exit status with fixed texts. Each table row supplies the options and the expected result, and a
// loop or parameterised test builds the argument vector, starts the run and checks the streams.
// The raw PCM limits are tested differently, by calling the option parser and its check inside the
// test process. Child runs here are expected to end with status 255, except those that decode real
// MP4 fixtures, which must end with 0. The string constants are initialised in the order they
// stand, so those a table uses must stay above it.
const std::string kProgram = VANTREL_PROGRAM;
// An existing input that some rows also name as the save file. The program has to refuse such a
// run before it opens the save file for writing, or the run would destroy this fixture for the
// other tests.
const std::string kWav = std::string(VANTREL_TEST_DATA) + "/wav/sox_s16_stereo.wav";

// The help text line by line, as the tool prints it.
// clang-format off
const char kHelp[] =
    "\nNAME\n    vantrel\n\nSYNOPSIS\n    vantrel [OPTION]...\n\nDESCRIPTION\n"
    "    Using audio service to decode audio files to PCM raw data,\n"
    "    PCM/MP3/AAC/EAC/OGG/FLAC/APE/RA/WMA/ALAC are supported.\n"
    "    Mandatory arguments to long options are mandatory for short options too.\n\n"
    "    -g, --progress=progressName [default=NULL]\n"
    "      Name of current progress, max length 16 bytes(include '\\0').\n\n"
    "    -n, --name=decoderName [default=decoder0]\n"
    "      Name of audio decoder.\n"
    "    -f, --file=decodeFileName [default=NULL]\n"
    "      Full file name expected to decode, please include a SUFFIX to choose a CODEC type.\n"
    "      '.pcm/.wav/.mp3/.aac/.ac3/.ec3/.ogg/.flac/.ape/.ra/.wma/.m4a'\n"
    "    -v, --save=saveFileName [default=NULL]\n"
    "      Full file name expected to save, SUFFIX is '.pcm' ONLY.\n"
    "      For '-v' is inexistent, decode to track will be activated.\n"
    "    -s, --sample=sampleFrequency [default=44100]\n"
    "      Sample frequency of audio data, 4000Hz-192000Hz.\n"
    "      '.pcm' ONLY is necessory.\n"
    "    -c, --channel=channel [default=2]\n"
    "      Channel mode of audio data.\n"
    "      '.pcm' ONLY is necessory.\n\n"
    "      1   - Mono\n"
    "      2   - Stereo\n"
    "    -b, --bit=bitDepth [default=16]\n"
    "      Bit depth of audio data.\n"
    "      '.pcm' ONLY is necessory.\n\n"
    "      8  - Unsigned 8-bits\n"
    "      16 - Signed 16-bits Little Endian\n"
    "      32 - Signed 32-bits Little Endian\n"
    "      Refer to source code to learn about more type of 'bitDepth'.\n"
    "    -h, --help\n"
    "      Help specification.\n\n"
    "  EXIT STATUS\n"
    "    0  - No error.\n"
    "    -1 - Errors happen.\n\n";
// clang-format on

const std::string kNoFile = "[AST][ERR]Invalid file name, please input a valid value.\n";
const std::string kNoSave = "[AST][ERR]Inexistent save file name, decode to track will be activated.\n";
// Comes last, after the help text, in the rows whose run stops at the command line. Rows that get
// further expect the "Args" line instead.
const std::string kParse = "[AST][ERR]Failed to parse arg.\n";

// Compares the whole of standard output, so an extra, missing or reordered line fails. With no -f
// and no -v given, both file messages precede the help even though help was asked for.
TEST(CommandLine, HelpOnlyPrintsTheMessagesAndTheHelpText)
{
    for (const char* help : {"-h", "--help"}) {
        RunResult run = runProgram({kProgram, help});
        ASSERT_TRUE(run.exited);
        // The process status keeps only the low 8 bits, so the -1 named in the help text arrives
        // as 255. Asking for help ends with that status too.
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_EQ(run.out, kNoFile + kNoSave + kHelp + kParse) << help;
    }
}

// One run of the program and what its standard output must and must not contain. Text in neither
// list is not checked, so a row can name just the lines it is about.
struct Case {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    std::vector<std::string> args;
    // Each text is searched for after the end of the one before it. Listing a text twice therefore
    // demands two separate occurrences.
    std::vector<std::string> present;  // in this order
    std::vector<std::string> absent;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. Without it, a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCases, Output)
{
    const Case& c = GetParam();
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult run = runProgram(argv);
    // Stops here if the run did not exit, because the exit status says something only after a
    // normal exit. The captured output is attached to show how far it got.
    ASSERT_TRUE(run.exited) << run.out;
    EXPECT_EQ(run.exitStatus, 255) << run.out;
    // Search position in the output. It moves past each match, which is what enforces the order:
    // with {kHelp, kParse}, a parse message that stood only before the help would not be found.
    size_t at = 0;
    for (const std::string& text : c.present) {
        size_t found = run.out.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n--- output:\n" << run.out;
        at = found + text.size();
    }
    // Searches from the start again, so a forbidden text fails the case wherever it stands, even
    // before the first expected one.
    for (const std::string& text : c.absent) {
        EXPECT_EQ(run.out.find(text), std::string::npos) << "unexpected: " << text << "\n--- output:\n" << run.out;
    }
    // A run past the command line ends with its summary on standard error.
    const bool pastCommandLine = run.out.find("[AST][INF]Args:") != std::string::npos;
    // Compares two truth values, so it fails both ways: a run that printed its arguments but no
    // summary, and a run refused at the command line that printed one.
    EXPECT_EQ(run.err.find(" frames read, ") != std::string::npos, pastCommandLine) << run.err;
    EXPECT_EQ(run.out.find("frames read"), std::string::npos) << "the summary is not on standard output";
}

// A run that ends before it decoded anything says why at the end of its summary.
TEST(CommandLine, SummaryOfARunThatEndsEarlyGivesTheReason)
{
    // A directory whose name has a suffix opens, but reads as nothing.
    const std::string directory = testing::TempDir() + "vantrel-cl-" + std::to_string(getpid()) + ".wav";
    // Has to exist before the loop starts. Otherwise its row would merely repeat the missing-file
    // row, which ends with the same reason.
    mkdir(directory.c_str(), 0700);
    const struct {
        std::vector<std::string> args;
        std::string input;
        // Shows how far the run came. The missing .wav has its suffix resolved, giving 0, while
        // the row that saves onto its own input keeps -1 despite its .wav suffix, because that
        // check comes before the suffix lookup. The -c=7 row names a missing file as well, so its
        // reason proves that the PCM options are checked before the open.
        int codec;
        std::string reason;
    } cases[] = {
        {{"-f=/tmp/nodot", "-v=/tmp/x.pcm"}, "/tmp/nodot", -1, "the input's name has no suffix"},
        {{"-f=/tmp/a.xyz", "-v=/tmp/x.pcm"}, "/tmp/a.xyz", -1, "the suffix names no format that vantrel reads"},
        {{"-f=/missing/dir/b.wav", "-v=/tmp/x.pcm"}, "/missing/dir/b.wav", 0, "the input could not be opened"},
        {{"-f=" + directory, "-v=/tmp/x.pcm"}, directory, 0, "the input could not be opened"},
        {{"-f=/missing/dir/b.pcm", "-c=7", "-v=/tmp/x.pcm"},
         "/missing/dir/b.pcm",
         0,
         "the raw PCM options describe no PCM"},
        {{"-f=" + kWav, "-v=" + kWav}, kWav, -1, "the save file is the input file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kProgram};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult run = runProgram(argv);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitStatus, 255) << c.reason;
        // Everything up to the wall time is fixed, because nothing was decoded. The time and the
        // speed after it differ from run to run, so the line is matched by its start and its end
        // only.
        const std::string start = "vantrel: " + c.input + ": codec " + std::to_string(c.codec) +
                                  ", 0 frames read, 0 bytes of PCM written (0.000 s), wall time ";
        // Searching backwards from position 0 can match only at the very beginning, which makes
        // this a prefix test. Nothing may precede the summary on standard error.
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
        const std::string end = "x real time; failed: " + c.reason + "\n";
        // The size is compared first because the subtraction is unsigned: with a shorter text it
        // would wrap around, and compare would throw for a position beyond the end.
        EXPECT_TRUE(run.err.size() > end.size() && run.err.compare(run.err.size() - end.size(), end.size(), end) == 0)
            << run.err;
    }
    rmdir(directory.c_str());
}

// Longer than both the 63-character names and the 255-byte paths. The refused -f path is 9 + 300 +
// 4 = 313 bytes: "/missing/", these letters and ".wav".
const std::string kLong300(300, 'L');

// The command-line checks do not stop at the first failure: "-g= -n=" yields the progress, track,
// file and save messages in that order. The suffix is whatever follows the last dot of the whole
// path, so "/tmp/a.b/file" gives "b/file" and gets as far as the table lookup with codec -1. A
// path with no dot, or with nothing after it, is refused earlier, before any suffix line is
// printed.
const Case kCases[] = {
    {"NoArguments", {}, {kNoFile, kNoSave, kHelp, kParse}, {"[AST][INF]Args"}},
    // Options before -h have taken effect, those after it have not.
    {"HelpAfterFile",
     {"-f=a.wav", "-h", "-n=", "-g="},
     {kNoSave, kHelp, kParse},
     {kNoFile, "Invalid track name", "Invalid progress name"}},
    {"EmptyDecoderName",
     {"-n=", "-f=a.wav"},
     {"[AST][ERR]Invalid track name, please input a valid value.\n", kHelp, kParse},
     {}},
    {"EmptyProgressName",
     {"--progress=", "--file=a.wav", "--save=b.pcm"},
     {"[AST][ERR]Invalid progress name, please input a valid value.\n", kHelp, kParse},
     {kNoSave}},
    {"AllChecksPrint",
     {"-g=", "-n="},
     {"[AST][ERR]Invalid progress name, please input a valid value.\n",
      "[AST][ERR]Invalid track name, please input a valid value.\n", kNoFile, kNoSave, kHelp, kParse},
     {}},
    {"NoDot",
     {"-f=/tmp/nodot", "-v=/tmp/x.pcm"},
     {"[AST][INF]Args:\nprogressName:example0\nname=decoder0\n"
      "decodeFile=/tmp/nodot\nsaveFile=/tmp/x.pcm\n",
      "[AST][ERR]Unknown file type.\n"},
     {"File suffix"}},
    {"EndsInDot", {"-f=/tmp/file.", "-v=/tmp/x.pcm"}, {"[AST][ERR]Unknown file type.\n"}, {"File suffix"}},
    {"DotInDirectory",
     {"-f=/tmp/a.b/file", "-v=/tmp/x.pcm"},
     {"[AST][INF]File suffix=b/file, codec=-1.\n", "[AST][ERR]Failed to create audio data reader.\n"},
     {}},
    {"UnknownSuffix",
     {"-f=/tmp/a.xyz", "-v=/tmp/x.pcm"},
     {"[AST][INF]File suffix=xyz, codec=-1.\n", "[AST][ERR]Failed to create audio data reader.\n"},
     {}},
    // Unknown elements are ignored silently; a later option overrides an earlier one.
    {"LastOptionWins",
     {"-x=1", "-f=/tmp/first.pcm", "--name=first", "-n=second", "--file=/missing/dir/b.wav", "-v=/tmp/x.pcm"},
     {"name=second\ndecodeFile=/missing/dir/b.wav\n", "[AST][INF]File suffix=wav, codec=0.\n",
      "[AST][ERR]Failed to open file '/missing/dir/b.wav'.\n", "[AST][ERR]Invalid audio data reader.\n"},
     {"first"}},
    // Names longer than their field are cut to fit (63 characters).
    {"LongNamesAreCut",
     {"-g=" + kLong300, "-n=" + kLong300, "-f=/missing/a", "-v=/tmp/x.pcm"},
     {"progressName:" + std::string(63, 'L') + "\nname=" + std::string(63, 'L') + "\ndecodeFile=/missing/a\n",
      "[AST][ERR]Unknown file type.\n"},
     {}},
    // A path that does not fit its field (255 bytes) is refused, never cut;
    // each option is named with the length it was given.
    {"LongPathsAreRefused",
     {"-f=/missing/" + kLong300 + ".wav", "--save=" + std::string(256, 'S')},
     {"[AST][ERR]Path given with -f= is 313 bytes long, longer than the 255 bytes that fit.\n",
      "[AST][ERR]Path given with --save= is 256 bytes long, longer than the 255 bytes that fit.\n", kHelp, kParse},
     {"[AST][INF]Args", "Failed to open"}},
    // A later option that fits overrides a long one; 255 bytes still fit.
    {"LongPathOverriddenFits",
     {"-f=" + kLong300, "-f=/missing/x.wav", "-v=/missing/" + std::string(243, 'S')},
     {"decodeFile=/missing/x.wav\nsaveFile=/missing/" + std::string(243, 'S') + "\n",
      "[AST][ERR]Invalid audio data reader.\n"},
     {"Path given"}},
    {"SaveFileIsTheInput",
     {"-f=" + kWav, "-v=" + kWav},
     {"[AST][ERR]Save file is the input file(" + kWav + ").\n"},
     {"File suffix"}},
};

// The lambda replaces the default numeric index with the row's name, so a case is selected as
// Table/CommandLineCases.Output/NoDot and keeps that name when rows are inserted above it.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The raw PCM numbers: what describes PCM passes silently, anything else is
// named with the element that gave it.
TEST(CommandLine, RawPcmOptionLimits)
{
    // The lower limit follows from the 20 ms frame: 50 Hz gives exactly one sample, 49 Hz less
    // than one. The three oversized numbers are 2^32 + 44100, 2^32 + 2 and -2^32 + 16. Cut to 32
    // bits each would become a usable value, so these rows prove that the digits are judged before
    // they are narrowed.
    const struct {
        std::vector<std::string> args;
        bool usable;
        // The complete expected output, quoting the option as it was spelled, short or long. It is
        // empty for usable rows, which must print nothing.
        const char* line;
    } rows[] = {
        {{}, true, ""},
        {{"-s=50", "-c=1", "-b=8"}, true, ""},  // a 20 ms frame of one byte
        {{"-s=49", "-c=1", "-b=8"},
         false,
         "[AST][ERR]Unusable raw PCM option -s=49: the sample frequency must be 50 to 768000 Hz.\n"},
        {{"-s=768000", "-c=2", "-b=33"}, true, ""},
        {{"-b=9"}, true, ""},
        {{"-b=17"}, true, ""},
        {{"-s=44100abc"}, true, ""},  // read as atoi reads it
        // Digits beyond 32 bits: atoi would give another number (44100, 2, 16).
        {{"-s=4295011396"},
         false,
         "[AST][ERR]Unusable raw PCM option -s=4295011396: the sample frequency must be 50 to 768000 Hz.\n"},
        {{"-c=4294967298"},
         false,
         "[AST][ERR]Unusable raw PCM option -c=4294967298: the channel code must be 1 (mono) or 2 (stereo).\n"},
        {{"-b=-4294967280"},
         false,
         "[AST][ERR]Unusable raw PCM option -b=-4294967280: the sample format code must be 8, 9, 16, 17, 32 or 33.\n"},
        {{"-s=768001"},
         false,
         "[AST][ERR]Unusable raw PCM option -s=768001: the sample frequency must be 50 to 768000 Hz.\n"},
        {{"--sample=-8000"},
         false,
         "[AST][ERR]Unusable raw PCM option --sample=-8000: the sample frequency must be 50 to 768000 Hz.\n"},
        {{"-c=0"}, false, "[AST][ERR]Unusable raw PCM option -c=0: the channel code must be 1 (mono) or 2 (stereo).\n"},
        {{"-c=7", "-c=2"}, true, ""},  // the last one counts
        {{"--bit=0"},
         false,
         "[AST][ERR]Unusable raw PCM option --bit=0: the sample format code must be 8, 9, 16, 17, 32 or 33.\n"},
    };
    for (const auto& row : rows) {
        std::vector<const char*> argv = {"vantrel"};
        for (const std::string& arg : row.args) {
            // Only the pointer is stored. The strings belong to the row, which outlives both the
            // parsing and the check.
            argv.push_back(arg.c_str());
        }
        RunConfig config;
        // Must come before parsing, which sets just the options given. The row without arguments
        // relies on it, since it checks that the defaults themselves describe usable PCM.
        defaultRunConfig(&config);
        // Succeeds for the unusable rows too: parsing accepts the number, and the refusal comes
        // from the separate check below.
        ASSERT_TRUE(parseArguments(&config, static_cast<int>(argv.size()), argv.data()));
        bool usable = false;
        const std::string out = captureStdout([&] { usable = checkRawPcmOptions(config); });
        EXPECT_EQ(usable, row.usable) << out;
        EXPECT_EQ(out, row.line);
    }
}

// The suffix table: every row, compared without regard to case, shown in the
// suffix line before the (missing) file is opened.
TEST(CommandLine, SuffixTable)
{
    // "wave" and "m4" guard against partial matches, as they extend or shorten a known suffix and
    // must still give -1.
    const struct {
        const char* suffix;
        int code;
    } rows[] = {
        {"wav", 0},   {"pcm", 0},   {"mp3", 48},   {"aac", 16},  {"ac3", 80},   {"ec3", 80},
        {"flac", 96}, {"ogg", 112}, {"ape", 128},  {"wma", 144}, {"alac", 160}, {"m4a", 160},
        {"ra", 176},  {"WAV", 0},   {"Mp3", 48},   {"FLAC", 96}, {"M4A", 160},  {"rA", 176},
        {"mp4", 160}, {"M4B", 160}, {"opus", 112}, {"OGA", 112}, {"wave", -1},  {"m4", -1},
    };
    for (const auto& row : rows) {
        // The directory is missing, so even a known suffix ends in a failed run and no audio is
        // needed. The lookup is therefore visible only in the printed line, not in the exit
        // status.
        const std::string file = std::string("/missing-dir-vantrel/x.") + row.suffix;
        RunResult run = runProgram({kProgram, "-f=" + file, "-v=/tmp/never-written.pcm"});
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitStatus, 255) << row.suffix;
        // The suffix is expected as typed, although it is compared without case: "x.Mp3" must
        // print "suffix=Mp3, codec=48".
        const std::string line =
            "[AST][INF]File suffix=" + std::string(row.suffix) + ", codec=" + std::to_string(row.code) + ".\n";
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
        // An unknown suffix must also stop at the reader's creation. Known ones get past that step
        // and fail later, at the open.
        if (row.code == -1) {
            EXPECT_NE(run.out.find("[AST][ERR]Failed to create audio data reader.\n"), std::string::npos);
        }
    }
}

}  // namespace

namespace {

// An MP4 suffix names the container; the suffix line is repeated with the
// codec the file was found to carry, which the summary names too.
TEST(CommandLine, Mp4SuffixLineNamesTheCodecFound)
{
    // Unlike the other tables this one needs real files, because the codec is known only after the
    // container has been read. The m4a suffix appears with both outcomes, so the result cannot
    // come from the suffix alone.
    const struct {
        const char* fixture;
        const char* suffix;
        int found;  // -1: the suffix's code stands
    } rows[] = {
        {"/mp4/aac-lc-mono-8k.m4a", "m4a", 16},
        {"/mp4/aac-lc-cover.mp4", "mp4", 16},
        {"/alac/alac-s16-mono-22k.m4a", "m4a", -1},
    };
    for (const auto& row : rows) {
        const std::string save = ::testing::TempDir() + "vantrel-mp4-suffix.pcm";
        RunResult run = runProgram({kProgram, "-f=" + std::string(VANTREL_TEST_DATA) + row.fixture, "-v=" + save});
        ASSERT_TRUE(run.exited) << row.fixture;
        EXPECT_EQ(run.exitStatus, 0) << run.out;
        const std::string first = "[AST][INF]File suffix=" + std::string(row.suffix) + ", codec=160.\n";
        // The position is kept because the repeated line must come after this one. For the first
        // fixture, codec=160 is printed from the suffix and codec=16 once the file has been read.
        const size_t at = run.out.find(first);
        ASSERT_NE(at, std::string::npos) << run.out;
        const int shown = row.found >= 0 ? row.found : 160;
        const std::string again =
            "[AST][INF]File suffix=" + std::string(row.suffix) + ", codec=" + std::to_string(row.found) + ".\n";
        // Starts behind the first line, so a codec line printed too early does not count.
        EXPECT_EQ(run.out.find(again, at + first.size()) != std::string::npos, row.found >= 0) << run.out;
        // The colon before and the comma after make the number match as a whole. Without the
        // comma, a search for codec 16 would also accept 160.
        EXPECT_NE(run.err.find(": codec " + std::to_string(shown) + ", "), std::string::npos) << run.err;
        // The rows share one save path, so it is removed before the next run.
        std::remove(save.c_str());
    }
}

}  // namespace
