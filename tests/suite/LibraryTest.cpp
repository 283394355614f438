// The suite's library: digests against published vectors and the system's
// sha256sum/md5sum, the PCM reader on every sample format as ffmpeg writes
// it, and the manifest's checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Digest.h"
#include "Manifest.h"
#include "PcmStream.h"
#include "tests/e2e/Process.h"
#include "SuiteTestUtil.h"

namespace {

// Checks digests, sample conversion and manifest loading against known answers. Digests are
// compared with fixed hex strings and with command-line tools run on the same bytes. The PCM
// reader is given files that ffmpeg has just generated, and its samples are compared with a 32-bit
// rendering of the same tone. Manifests are written to disk and loaded, then either the exact
// error text or the resolved fields are checked. The tests share only the fixture path, and the
// ones that write files put the process id in their folder's name.
const std::string kData = VANTREL_TEST_DATA;

TEST(Digest, PublishedVectors)
{
    // The input is a std::string so that its length travels with it, from the empty message to the
    // million-byte one.
    struct Vector {
        Digest::Algorithm algorithm;
        std::string input;
        const char* hex;
    };
    // At 80 bytes this is longer than one 64-byte MD5 block, so state must carry over from one
    // block to the next.
    const std::string eighty = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    const Vector vectors[] = {
        {Digest::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Digest::Sha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Digest::Sha256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {Digest::Sha256, std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {Digest::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Digest::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Digest::Md5, eighty, "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Both digests must give the same hex, so the result may depend only on the bytes and not on
    // how they are split between update calls.
    for (const Vector& v : vectors) {
        Digest whole(v.algorithm);
        whole.update(v.input.data(), v.input.size());
        EXPECT_EQ(whole.hex(), v.hex) << Digest::algorithmName(v.algorithm) << " of " << v.input.size() << " bytes";
        // The same bytes in uneven pieces.
        Digest pieces(v.algorithm);
        // The step runs 1, 4, 13, 40, 24, 73 and so on, staying within 1 to 97, so pieces fall on
        // both sides of the 64-byte block boundaries. The 80-byte input is cut into 1, 4, 13, 40
        // and a last piece clamped to 22. For the empty input the loop never runs, which checks
        // hex() with no update at all.
        for (size_t at = 0, step = 1; at < v.input.size(); at += step, step = step * 3 % 97 + 1) {
            pieces.update(v.input.data() + at, std::min(step, v.input.size() - at));
        }
        EXPECT_EQ(pieces.hex(), v.hex);
    }
}

// The tools can only hash whole files, so the range is first copied into a file of its own.
// fileDigest then reads the same bytes from the middle of the fixture.
TEST(Digest, FileRangeAgreesWithCoreutils)
{
    const std::string fixture = kData + "/flac/flac-24bit-noise.flac";
    const std::string dir = testWorkDir("digest_" + std::to_string(getpid()));
    const std::string bytes = readFileBytes(fixture);
    // Keeps the unsigned size minus 300 below from wrapping around on a short or unreadable
    // fixture.
    ASSERT_GT(bytes.size(), 1000u);
    // Drops 100 bytes at the front and 200 at the end, so a digest that ignored either the offset
    // or the length would not match.
    ASSERT_TRUE(writeFileBytes(dir + "/range", bytes.substr(100, bytes.size() - 300)));
    for (Digest::Algorithm algorithm : {Digest::Sha256, Digest::Md5}) {
        const std::string tool = algorithm == Digest::Sha256 ? "sha256sum" : "md5sum";
        RunResult run = runProgram({tool, dir + "/range"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // The third argument is a length, not an end position. The tools print the digest, then
        // spaces and the file name, so the output is cut at the first space.
        EXPECT_EQ(fileDigest(fixture, 100, static_cast<int64_t>(bytes.size()) - 300, algorithm),
                  run.out.substr(0, run.out.find(' ')))
            << tool;
    }
}

// ffmpeg writes one 32-bit tone in every format; each reads back as the same
// signal to within the format's precision.
TEST(PcmStream, EveryFormatAsFfmpegWritesIt)
{
    const std::string dir = testWorkDir("formats_" + std::to_string(getpid()));
    // Left is 997 Hz at 0.8 of full scale, right is 300 Hz at 0.5. The channels differ, so swapped
    // or merged channels show up as a large error.
    const std::vector<std::string> source = {
        "ffmpeg", "-nostdin", "-v", "error",
        "-f",     "lavfi",    "-i", "aevalsrc=0.8*sin(2*PI*997*t)|0.5*sin(2*PI*300*t):s=22050:d=0.5"};
    // Appends output options to the common source, so the output path must come last in the tail.
    // A failed ffmpeg run is recorded here without ending the test.
    auto make = [&](std::vector<std::string> tail) {
        std::vector<std::string> argv = source;
        argv.insert(argv.end(), tail.begin(), tail.end());
        RunResult run = runProgram(argv);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
    };
    make({"-f", "s32le", "-y", dir + "/ref.s32"});
    PcmStream reference;
    std::string error;
    ASSERT_TRUE(reference.openRaw(dir + "/ref.s32", {SampleFormat::S32LE, 22050, 2}, &error)) << error;
    std::vector<int32_t> expected;
    // The count is in frames, not samples: 0.5 s at 22050 Hz is 11025 frames, which puts 22050
    // interleaved values in the vector. The requested 1 << 20 is far more than the file holds, so
    // one call reads it all.
    ASSERT_EQ(reference.read(1 << 20, &expected), 11025);

    // For a WAVE file the format is what the header must yield; for a raw file it is also what
    // openRaw is told. The bits set the allowed error, so f32 has 24, the precision of a float's
    // significand, and not 32.
    struct Case {
        const char* name;
        std::vector<std::string> ffmpeg;  // output options
        bool wave;
        SampleFormat format;
        int bits;
    };
    const Case cases[] = {
        {"wave u8", {"-c:a", "pcm_u8"}, true, SampleFormat::U8, 8},
        {"wave s16", {"-c:a", "pcm_s16le"}, true, SampleFormat::S16LE, 16},
        // ffmpeg writes deeper samples as WAVE_FORMAT_EXTENSIBLE.
        {"wave s24", {"-c:a", "pcm_s24le"}, true, SampleFormat::S24LE, 24},
        {"wave s32", {"-c:a", "pcm_s32le"}, true, SampleFormat::S32LE, 32},
        {"wave f32", {"-c:a", "pcm_f32le"}, true, SampleFormat::F32LE, 24},
        {"raw s8", {"-f", "s8"}, false, SampleFormat::S8, 8},
        {"raw s16be", {"-f", "s16be"}, false, SampleFormat::S16BE, 16},
        {"raw s32be", {"-f", "s32be"}, false, SampleFormat::S32BE, 32},
        {"raw s24le", {"-f", "s24le"}, false, SampleFormat::S24LE, 24},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The running index gives each case its own file, so no case can read the output of an
        // earlier one.
        const std::string path = dir + "/" + std::to_string(index++) + (c.wave ? ".wav" : ".raw");
        std::vector<std::string> tail = c.ffmpeg;
        tail.insert(tail.end(), {"-y", path});
        make(tail);
        PcmStream stream;
        const bool opened = c.wave ? stream.openWave(path, &error) : stream.openRaw(path, {c.format, 22050, 2}, &error);
        ASSERT_TRUE(opened) << c.name << ": " << error;
        EXPECT_EQ(stream.format().sample, c.format) << c.name;
        EXPECT_EQ(stream.format().rate, 22050) << c.name;
        EXPECT_EQ(stream.format().channels, 2) << c.name;
        std::vector<int32_t> samples;
        ASSERT_EQ(stream.read(1 << 20, &samples), 11025) << c.name;
        // Within one step of the format (ffmpeg rounds, or truncates).
        const int64_t step = int64_t{1} << (32 - c.bits);
        // The step is in units of the 32-bit scale: 65536 for 16 bits, 256 for 24 and 1 for 32.
        int64_t worst = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            // Widened to 64 bits before subtracting, since two int32 values of opposite sign can
            // differ by more than an int32 holds. Indexing expected is in range because both reads
            // were asserted to return 11025 frames.
            worst = std::max<int64_t>(worst, std::llabs(static_cast<int64_t>(samples[i]) - expected[i]));
        }
        EXPECT_LE(worst, step) << c.name;
        // The reference went through the same reader, so a scaling error common to both would
        // cancel out above. This checks the absolute level: the peak of 0.8 must exceed 0.75 of
        // full scale, and even the coarse 8-bit step leaves room for that.
        EXPECT_GT(*std::max_element(samples.begin(), samples.end()), INT32_MAX / 4 * 3) << c.name;
    }
}

struct BadManifest {
    std::string json;
    const char* error;  // what the one line says after the file's name
};

// Each text must be refused with exactly the expected message, so rewording an error in the loader
// means changing it here too.
TEST(Manifest, RefusesWhatItCannotRun)
{
    const std::string dir = testWorkDir("manifest_" + std::to_string(getpid()));
    // The first raw string ends just after the opening quote of the digest value, and the second
    // starts with its closing quote. The result is a well-formed digest reference, which leaves
    // the criterion as the fault in the case that uses it.
    const std::string ref = R"("reference": {"sha256": ")" + std::string(64, 'a') +
                            R"(", "bytes": 4, "format": "s16le", "rate": 8000, "channels": 1})";
    // Messages name an entry by its name, which falls back to its input; the unknown-key case
    // gives its position instead, counted from 1. Two unnamed entries with the same input
    // therefore collide as duplicate names. The exit status 256 is the first value above the
    // accepted range.
    const std::vector<BadManifest> cases = {
        {"{", ": not valid JSON"},
        {R"({"version": 1, "entries": []})", ": \"entries\" must be a non-empty array"},
        {R"({"entries": [{"input": "a.wav", "expect_exit": 255}]})",
         ": \"version\" is missing (this program reads version 1)"},
        {R"({"version": 1, "entries": [{"input": "a.wav", "expect_exit": 255, "expect_exit": 0}]})",
         ": the key \"expect_exit\" is given twice in one object"},
        {R"({"version": 1, "version": 1, "entries": [{"input": "a.wav", "expect_exit": 255}]})",
         ": the key \"version\" is given twice in one object"},
        {R"({"version": 2, "entries": [{"input": "a.wav", "expect_exit": 255}]})",
         ": version 2 is not the version 1 that this program reads"},
        {R"({"version": 1, "entries": [{"input": "a.wav", "expect_exit": 255, "criterium": "full"}]})",
         ": entry 1: unknown key \"criterium\""},
        {R"({"version": 1, "entries": [{"input": "a.wav"}]})",
         ": entry \"a.wav\": an entry expected to decode needs a \"reference\""},
        {R"({"version": 1, "entries": [{"input": "a.wav", "criterion": "full", )" + ref + "}]}",
         ": entry \"a.wav\": a digest reference can only be judged bit-exact"},
        {R"({"version": 1, "entries": [{"input": "a.wav", "reference": {"file": "r.raw", "rate": 8000}}]})",
         ": entry \"a.wav\": reference: raw PCM needs \"format\" (u8, s8, s16le, s16be, s24le, s32le, s32be, f32le), "
         "\"rate\" and \"channels\""},
        {R"({"version": 1, "entries": [{"input": "a.wav", "reference": {"sha256": "abc", "bytes": 4}}]})",
         ": entry \"a.wav\": reference: \"sha256\" must be 64 hexadecimal digits"},
        {R"({"version": 1, "entries": [{"input": "a.wav", "expect_exit": 255}, {"input": "a.wav", "expect_exit": 255}]})",
         ": entry \"a.wav\": the name is used twice"},
        {R"({"version": 1, "entries": [{"input": "a.wav", "expect_exit": 256}]})",
         ": entry \"a.wav\": \"expect_exit\" must be a whole number from 0 to 255"},
        {R"({"version": 1, "entries": [{"input": "a.wav", "criterion": "good", "expect_exit": 1}]})",
         ": entry \"a.wav\": \"criterion\" must be \"bit-exact\", \"full\", \"limited\" or \"psnr:DB\""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string path = dir + "/bad" + std::to_string(i) + ".json";
        ASSERT_TRUE(writeFileBytes(path, cases[i].json));
        // Fresh for each case, so a message left by an earlier case cannot satisfy this one.
        Manifest manifest;
        std::string error;
        EXPECT_FALSE(loadManifest(path, "", &manifest, &error)) << cases[i].json;
        EXPECT_EQ(error, path + cases[i].error) << cases[i].json;
    }
}

// Settings come from the nearest level that gives them: the entry, then its codec's block or the
// manifest's top level, then a built-in default.
TEST(Manifest, DefaultsAndPaths)
{
    const std::string dir = testWorkDir("manifest_good_" + std::to_string(getpid()));
    const std::string path = dir + "/m.json";
    ASSERT_TRUE(writeFileBytes(path, R"({
      "version": 1, "inputs": "corpus", "timeout_s": 30,
      "codecs": {"mp3": {"criterion": "full", "length_tolerance_ms": 50, "max_offset": 2000}},
      "entries": [
        {"input": "x/a.mp3", "codec": "mp3", "reference": {"file": "refs/a.s16le", "format": "s16le",
         "rate": 44100, "channels": 2}},
        {"name": "b", "input": "b.mp3", "codec": "mp3", "criterion": "psnr:80", "timeout_s": 5,
         "options": ["-s=8000"], "reference": {"file": "refs/b.wav"}},
        {"input": "c.flac", "codec": "flac", "reference": {"md5": "0123456789ABCDEF0123456789abcdef",
         "bytes": 8, "format": "s32le", "rate": 96000, "channels": 2}},
        {"input": "d.mp3", "codec": "mp3", "expect_exit": 255}
      ]})"));
    Manifest manifest;
    std::string error;
    ASSERT_TRUE(loadManifest(path, "", &manifest, &error)) << error;
    ASSERT_EQ(manifest.entries.size(), 4u);
    const ManifestEntry& a = manifest.entries[0];
    EXPECT_EQ(a.name, "x/a.mp3");
    // Inputs are resolved under the "inputs" folder, itself relative to the manifest, while
    // reference files are relative to the manifest's own folder.
    EXPECT_EQ(a.input, dir + "/corpus/x/a.mp3");
    EXPECT_EQ(a.reference.path, dir + "/refs/a.s16le");
    // This reference states a sample format and so is headerless PCM; entry b's gives only a .wav
    // file and is not raw.
    EXPECT_TRUE(a.reference.raw);
    EXPECT_EQ(a.criterion.describe(), "full-accuracy");
    EXPECT_EQ(a.lengthToleranceMs, 50);
    EXPECT_EQ(a.maxOffset, 2000);
    EXPECT_EQ(a.timeoutSeconds, 30.0);
    const ManifestEntry& b = manifest.entries[1];
    // The entry's own criterion and timeout win over "full" from the mp3 block and 30 from the top
    // level.
    EXPECT_EQ(b.criterion.describe(), "psnr:80");
    EXPECT_FALSE(b.reference.raw);
    EXPECT_EQ(b.timeoutSeconds, 5.0);
    EXPECT_EQ(b.options, std::vector<std::string>{"-s=8000"});
    const ManifestEntry& c = manifest.entries[2];
    EXPECT_EQ(c.reference.kind, Reference::DigestOnly);
    EXPECT_EQ(c.reference.algorithm, Digest::Md5);
    // The manifest spells half of this digest in capitals; it is stored in lower case, the form in
    // which Digest::hex() writes its result.
    EXPECT_EQ(c.reference.digest, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(c.criterion.describe(), "bit-exact");
    // There is no flac block under "codecs", so this is the built-in default and not the 2000 set
    // for mp3.
    EXPECT_EQ(c.maxOffset, 4096);
    // This entry loads without a reference because it expects a failure; without "expect_exit" it
    // would be refused.
    EXPECT_EQ(manifest.entries[3].expectExit, 255);
    // --inputs puts the corpus elsewhere.
    ASSERT_TRUE(loadManifest(path, "/media/corpus", &manifest, &error)) << error;
    // The override replaces the whole corpus folder, manifest folder included. The same Manifest
    // object is loaded again, so finding the new path in entry 0 also shows that the old entries
    // were replaced, not appended to.
    EXPECT_EQ(manifest.entries[0].input, "/media/corpus/x/a.mp3");
}

}  // namespace
