/*
 * Walks a folder and writes a JSON manifest with an entry for each file it can use. forecastInput
 * says whether the tool decodes a file, probe asks ffprobe for codec and format, sameCodec checks
 * that the two agree, and ffmpeg then writes the reference PCM. Lossless PCM is reduced to a
 * digest and deleted; lossy PCM stays beside the manifest. A file the tool refuses becomes an
 * entry with an expected exit status instead. That refusal is settled before a failed probe can
 * skip the file, and the defaults for lossy codecs are gathered on the way to the final write.
 */
#include "Make.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "Digest.h"
#include "PcmStream.h"
#include "Spawn.h"
#include "SuiteUtil.h"
#include "tool/ReaderFactory.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Codecs whose decode is exact: judged by a digest of the PCM.
const std::set<std::string> kLossless = {"flac", "alac", "ape", "pcm_u8", "pcm_s16le", "pcm_s32le"};
// vantrel's raw input format when no option says otherwise.
constexpr int kRawRate = 48000;
constexpr int kRawChannels = 2;
// The tool's output has at most two channels; more are downmixed to stereo.
constexpr int kMaxOutputChannels = 2;
// vantrel's status for a run that wrote no PCM.
constexpr int kRefusedExit = 255;

// Standard output sent to /dev/null while it lives: the readers print the
// tool's log lines, which are not make's.
class StdoutSilenced {
public:
    StdoutSilenced()
    {
        // Text already in stdio's buffer belongs to the real standard output; without this flush
        // it would come out after the switch and be lost in /dev/null.
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Redirects only when the old descriptor was saved, since otherwise the destructor could
        // not bring standard output back.
        if (saved >= 0 && null >= 0) {
            dup2(null, STDOUT_FILENO);
        }
        if (null >= 0) {
            close(null);
        }
    }
    ~StdoutSilenced()
    {
        // Flushes while /dev/null is still in place; done after dup2, the buffered log lines would
        // reach the real output.
        std::fflush(stdout);
        if (saved >= 0) {
            dup2(saved, STDOUT_FILENO);
            close(saved);
        }
    }
    StdoutSilenced(const StdoutSilenced&) = delete;
    StdoutSilenced& operator=(const StdoutSilenced&) = delete;

private:
    int saved = -1;
};

// Whether ffprobe's codec is one that vantrel's code decodes: the reference
// must come from the same codec as the decode it judges.
bool sameCodec(NativeCodecType code, const std::string& ffmpegCodec)
{
    // A range of codes stands for one family, and rfind with position 0 is a prefix test:
    // pcm_s16le and pcm_u8 both pass, adpcm_ms does not.
    if (code >= NATIVE_CODEC_PCM && code <= NATIVE_CODEC_PCM_2) {
        return ffmpegCodec.rfind("pcm_", 0) == 0;
    }
    if (code >= NATIVE_CODEC_AAC && code <= NATIVE_CODEC_AAC_LAST) {
        return ffmpegCodec == "aac" || ffmpegCodec == "aac_latm";
    }
    if (code >= NATIVE_CODEC_MPEG && code <= NATIVE_CODEC_MPEG_L3) {
        return ffmpegCodec == "mp1" || ffmpegCodec == "mp2" || ffmpegCodec == "mp3";
    }
    if (code >= NATIVE_CODEC_EAC && code <= NATIVE_CODEC_EAC_LAST) {
        return ffmpegCodec == "ac3" || ffmpegCodec == "eac3";
    }
    switch (code) {
    case NATIVE_CODEC_FLAC: return ffmpegCodec == "flac";
    // Ogg is a container, so three codecs may sit behind this one code.
    case NATIVE_CODEC_OGG: return ffmpegCodec == "vorbis" || ffmpegCodec == "opus" || ffmpegCodec == "flac";
    case NATIVE_CODEC_APE: return ffmpegCodec == "ape";
    case NATIVE_CODEC_WMA: return ffmpegCodec == "wmav2";
    case NATIVE_CODEC_ALAC: return ffmpegCodec == "alac";
    default: return false;
    }
}

std::string lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

struct Probe {
    std::string codec;
    int rate = 0;
    int channels = 0;
    int bits = 0;  // bits_per_raw_sample, or bits_per_sample, or 0
};

// Runs ffprobe on the first audio stream and reads its JSON answer. On false *out may be partly
// filled, so it counts only after true.
bool probe(const MakeOptions& options, const std::string& path, Probe* out, std::string* error)
{
    std::string text;
    if (!captureOutput({options.ffprobe, "-v", "error", "-select_streams", "a:0", "-show_entries",
                        "stream=codec_name,sample_rate,channels,bits_per_raw_sample,bits_per_sample", "-of", "json",
                        path},
                       &text, error)) {
        return false;
    }
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.contains("streams") || !root["streams"].is_array() || root["streams"].empty()) {
        *error = "ffprobe finds no audio stream";
        return false;
    }
    const json& stream = root["streams"][0];
    out->codec = stream.value("codec_name", "");
    out->rate = std::atoi(stream.value("sample_rate", "0").c_str());
    out->channels = stream.value("channels", 0);
    out->bits = std::atoi(stream.value("bits_per_raw_sample", "0").c_str());
    // A stream that gives no raw bit count falls back on bits_per_sample, and 0 is left when
    // neither is given; the format choice in makeManifest then treats it like 16 bits.
    if (out->bits == 0) {
        out->bits = stream.value("bits_per_sample", 0);
    }
    if (out->codec.empty() || out->rate <= 0 || out->channels <= 0) {
        *error = "ffprobe gives no codec, rate or channel count";
        return false;
    }
    return true;
}

}  // namespace

// Trouble with a single file prints a line to standard error and moves on to the next; only a bad
// folder, an empty result or a failed write ends the run with 2.
int makeManifest(const MakeOptions& options)
{
    // Both paths are made absolute and normal so that lexically_relative, which compares only the
    // text, can relate them later.
    const fs::path inputDir = fs::absolute(options.inputDir).lexically_normal();
    if (!fs::is_directory(inputDir)) {
        std::fprintf(stderr, "vantrel-suite: %s is not a folder\n", terminalText(options.inputDir).c_str());
        return 2;
    }
    const fs::path manifestPath = fs::absolute(options.manifestPath).lexically_normal();
    const fs::path manifestDir = manifestPath.parent_path();
    // For out/set.json the references go to out/set-refs.
    const std::string refsName = manifestPath.stem().string() + "-refs";
    const fs::path refsDir = manifestDir / refsName;
    std::error_code ec;
    fs::create_directories(refsDir, ec);
    if (ec) {
        std::fprintf(stderr, "vantrel-suite: cannot make %s: %s\n", terminalText(refsDir.string()).c_str(),
                     ec.message().c_str());
        return 2;
    }
    std::vector<fs::path> files;
    // Unreadable folders are skipped; nothing here throws.
    for (fs::recursive_directory_iterator it(inputDir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Kept apart from ec: the loop ends when ec is set, and one file whose type cannot be read
        // must not end the walk.
        std::error_code typeError;
        if (it->is_regular_file(typeError)) {
            files.push_back(it->path());
        }
    }
    // Directory order is unspecified; sorting gives the same manifest order for the same files.
    std::sort(files.begin(), files.end());
    json entries = json::array();
    std::map<std::string, bool> codecs;  // codec -> lossy
    for (const fs::path& file : files) {
        // Serves as entry name and input path; being unique below inputDir, it meets
        // loadManifest's rule against repeated names.
        const std::string relative = file.lexically_relative(inputDir).string();
        const std::string shown = terminalText(relative);
        // What vantrel does with the file, by its own rules.
        InputForecast forecast;
        {
            StdoutSilenced quiet;
            forecast = forecastInput(file.c_str());
        }
        if (!forecast.knownSuffix) {
            const std::string suffix = file.extension().string();
            std::fprintf(stderr, "vantrel-suite: skipped %s: %s\n", shown.c_str(),
                         suffix.size() > 1 ? ("vantrel reads no " + terminalText(suffix) + " file").c_str()
                                           : forecast.why);
            continue;
        }
        const bool rawInput = forecast.code == NATIVE_CODEC_PCM && lower(file.extension().string()) == ".pcm";
        Probe info;
        std::string error;
        std::vector<std::string> input = {"-i", file.string()};
        bool probed = true;
        if (rawInput) {
            // Raw PCM as vantrel reads it without options: 48 kHz stereo s16le.
            info.codec = "pcm_s16le";
            info.rate = kRawRate;
            info.channels = kRawChannels;
            info.bits = 16;
            input = {"-f", "s16le",      "-ar", std::to_string(kRawRate), "-ac", std::to_string(kRawChannels),
                     "-i", file.string()};
        } else {
            probed = probe(options, file.string(), &info, &error);
        }
        // Inputs that vantrel refuses (it exits 255 when it writes no PCM)
        // are entries that expect that refusal; ffprobe only names the codec.
        const auto expectRefusal = [&](const std::string& why) {
            // No reference is given: loadManifest asks for one only when the expected exit is 0.
            json entry = {{"name", relative}, {"input", relative}, {"expect_exit", kRefusedExit}};
            if (probed) {
                entry["codec"] = info.codec;
            }
            entries.push_back(entry);
            std::fprintf(stderr, "vantrel-suite: %s: %s, expects exit %d: %s\n", shown.c_str(),
                         probed ? terminalText(info.codec).c_str() : "-", kRefusedExit, terminalText(why).c_str());
        };
        // Tested before the probe result, so a refused file that ffprobe cannot read either still
        // gets its entry.
        if (!forecast.decodes) {
            expectRefusal(forecast.why);
            continue;
        }
        if (!probed) {
            std::fprintf(stderr, "vantrel-suite: skipped %s: %s\n", shown.c_str(), terminalText(error).c_str());
            continue;
        }
        // ffmpeg applies an input option to the next -i, so the decoder name, mp1float or
        // mp2float, has to precede it.
        if (info.codec == "mp1" || info.codec == "mp2") {
            // The audio service decodes MPEG audio with libavcodec's float
            // decoders; ffmpeg's default for Layer I and II is the
            // fixed-point twin, which differs by one step.
            input = {"-c:a", info.codec + "float", "-i", file.string()};
        }
        if (!sameCodec(forecast.code, info.codec)) {
            std::fprintf(stderr, "vantrel-suite: skipped %s: vantrel decodes it as codec %d, ffprobe finds %s\n",
                         shown.c_str(), forecast.code, terminalText(info.codec).c_str());
            continue;
        }
        // vantrel's output format: WAVE and raw input pass through as they
        // are; other lossless codecs give 32-bit samples above 16 bits, lossy
        // codecs 16-bit.
        const bool pcmInput = info.codec.rfind("pcm_", 0) == 0;
        const bool lossless = kLossless.count(info.codec) != 0;
        // Examples: 24-bit flac gives s32le, 16-bit flac s16le, aac s16le whatever its bit count,
        // and pcm_u8 stays u8.
        std::string format = "s16le";
        if (info.codec == "pcm_u8") {
            format = "u8";
        } else if (info.codec == "pcm_s32le" || (lossless && !pcmInput && info.bits > 16)) {
            format = "s32le";
        }
        const int channels = std::min(info.channels, kMaxOutputChannels);
        // Appending to the full name, as in a/b.flac.s16le, keeps b.flac and b.mp3 in one folder
        // from sharing a reference.
        const fs::path refPath = refsDir / (relative + "." + format);
        fs::create_directories(refPath.parent_path(), ec);
        std::vector<std::string> argv = {options.ffmpeg, "-nostdin", "-hide_banner", "-v", "error"};
        argv.insert(argv.end(), input.begin(), input.end());
        if (info.channels > kMaxOutputChannels) {
            argv.insert(argv.end(), {"-ac", std::to_string(kMaxOutputChannels)});
        }
        argv.insert(argv.end(), {"-f", format, "-y", refPath.string()});
        std::string ignored;
        if (!captureOutput(argv, &ignored, &error)) {
            std::fprintf(stderr, "vantrel-suite: skipped %s: %s\n", shown.c_str(), terminalText(error).c_str());
            continue;
        }
        // The rate is the probed one, since ffmpeg gets no option to resample; for a 6-channel
        // input channels is 2, as downmixed above.
        json reference = {{"format", format}, {"rate", info.rate}, {"channels", channels}};
        const int64_t bytes = static_cast<int64_t>(fs::file_size(refPath, ec));
        // ffmpeg can succeed without writing a sample; such a file is expected to be refused, and
        // its empty reference is removed.
        if (bytes == 0) {
            fs::remove(refPath, ec);
            expectRefusal("no samples to decode");
            continue;
        }
        // The byte count goes along because readReference demands it with a digest. The lossy path
        // is relative to the manifest's folder, against which the loader resolves it.
        if (lossless) {
            reference["sha256"] = fileDigest(refPath.string(), 0, bytes, Digest::Sha256);
            reference["bytes"] = bytes;
            fs::remove(refPath, ec);
        } else {
            reference["file"] = (fs::path(refsName) / (relative + "." + format)).string();
        }
        entries.push_back({{"name", relative}, {"input", relative}, {"codec", info.codec}, {"reference", reference}});
        codecs[info.codec] = !lossless;
        std::fprintf(stderr, "vantrel-suite: %s: %s, %s reference\n", shown.c_str(), terminalText(info.codec).c_str(),
                     lossless ? "digest" : "PCM");
    }
    // Refusal entries count too, so a folder of refused files alone still yields a manifest.
    if (entries.empty()) {
        std::fprintf(stderr, "vantrel-suite: no file under %s that vantrel and ffmpeg both read\n",
                     terminalText(options.inputDir).c_str());
        return 2;
    }
    json codecDefaults = json::object();
    // Lossless codecs get no defaults: without a criterion the loader judges a digest bit-exact.
    for (const auto& [codec, lossy] : codecs) {
        if (lossy) {
            codecDefaults[codec] = {{"criterion", options.lossyCriterion},
                                    {"length_tolerance_ms", options.lossyLengthToleranceMs}};
        }
    }
    // For inputs in /d/in and a manifest /d/out/m.json this is ../in. An empty result becomes ".",
    // as readString refuses an empty string.
    const std::string inputsRelative = inputDir.lexically_relative(manifestDir).string();
    json root = {{"version", 1},
                 {"inputs", inputsRelative.empty() ? "." : inputsRelative},
                 {"timeout_s", 60},
                 {"codecs", codecDefaults},
                 {"entries", entries}};
    std::ofstream out(manifestPath);
    // By default dump throws on text that is not valid UTF-8, which a file name may be; replace
    // avoids that.
    out << root.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
    // Closing flushes, so a write that fails late, as on a full disk, shows in the test below.
    out.close();
    if (!out) {
        std::fprintf(stderr, "vantrel-suite: cannot write %s\n", terminalText(manifestPath.string()).c_str());
        return 2;
    }
    std::printf("vantrel-suite: wrote %s: %zu entries, references in %s\n", terminalText(options.manifestPath).c_str(),
                entries.size(), terminalText(refsDir.string()).c_str());
    return 0;
}
