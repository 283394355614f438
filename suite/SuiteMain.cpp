// vantrel-suite: runs vantrel over a corpus manifest and reports the results
// (run), or makes such a manifest with references from ffmpeg (make).
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Diff.h"
#include "Make.h"
#include "Manifest.h"
#include "Report.h"
#include "Runner.h"
#include "Spawn.h"
#include "SuiteUtil.h"

namespace fs = std::filesystem;

namespace {

// From run, 1 means that the suite went through but an entry failed or was not run. 2 also stands
// for a program that is not executable and for a report that could not be written.
constexpr int kExitPass = 0;
constexpr int kExitFail = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: vantrel-suite run MANIFEST [-j N] [--vantrel PATH] [--inputs DIR] [--timeout S]\n"
    "                         [--keep DIR] [--junit FILE] [--json FILE] [--html FILE]\n"
    "       vantrel-suite make DIR -o MANIFEST [--lossy CRITERION] [--ffmpeg PATH] [--ffprobe PATH]\n"
    "       vantrel-suite diff OLD.json NEW.json [--threshold DB] [--junit FILE] [--html FILE]\n"
    "run: runs vantrel on every entry of MANIFEST, N at a time (default: 16 per core, as memory allows), and\n"
    "     prints a table;\n"
    "     exit 0 when every entry passed, 1 when one failed, 2 when the manifest is unusable.\n"
    "make: writes MANIFEST for every file under DIR that vantrel reads, with references decoded by ffmpeg\n"
    "     (PCM files for lossy codecs, digests for lossless ones) in MANIFEST's folder.\n"
    "diff: compares two runs' --json results: entries whose verdict got worse or whose PSNR fell by more\n"
    "     than DB (default 1), new and gone entries, fixed ones; exit 1 when one regressed.\n";

// Returns the exit status as well as printing, so that a caller can end with "return usage(...)".
// The message may quote an argument, so it goes through terminalText and cannot send control bytes
// to the terminal.
int usage(const std::string& message)
{
    std::fprintf(stderr, "vantrel-suite: %s\n", terminalText(message).c_str());
    return kExitUsage;
}

// The signal that asked the suite to end (SIGINT, SIGTERM, SIGHUP), or 0.
std::atomic<int> endSignal{0};

// Does no more than a store to an atomic, because a handler may interrupt code that holds a lock
// or is inside malloc or stdio. The ending itself is left to code that looks at endSignal through
// options.stop.
void onEndSignal(int signal)
{
    endSignal.store(signal);
}

void installEndHandlers()
{
    // The flags stay 0: without SA_RESTART a blocked system call can return EINTR, and without
    // SA_RESETHAND the handler stays in place, so a second Ctrl-C stores its number again instead
    // of killing the suite before its reports.
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

// Runs are idle most of their time (the tool's fixed two seconds of waits;
// a 3 s file takes about 30 ms of CPU), so the default runs 16 per core it
// may use, as far as half the memory available holds them at about
// kRunMemoryMib each (a run's peak resident memory).
int defaultJobs()
{
    // For example, 8 cores give 128 jobs. With 4194304 KiB available, half is 2048 MiB, which
    // holds 89 runs of 23 MiB, so the default becomes 89.
    constexpr int kJobsPerCore = 16;
    constexpr long kRunMemoryMib = 23;
    // The cores this process may run on (taskset, a container's CPU set).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // The call fails when the kernel's CPU mask is larger than cpu_set_t. The fallback counts the
    // machine's threads and may itself report 0 for unknown, hence the floor of 1 on both
    // branches.
    const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                          ? std::max(1, CPU_COUNT(&allowed))
                          : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int jobs = cores * kJobsPerCore;
    // When this file cannot be read or has no MemAvailable line, the loop changes nothing and the
    // figure from the cores stands.
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
        long kib = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %ld kB", &kib) == 1) {
            // The inner floor of 1 keeps a machine that is short of memory from getting 0 jobs.
            jobs = static_cast<int>(std::min<long>(jobs, std::max<long>(1, kib / 2 / 1024 / kRunMemoryMib)));
        }
    }
    return std::max(1, jobs);
}

// vantrel beside this program, or in the build tree's tool/ folder, or on PATH.
std::string defaultVantrel()
{
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // The first candidate that may be executed wins, so a copy beside this program hides the
        // one in the build tree.
        for (const fs::path& candidate :
             {self.parent_path() / "vantrel", self.parent_path() / ".." / "tool" / "vantrel"}) {
            if (access(candidate.c_str(), X_OK) == 0) {
                // Folds the ".." away by text alone: /b/suite/../tool/vantrel becomes
                // /b/tool/vantrel.
                return candidate.lexically_normal().string();
            }
        }
    }
    // A bare name has no slash, so run skips its access check and the PATH lookup happens when the
    // program is spawned.
    return "vantrel";
}

// Settles everything that can be refused (arguments, manifest, program) before the first entry
// starts, then runs the entries, prints the table and writes the reports that were asked for.
int run(int argc, char** argv)
{
    RunnerOptions options;
    options.jobs = defaultJobs();
    std::string manifestPath;
    std::string inputs;
    std::string junit;
    std::string jsonPath;
    std::string html;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        // Takes the following argument as the option's value. It moves the loop's own i, so the
        // value is not read again as an argument; at the end of argv it returns false and leaves i
        // alone.
        auto next = [&]() {
            if (i + 1 >= argc) {
                return false;
            }
            value = argv[++i];
            return true;
        };
        if (arg == "-j" || arg == "--jobs") {
            if (!next() || !parseInt(value, 1, 1024, &options.jobs)) {
                return usage("-j needs a number of jobs from 1 to 1024");
            }
        } else if (arg.rfind("-j", 0) == 0 && arg.size() > 2) {
            // The joined form: "-j8" leaves "8" after substr(2). The digits must follow directly,
            // so "-j=8" is refused.
            if (!parseInt(arg.substr(2), 1, 1024, &options.jobs)) {
                return usage("-j needs a number of jobs from 1 to 1024");
            }
        } else if (arg == "--vantrel" || arg == "--inputs" || arg == "--keep" || arg == "--junit" || arg == "--json" ||
                   arg == "--html" || arg == "--timeout") {
            // One check serves the whole group, and the chain below then only sorts the value by
            // name. A name added to the condition above needs its own branch there, or it would be
            // taken for --timeout.
            if (!next()) {
                return usage(arg + " needs a value");
            }
            if (arg == "--vantrel") {
                options.vantrel = value;
            } else if (arg == "--inputs") {
                inputs = value;
            } else if (arg == "--keep") {
                options.keepDir = value;
            } else if (arg == "--junit") {
                junit = value;
            } else if (arg == "--json") {
                jsonPath = value;
            } else if (arg == "--html") {
                html = value;
            } else {
                int seconds = 0;
                // Whole seconds up to one day. The lower bound is 1 because a timeoutOverride of 0
                // means that each entry keeps its own timeout.
                if (!parseInt(value, 1, 86400, &seconds)) {
                    return usage("--timeout needs a number of seconds");
                }
                options.timeoutOverride = seconds;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else if (manifestPath.empty()) {
            manifestPath = arg;
        } else {
            return usage("more than one manifest given");
        }
    }
    if (manifestPath.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    Manifest manifest;
    std::string error;
    if (!loadManifest(manifestPath, inputs, &manifest, &error)) {
        return usage(error);
    }
    if (options.vantrel.empty()) {
        options.vantrel = defaultVantrel();
    }
    if (options.vantrel.find('/') != std::string::npos) {
        // Entries run in scratch folders of their own, where a relative path such as ./vantrel
        // would no longer lead to the program, so it is fixed to the current folder now.
        options.vantrel = fs::absolute(options.vantrel).string();
        if (access(options.vantrel.c_str(), X_OK) != 0) {
            return usage(options.vantrel + " is not an executable program");
        }
    }
    // The progress line is for a person watching; with standard error sent to a file or a pipe it
    // stays off.
    options.progress = isatty(STDERR_FILENO) != 0;
    // What a run detaches is re-parented here and ended with its entry; a
    // signal to end the suite ends the running entries, and the reports tell
    // what finished.
    becomeSubreaper();
    // Must come before runManifest: until then a signal has its default effect and ends the suite
    // without a report.
    installEndHandlers();
    // The atomic has static lifetime, so the pointer holds for as long as options is in use.
    options.stop = &endSignal;
    // The whole command line, program name and "run" included, for the report to show how the
    // suite was called.
    std::vector<std::string> words(argv, argv + argc);
    double wall = 0.0;
    const std::vector<EntryResult> results = runManifest(manifest, options, &wall);
    RunSummary summary = summarize(results, manifestPath, options.jobs, wall);
    describeRun(&summary, options.vantrel, shellCommand(words));
    // Read after the runs have come back, so it tells whether a signal arrived during them; 0
    // means none did.
    summary.endedBySignal = endSignal.load();
    const std::string table = textTable(results, summary);
    std::fwrite(table.data(), 1, table.size(), stdout);
    // Flushed here so that the table is out before any complaint from writeText on standard error.
    std::fflush(stdout);
    bool written = true;
    if (!junit.empty()) {
        // writeText stands on the left of && on purpose: with the operands swapped, one failed
        // report would keep the later ones from being written.
        written = writeText(junit, junitXml(results, summary)) && written;
    }
    if (!jsonPath.empty()) {
        written = writeText(jsonPath, resultsJson(results, summary)) && written;
    }
    if (!html.empty()) {
        written = writeText(html, htmlReport(results, summary)) && written;
    }
    if (!written) {
        return kExitUsage;
    }
    // Entries left out after a signal count against the run, so an interrupted suite does not pass
    // on the strength of the entries that finished. A signal that came too late to stop any entry
    // does not change the status.
    return summary.failed == 0 && summary.notRun == 0 ? kExitPass : kExitFail;
}

int make(int argc, char** argv)
{
    MakeOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Checked once for every option that takes a value, which is what lets the branches below
        // use argv[++i] without looking at argc again.
        if ((arg == "-o" || arg == "--lossy" || arg == "--ffmpeg" || arg == "--ffprobe") && i + 1 >= argc) {
            return usage(arg + " needs a value");
        }
        if (arg == "-o") {
            options.manifestPath = argv[++i];
        } else if (arg == "--lossy") {
            options.lossyCriterion = argv[++i];
            // Parsed only to refuse a bad criterion before any decoding starts; the result is
            // dropped and the options keep the text as given.
            Criterion check;
            if (!Criterion::parse(options.lossyCriterion, &check)) {
                return usage("--lossy needs bit-exact, full, limited or psnr:DB");
            }
        } else if (arg == "--ffmpeg") {
            options.ffmpeg = argv[++i];
        } else if (arg == "--ffprobe") {
            options.ffprobe = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else if (options.inputDir.empty()) {
            options.inputDir = arg;
        } else {
            return usage("more than one folder given");
        }
    }
    // Both the folder and -o are required; neither has a default.
    if (options.inputDir.empty() || options.manifestPath.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    return makeManifest(options);
}

int diff(int argc, char** argv)
{
    DiffOptions options;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--threshold" || arg == "--junit" || arg == "--html") && i + 1 >= argc) {
            return usage(arg + " needs a value");
        }
        if (arg == "--threshold") {
            char* end = nullptr;
            options.thresholdDb = std::strtod(argv[++i], &end);
            // The end pointer catches text without a number and trailing text, as in "1.5dB".
            // Writing !(x >= 0) instead of x < 0 also refuses NaN, for which every comparison is
            // false, and the upper bound refuses infinity.
            if (end == argv[i] || *end != '\0' || !(options.thresholdDb >= 0) || options.thresholdDb > 1000) {
                return usage("--threshold needs a number of dB from 0 to 1000");
            }
        } else if (arg == "--junit") {
            options.junit = argv[++i];
        } else if (arg == "--html") {
            options.html = argv[++i];
        } else if (!arg.empty() && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else {
            // Collected without a limit; the count is judged after the loop, so options may stand
            // before, between or after the two files.
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    // Order matters: the first file is the baseline and the second is the run judged against it.
    options.oldPath = files[0];
    options.newPath = files[1];
    return runDiff(options);
}

}  // namespace

int main(int argc, char** argv)
{
    // Help that was asked for goes to standard output with status 0. A missing or unknown command
    // prints the same text to standard error with status 2.
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return kExitPass;
    }
    if (argc >= 2 && std::strcmp(argv[1], "run") == 0) {
        return run(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "diff") == 0) {
        return diff(argc, argv);
    }
    if (argc >= 2 && std::strcmp(argv[1], "make") == 0) {
        return make(argc, argv);
    }
    std::fputs(kUsage, stderr);
    return kExitUsage;
}
