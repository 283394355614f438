/*
 * Runs the entries of a manifest as child processes, several at a time, and turns each run into a
 * result. One controlling loop starts children, polls them and collects results, while a finished
 * run is judged on its own thread. Judging goes from how the process ended, to whether it left
 * readable PCM, to a comparison of that PCM with the reference's digest or file. A run's output
 * and logs live in its own numbered scratch folder, which is deleted after judging, so a failed
 * run's files must be copied before that. Results keep the manifest's order, whatever order the
 * runs end in.
 */
#include "Runner.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Digest.h"
#include "Spawn.h"
#include "SuiteUtil.h"

namespace fs = std::filesystem;

namespace {

// The service's sample format codes (pcm.format) of the log's
// "Encode params" line.
SampleFormat formatOfServiceCode(int code)
{
    // A code without a case here gives Unknown, which formatFromLog turns into failure, so raw
    // output in such a format is not compared.
    switch (code) {
    case 0: return SampleFormat::S8;
    case 1: return SampleFormat::U8;
    case 2: return SampleFormat::S16LE;
    case 3: return SampleFormat::S16BE;
    case 14: return SampleFormat::S32LE;
    case 15: return SampleFormat::S32BE;
    default: return SampleFormat::Unknown;
    }
}

// The format of vantrel's raw output, from the log line
// "[AST][INF]Encode params:codec=256 sampleRate=R chanels=C channelMap=M pcm.format=F."
bool formatFromLog(const std::string& logPath, PcmFormat* format)
{
    std::ifstream in(logPath);
    std::string line;
    while (std::getline(in, line)) {
        int codec = 0;
        int rate = 0;
        int channels = 0;
        int channelMap = 0;
        int code = 0;
        // All five numbers must be read for a line to count. The first such line decides: if its
        // values are unusable the answer is false, and later lines are not tried.
        if (std::sscanf(line.c_str(),
                        "[AST][INF]Encode params:codec=%d sampleRate=%d chanels=%d channelMap=%d pcm.format=%d.",
                        &codec, &rate, &channels, &channelMap, &code) == 5) {
            format->rate = rate;
            // A channel count of 0 means the count is taken from the channel map, one channel per
            // set bit: channelMap=3 gives 2 channels, channelMap=63 gives 6.
            format->channels = channels != 0 ? channels : __builtin_popcount(static_cast<unsigned>(channelMap));
            format->sample = formatOfServiceCode(code);
            return format->sample != SampleFormat::Unknown && rate > 0 && format->channels > 0;
        }
    }
    return false;
}

// The last error line of the log, to say why a run failed.
std::string lastErrorLine(const std::string& logPath)
{
    std::ifstream in(logPath);
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        // rfind with position 0 can match only at the start of the line, so it is a prefix test.
        // Later matches replace earlier ones, and a log without any gives an empty string, which
        // the caller leaves out of its message.
        if (line.rfind("[AST][ERR]", 0) == 0) {
            found = line;
        }
    }
    return found;
}

// The tool's own reason, from the summary line that ends its standard
// error: "vantrel: ...; failed: REASON".
std::string toolReasonOf(const std::string& stderrPath)
{
    std::ifstream in(stderrPath, std::ios::binary);
    std::string line;
    std::string reason;
    const std::string marker = "; failed: ";
    while (std::getline(in, line)) {
        // Searching from the right takes the text after the last marker: "vantrel: a; failed: b;
        // failed: c" gives "c". If several lines qualify, the last one wins; if none does, the
        // reason stays empty.
        const size_t at = line.rfind(marker);
        if (line.rfind("vantrel: ", 0) == 0 && at != std::string::npos) {
            reason = line.substr(at + marker.size());
        }
    }
    return reason;
}

// The last lines of a file, at most kTailLines lines and kTailBytes bytes.
std::string tailOf(const std::string& path)
{
    constexpr size_t kTailLines = 20;
    constexpr std::streamoff kTailBytes = 4096;
    // Opened at its end so that tellg gives the size. Binary mode keeps offsets equal to byte
    // counts.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return "";
    }
    const std::streamoff size = in.tellg();
    const std::streamoff from = std::max<std::streamoff>(0, size - kTailBytes);
    in.seekg(from);
    std::string text(static_cast<size_t>(size - from), '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    // Keep what was really read, in case the read came up shorter than the size taken before it.
    text.resize(static_cast<size_t>(in.gcount()));
    // Starting inside the file, the chunk probably begins in the middle of a line, so everything
    // up to the first newline is dropped. A chunk with no newline at all is kept whole.
    if (from > 0) {
        const size_t newline = text.find('\n');
        text = newline == std::string::npos ? text : text.substr(newline + 1);
    }
    size_t lines = 0;
    for (size_t at = text.size(); at > 0; --at) {
        // Walking backwards, the newline that ends the text is not counted, since no line follows
        // it. The 20th newline after that stands just before the 20th line from the end, and the
        // text is cut there.
        if (text[at - 1] == '\n' && at != text.size() && ++lines == kTailLines) {
            return text.substr(at);
        }
    }
    return text;
}

// Case matters, and only the part after the last dot counts: "a.b.wav" matches, "a.WAV" and a name
// without a dot do not. outputName and judgeOutcome must both ask this of the entry's input, so
// that the output is opened as the kind of file its name was chosen for.
bool hasWavSuffix(const std::string& input)
{
    const size_t dot = input.rfind('.');
    return dot != std::string::npos && input.substr(dot + 1) == "wav";
}

// Exact match or failure; no tolerance applies here. Format and byte count are checked before the
// digest, so a mismatch there is reported as such instead of as two unequal digests, and the data
// is hashed only when it could still match.
void judgeAgainstDigest(const ManifestEntry& entry, PcmStream& test, const std::string& outPath, EntryResult* result)
{
    const Reference& ref = entry.reference;
    result->digestOnly = true;
    const PcmFormat& got = test.format();
    if (got.sample != ref.format.sample || got.rate != ref.format.rate || got.channels != ref.format.channels) {
        result->verdict = "differs";
        result->failures.push_back("the decode is " + got.describe() + ", the reference " + ref.format.describe());
        return;
    }
    if (test.dataBytes() != ref.bytes) {
        result->verdict = "differs";
        result->failures.push_back("the decode holds " + std::to_string(test.dataBytes()) +
                                   " bytes of PCM, the reference " + std::to_string(ref.bytes));
        return;
    }
    // Only the PCM data is hashed, from its offset and for its length, so the rest of a wave file
    // has no influence on the digest.
    const std::string digest = fileDigest(outPath, test.dataOffset(), test.dataBytes(), ref.algorithm);
    if (digest == ref.digest) {
        result->verdict = "bit-exact";
        result->passed = true;
        return;
    }
    result->verdict = "differs";
    result->failures.push_back(std::string("the ") + Digest::algorithmName(ref.algorithm) + " of the decode is " +
                               digest + ", the reference's " + ref.digest);
}

// Compares samples under the entry's criterion. Rate and channel count must agree first, but the
// sample formats may differ. A reference that can't be opened or a comparison that breaks off
// gives "error", which is kept apart from a decode that "differs".
void judgeAgainstFile(const ManifestEntry& entry, PcmStream& test, EntryResult* result)
{
    result->lossy = true;
    PcmStream reference;
    std::string error;
    // A raw reference gets its format from the manifest entry; a wave reference is opened without
    // one.
    const bool opened = entry.reference.raw ? reference.openRaw(entry.reference.path, entry.reference.format, &error)
                                            : reference.openWave(entry.reference.path, &error);
    if (!opened) {
        result->verdict = "error";
        result->failures.push_back("reference " + error);
        return;
    }
    if (test.format().rate != reference.format().rate || test.format().channels != reference.format().channels) {
        result->verdict = "differs";
        result->failures.push_back("the decode is " + test.format().describe() + ", the reference " +
                                   reference.format().describe());
        return;
    }
    CompareOptions options;
    options.maxOffset = entry.maxOffset;
    if (!compareStreams(test, reference, options, &result->comparison, &error)) {
        result->verdict = "error";
        result->failures.push_back(error);
        return;
    }
    result->compared = true;
    result->verdict = verdictName(result->comparison.verdict);
    // The tolerance goes from milliseconds to frames at the reference's rate, rounded up: 5 ms at
    // 44100 Hz is 220.5, so 221 frames.
    const int64_t tolerance = static_cast<int64_t>(
        std::ceil(static_cast<double>(entry.lengthToleranceMs) * reference.format().rate / 1000.0));
    // The entry passes exactly when judge returns no failures; the verdict text itself does not
    // decide it.
    result->failures = judge(result->comparison, entry.criterion, tolerance);
    result->passed = result->failures.empty();
}

// One entry's run while it lasts.
struct Slot {
    std::string scratch;
    std::string outPath;
    std::string logPath;
    std::string stderrPath;
    double timeout = 0.0;
    ChildProcess child;
};

// Starts vantrel for an entry in its scratch folder; false when it could not
// start (the slot's child then holds the reason).
// The run's arguments; the output in the current folder as outName.
std::vector<std::string> runArguments(const ManifestEntry& entry, const RunnerOptions& options,
                                      const std::string& outName)
{
    // The entry's own options come after the input and output arguments. runManifest calls this
    // with a bare file name for the command line it reports, launch with the path inside the
    // scratch folder for the real run.
    std::vector<std::string> argv = {options.vantrel, "-f=" + entry.input, "-v=" + outName};
    argv.insert(argv.end(), entry.options.begin(), entry.options.end());
    return argv;
}

const char* outputName(const ManifestEntry& entry)
{
    return hasWavSuffix(entry.input) ? "out.wav" : "out.pcm";
}

// Fills the slot's paths before the start, because judging reads the output, log and standard
// error through them later, also when the start failed.
bool launch(const ManifestEntry& entry, const RunnerOptions& options, Slot* slot)
{
    std::error_code ec;
    fs::create_directories(slot->scratch, ec);
    slot->outPath = slot->scratch + "/" + outputName(entry);
    slot->logPath = slot->scratch + "/log.txt";
    slot->stderrPath = slot->scratch + "/stderr.txt";
    // A positive override replaces the entry's own limit: with an override of 0 and an entry limit
    // of 60, the limit is 60.
    slot->timeout = options.timeoutOverride > 0 ? options.timeoutOverride : entry.timeoutSeconds;
    return slot->child.start(runArguments(entry, options, slot->outPath), slot->scratch, slot->logPath,
                             slot->stderrPath, slot->timeout);
}

// The last line of the log, to show where a run that was ended had got to.
std::string lastLine(const std::string& logPath)
{
    std::ifstream in(logPath);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        // Empty lines are passed over, so a log ending in blank lines still gives its last line
        // with text. An empty result means there was no such line.
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

EntryResult judgeOutcome(const ManifestEntry& entry, const Slot& slot);

// Wraps judgeOutcome so that each of its early returns gets the tool's own reason and the tail of
// its standard error when the entry failed. It must run before the scratch folder is removed.
EntryResult judgeRun(const ManifestEntry& entry, const Slot& slot)
{
    EntryResult result = judgeOutcome(entry, slot);
    if (!result.passed) {
        result.toolReason = toolReasonOf(slot.stderrPath);
        result.stderrTail = tailOf(slot.stderrPath);
    }
    return result;
}

// Checks run from the most basic outward, and each failure returns at once: start, timeout, exit
// status, presence of PCM, comparison. Later steps rely on the earlier ones; the output is opened
// only after the run ended with the expected status 0.
EntryResult judgeOutcome(const ManifestEntry& entry, const Slot& slot)
{
    EntryResult result;
    result.name = entry.name;
    result.codec = entry.codec;
    result.expectedExit = entry.expectExit;
    result.criterion = entry.expectExit != 0 ? "exit " + std::to_string(entry.expectExit) : entry.criterion.describe();
    const SpawnResult& run = slot.child.result();
    const std::string& outPath = slot.outPath;
    const std::string& logPath = slot.logPath;
    result.wallSeconds = run.wallSeconds;
    result.peakRssKib = run.peakRssKib;
    if (!run.started || !run.error.empty()) {
        result.verdict = "error";
        result.failures.push_back(run.error);
        return result;
    }
    // Tested before the exit status, so that a run ended for its time is reported as a timeout and
    // not by the way it was ended.
    if (run.timedOut) {
        result.verdict = "timeout";
        char line[96];
        std::snprintf(line, sizeof line, "still running after %g s, ended", slot.timeout);
        const std::string last = lastLine(logPath);
        result.failures.push_back(
            line + std::string(" (running ") + run.program + ")" +
            (last.empty() ? std::string("; the log is empty") : "; the log's last line: " + last));
        return result;
    }
    // -1 stands for a run that did not exit by itself, so it has no status of its own.
    result.exitStatus = run.exited ? run.exitStatus : -1;
    if (!run.exited || run.exitStatus != entry.expectExit) {
        result.verdict =
            run.exited ? "exit " + std::to_string(run.exitStatus) : "signal " + std::to_string(run.termSignal);
        const std::string why = lastErrorLine(logPath);
        result.failures.push_back((run.exited ? "exit status " + std::to_string(run.exitStatus)
                                              : "ended by signal " + std::to_string(run.termSignal)) +
                                  ", expected " + std::to_string(entry.expectExit) + (why.empty() ? "" : ": " + why));
        return result;
    }
    // The status already equals the expected one here. An entry that expects a failure passes on
    // that alone, and no output is looked at.
    if (entry.expectExit != 0) {
        result.verdict = "exit " + std::to_string(run.exitStatus);
        result.passed = true;
        return result;
    }
    PcmStream test;
    std::string error;
    bool opened = false;
    std::error_code ec;
    // The error_code form does not throw on a missing file; a missing and an empty output are then
    // handled alike.
    const std::uintmax_t outBytes = fs::file_size(outPath, ec);
    if (ec || outBytes == 0) {
        error = "vantrel wrote no PCM";
    } else if (hasWavSuffix(entry.input)) {
        opened = test.openWave(outPath, &error);
    } else {
        PcmFormat format;
        // Raw output carries no header, so its format has to come from the log of the same run.
        if (!formatFromLog(logPath, &format)) {
            error = "the log has no usable \"Encode params\" line for the raw output's format";
        } else {
            opened = test.openRaw(outPath, format, &error);
        }
    }
    if (!opened) {
        result.verdict = "no PCM";
        result.failures.push_back(error);
        return result;
    }
    result.audioSeconds = test.seconds();
    if (entry.reference.kind == Reference::DigestOnly) {
        judgeAgainstDigest(entry, test, outPath, &result);
    } else {
        judgeAgainstFile(entry, test, &result);
    }
    return result;
}

// What a kept folder holds beside the output and the logs.
void writeResultText(const EntryResult& result, const std::string& path)
{
    std::ofstream out(path);
    out << "entry: " << result.name << "\nverdict: " << result.verdict << "\ncriterion: " << result.criterion << "\n";
    if (result.compared) {
        for (const std::string& line : describeComparison(result.comparison, 0, 0, 0)) {
            // The helper's lines that start with "offset" or "length" are skipped; the offset and
            // the frames past the end are written below straight from the comparison.
            if (line.rfind("offset", 0) != 0 && line.rfind("length", 0) != 0) {
                out << line << "\n";
            }
        }
        out << "offset: " << result.comparison.offset << " frames\n";
        out << "frames past the reference's end: " << result.comparison.tailFrames << "\n";
    }
    for (const std::string& line : result.failures) {
        out << "fail: " << line << "\n";
    }
}

// A steady clock, so changes to the system time don't disturb durations. Its zero point is
// arbitrary: only differences between two calls mean anything.
double nowSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Turns an entry's name into one folder name: the first 80 bytes, with anything but letters,
// digits, "-", "_" and "." replaced by "_". For example "a/b c" becomes "a_b_c"; if that is taken
// and the entry has index 2, it becomes "a_b_c~3".
std::string keptFolderName(const std::string& name, size_t index, std::set<std::string>* used)
{
    constexpr size_t kMaxBytes = 80;
    std::string safe;
    for (char c : name.substr(0, kMaxBytes)) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
        // A leading dot is replaced too, so the result is neither a hidden name nor "." or "..":
        // ".." becomes "_.".
        safe += plain && !(safe.empty() && c == '.') ? c : '_';
    }
    if (safe.empty()) {
        safe = "entry";
    }
    if (used->count(safe) != 0) {
        // "~" is not among the characters kept above, so a name with this suffix can't equal one
        // made by the replacement alone, and the index keeps suffixed names apart.
        safe += "~" + std::to_string(index + 1);
    }
    used->insert(safe);
    return safe;
}

// Joins arguments into a line that can be pasted into a POSIX shell. Arguments made of harmless
// characters stay bare; others, and the empty one, go in single quotes.
std::string shellCommand(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& arg : argv) {
        const bool plain = !arg.empty() && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                 "0123456789-_./=:+,%@") == std::string::npos;
        std::string quoted = "'";
        for (char c : arg) {
            // A single quote can't stand inside single quotes, so the quoting is closed, an
            // escaped quote added and the quoting reopened: it's becomes 'it'\''s'.
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        line += (line.empty() ? "" : " ") + (plain ? arg : quoted + "'");
    }
    return line;
}

// Returns one result per entry, at the entry's index, including entries that never ran because of
// a stop. The manifest and options must stay unchanged during the call, since judging threads read
// them; those threads are joined before it returns.
std::vector<EntryResult> runManifest(const Manifest& manifest, const RunnerOptions& options, double* wallSeconds)
{
    const size_t count = manifest.entries.size();
    std::vector<EntryResult> results(count);
    // Kept folders get names made safe and unique from the entries' names;
    // scratch folders only numbers: no name forms a path.
    std::vector<std::string> keptNames(count);
    std::set<std::string> usedNames;
    for (size_t i = 0; i < count; ++i) {
        keptNames[i] = keptFolderName(manifest.entries[i].name, i, &usedNames);
        // Filled in before anything runs, so that an entry which is stopped before it finishes
        // still has its name, codec and command line.
        results[i].name = manifest.entries[i].name;
        results[i].codec = manifest.entries[i].codec;
        results[i].expectedExit = manifest.entries[i].expectExit;
        results[i].commandLine =
            shellCommand(runArguments(manifest.entries[i], options, outputName(manifest.entries[i])));
    }
    std::string scratchRoot = (fs::temp_directory_path() / "vantrel-suite-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer. If it
    // fails, a fixed folder under the current one is used.
    if (mkdtemp(&scratchRoot[0]) == nullptr) {
        scratchRoot = fs::absolute("vantrel-suite-scratch").string();
        std::error_code ec;
        fs::create_directories(scratchRoot, ec);
    }
    // This thread starts every run and watches it (timeout, memory, end), so
    // the times are right whatever else is going on; a finished run is judged
    // on a thread of its own. Runs are started only while no judging thread
    // is alive: under qemu-user a start is a fork of the whole emulated
    // process, and forks taken while other threads ran have hung before
    // their exec.
    struct Job {
        size_t index = 0;
        Slot slot;
        EntryResult result;
        std::thread thread;
        std::atomic<bool> judged{false};
    };
    // No more slots than entries, and at least one: 8 jobs for 3 entries gives 3.
    const size_t jobs = std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(options.jobs), count));
    // Jobs are held by pointer because a judging thread keeps a Job's address while the job moves
    // from one list to the other and the lists shrink.
    std::vector<std::unique_ptr<Job>> running;
    std::vector<std::unique_ptr<Job>> judging;
    size_t next = 0;
    size_t done = 0;
    size_t failed = 0;
    const double start = nowSeconds();
    double lastProgress = -1.0;
    // Runs on a judging thread, or on the controlling thread when a start failed. It touches only
    // its own job and otherwise reads shared data, so it needs no lock.
    auto judgeAndKeep = [&options, &manifest, &keptNames](Job* job) {
        const ManifestEntry& entry = manifest.entries[job->index];
        job->result = judgeRun(entry, job->slot);
        std::error_code ec;
        if (!job->result.passed && !options.keepDir.empty()) {
            const std::string kept = (fs::absolute(options.keepDir, ec) / keptNames[job->index]).string();
            // Clears what an earlier suite run left under the same name, so old files don't mix
            // with the new ones.
            fs::remove_all(kept, ec);
            fs::create_directories(kept, ec);
            fs::copy(job->slot.scratch, kept, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
            writeResultText(job->result, kept + "/result.txt");
            job->result.kept = kept;
        }
        // Must come after the copy above: the scratch folder holds the only output and logs of
        // this run.
        fs::remove_all(job->slot.scratch, ec);
        // Set last, because the controlling loop takes it as the sign that the result is complete
        // and can be moved out.
        job->judged = true;
    };
    std::vector<bool> finished(count, false);
    // Called only on the controlling thread, and after the join if the job had a thread, so the
    // counters and results need no lock.
    auto collect = [&](Job* job) {
        failed += job->result.passed ? 0 : 1;
        finished[job->index] = true;
        // The judged result has no command line, so the one prepared at the beginning is saved
        // across the overwrite.
        const std::string commandLine = results[job->index].commandLine;
        results[job->index] = std::move(job->result);
        results[job->index].commandLine = commandLine;
        ++done;
    };
    const auto stopped = [&options]() { return options.stop != nullptr && options.stop->load() != 0; };
    while (done < count && !stopped()) {
        for (size_t i = 0; i < judging.size();) {
            if (judging[i]->judged) {
                judging[i]->thread.join();
                collect(judging[i].get());
                // After an erase the next job sits at the same index, so i moves on only when
                // nothing was removed.
                judging.erase(judging.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        // Stop is asked again before each start, so a signal arriving while slots are being filled
        // prevents further starts.
        while (judging.empty() && running.size() < jobs && next < count && !stopped()) {
            auto job = std::make_unique<Job>();
            job->index = next++;
            char folder[32];
            std::snprintf(folder, sizeof folder, "%04zu", job->index + 1);
            job->slot.scratch = scratchRoot + "/" + folder;
            if (launch(manifest.entries[job->index], options, &job->slot)) {
                running.push_back(std::move(job));
            } else {
                // No child ran, so there is nothing to poll: the job is judged here, becomes an
                // error result with the child's reason, and the loop tries the next entry in the
                // same slot.
                judgeAndKeep(job.get());
                collect(job.get());
            }
        }
        bool ended = false;
        for (size_t i = 0; i < running.size();) {
            if (running[i]->slot.child.poll()) {
                // The plain pointer is taken before the unique_ptr is moved; the Job itself stays
                // where it is, so the thread's pointer remains valid.
                Job* job = running[i].get();
                job->thread = std::thread(judgeAndKeep, job);
                judging.push_back(std::move(running[i]));
                running.erase(running.begin() + static_cast<long>(i));
                ended = true;
            } else {
                ++i;
            }
        }
        if (ended) {
            reapOrphans();  // what the ended runs left re-parented here
        }
        const double now = nowSeconds();
        if (options.progress && now - lastProgress >= 0.25) {
            // Rewritten in place (carriage return, erase to the end of the
            // line) four times a second, cleared at the end.
            std::fprintf(stderr, "\r\033[Kvantrel-suite: %zu/%zu done, %zu running, %zu failed, %.1f s", done, count,
                         running.size() + judging.size(), failed, now - start);
            std::fflush(stderr);
            lastProgress = now;
        }
        if (done < count) {
            // Sets how often children are polled and finished judging is noticed; without the
            // pause the loop would spin on a full core.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (stopped()) {
        // Ended from outside: what runs is ended with all it started, what
        // is being judged is finished, and the rest is marked not run.
        for (auto& job : running) {
            job->slot.child.kill();
            // The child is polled until its end has been seen, before its scratch folder is
            // removed, so that the folder is not deleted under a running process.
            while (!job->slot.child.poll()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::error_code ec;
            fs::remove_all(job->slot.scratch, ec);
        }
        for (auto& job : judging) {
            job->thread.join();
            collect(job.get());
        }
        const std::string why = "not run: the suite was ended by signal " + std::to_string(options.stop->load()) +
                                " before this entry finished";
        for (size_t i = 0; i < count; ++i) {
            // Results already collected, including those joined just above, are kept; only the
            // others are overwritten.
            if (!finished[i]) {
                results[i].ran = false;
                results[i].verdict = "not run";
                results[i].failures = {why};
            }
        }
        reapOrphans();
    }
    if (options.progress) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    *wallSeconds = nowSeconds() - start;
    std::error_code ec;
    // Removes what is left of the scratch tree. An error here is ignored, as the results no longer
    // depend on it.
    fs::remove_all(scratchRoot, ec);
    return results;
}
