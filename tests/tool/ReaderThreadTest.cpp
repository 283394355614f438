// The output thread and the file writer, against a scripted decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>

#include "Capture.h"
#include "tool/ReaderThread.h"
#include "tool/Signals.h"

using namespace audio;

namespace {

// Hands out scripted PCM chunks and a scripted output parameter record.
class ScriptedDecoder : public SPAudioDecoder {
public:
    // Handed out as it stands by getOutputParameter without the lock, so a test sets it before the
    // thread starts.
    audio_codec_parameter_t output{};
    int32_t outputResult = 0;
    // Atomic because the reader thread counts here while a test polls the number without taking
    // the lock.
    std::atomic<int> emptyPolls{0};

    void push(const std::string& chunk)
    {
        std::lock_guard<std::mutex> hold(lock);
        chunks.push_back(chunk);
    }
    // Turns true as soon as the last chunk is popped, which is before the reader has written it
    // out; runThread therefore waits a little longer.
    bool drained()
    {
        std::lock_guard<std::mutex> hold(lock);
        return chunks.empty();
    }

    int32_t writeData(const void*, uint32_t size, int32_t) override { return static_cast<int32_t>(size); }
    void notifyEndOfStream() override {}
    // Gives at most one chunk per call and 0 when none is left. The chunk is popped whole, so
    // bytes beyond capacity are dropped rather than kept for the next call; scripted chunks have
    // to fit the reader's buffer.
    int32_t readData(void* buffer, uint32_t capacity, int32_t) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (chunks.empty()) {
            ++emptyPolls;
            return 0;
        }
        std::string chunk = chunks.front();
        chunks.pop_front();
        size_t n = std::min<size_t>(chunk.size(), capacity);
        memcpy(buffer, chunk.data(), n);
        return static_cast<int32_t>(n);
    }
    int32_t isFinished() override { return 1; }
    // Fills the record even when outputResult reports a failure, so a test can pair a bad result
    // with otherwise good parameters.
    int32_t getOutputParameter(audio_codec_parameter_t* param) override
    {
        *param = output;
        return outputResult;
    }
    ~ScriptedDecoder() override = default;

private:
    std::mutex lock;
    std::deque<std::string> chunks;
};

audio_codec_parameter_t pcmOutput(uint32_t rate, uint32_t channels, uint32_t mask, int32_t format)
{
    audio_codec_parameter_t p;
    // Clears the fields that are not set below, so each record starts from the same state.
    memset(&p, 0, sizeof(p));
    p.codecType = AUDIO_CODEC_PCM;
    p.sampleRate = rate;
    p.channels = channels;
    p.channelMap = mask;
    p.pcm.format = format;
    return p;
}

// A file that cannot be opened gives an empty string, the same as an empty file; tests that read
// at fixed offsets check the size first.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies four bytes in host order, which is the little-endian value on a little-endian host. The
// caller must make sure that at + 4 lies within the string; memcpy lets the offset be unaligned.
uint32_t le32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    memcpy(&v, b.data() + at, 4);
    return v;
}

uint16_t le16(const std::string& b, size_t at)
{
    uint16_t v = 0;
    memcpy(&v, b.data() + at, 2);
    return v;
}

std::string tempPath(const char* name)
{
    // The process id keeps test processes that run at the same time from sharing a file.
    return std::string(testing::TempDir()) + "vantrel-rt-" + std::to_string(getpid()) + "-" + name;
}

OutputTarget saveTo(const std::string& path, bool waveHeader)
{
    return OutputTarget::file(path, waveHeader);
}

// Runs the thread until every scripted chunk was taken, then finishes its
// output; *finished receives what finishOutput said.
std::string runThread(ScriptedDecoder& decoder, const OutputTarget& target, bool* finished = nullptr)
{
    return captureStdout([&] {
        ReaderThread thread(&decoder, target);
        // A failed ASSERT leaves only this lambda, so the caller carries on and *finished keeps
        // the value it had before.
        ASSERT_TRUE(thread.start());
        // Waits about 5 seconds at most. A thread that ends early never drains the decoder, so the
        // missing directory test runs through the whole wait.
        for (int i = 0; i < 5000 && !decoder.drained(); ++i) {
            usleep(1000);
        }
        // Leaves time for the last chunk, already popped, to reach the file before the stop.
        usleep(20000);
        // Joined first, so the thread can no longer write while finishOutput completes the file.
        thread.stopAndJoin();
        const bool ok = thread.finishOutput();
        if (finished != nullptr) {
            *finished = ok;
        }
    });
}

TEST(ReaderThread, WaveOutputGetsTheHeaderAndPatchedSizes)
{
    ScriptedDecoder decoder;
    // The channel count is 0 on purpose: the writer has to take 2 channels from the two bits set
    // in mask 0x03, while the log line below still shows the raw 0.
    decoder.output = pcmOutput(48000, 0, 0x03, AUDIO_PCM_S16LE);
    const std::string a(2048, 'a');
    const std::string b(1000, 'b');
    decoder.push(a);
    decoder.push(b);
    const std::string path = tempPath("out.wav");
    bool finished = false;
    std::string out = runThread(decoder, saveTo(path, true), &finished);
    EXPECT_TRUE(finished) << out;
    EXPECT_NE(out.find("[AST][INF]Encode params:codec=256 sampleRate=48000 chanels=0 channelMap=3 pcm.format=2.\n"),
              std::string::npos)
        << out;
    const std::string file = readAll(path);
    ASSERT_EQ(file.size(), 44u + a.size() + b.size());
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus 2048 + 1000 =
    // 3048 data bytes.
    EXPECT_EQ(le32(file, 4), 36u + 3048u);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(file, 16), 16u);
    EXPECT_EQ(le16(file, 20), 1u);
    EXPECT_EQ(le16(file, 22), 2u);
    EXPECT_EQ(le32(file, 24), 48000u);
    // Byte rate: 48000 frames * 2 channels * 2 bytes = 192000; the block align below is 2 * 2 = 4.
    EXPECT_EQ(le32(file, 28), 192000u);
    EXPECT_EQ(le16(file, 32), 4u);
    EXPECT_EQ(le16(file, 34), 16u);
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(le32(file, 40), 3048u);
    EXPECT_EQ(file.substr(44), a + b);
    unlink(path.c_str());
}

TEST(ReaderThread, NonWaveInputSavesRawPcmOnly)
{
    ScriptedDecoder decoder;
    decoder.output = pcmOutput(44100, 2, 0, AUDIO_PCM_U8);  // channels 2, mask 0
    decoder.push(std::string(300, 'x'));
    const std::string path = tempPath("out.wav");
    // Without the header flag the file must hold exactly the 300 chunk bytes, although its name
    // ends in .wav.
    runThread(decoder, saveTo(path, false));
    EXPECT_EQ(readAll(path), std::string(300, 'x'));
    unlink(path.c_str());
}

TEST(ReaderThread, WriterFormatFromChannelsWhenTheMaskIsZero)
{
    ScriptedDecoder decoder;
    // With mask 0 the count comes from channels: 2 channels of 16 bits give a block align of 4.
    decoder.output = pcmOutput(22050, 2, 0, AUDIO_PCM_S16LE);
    decoder.push(std::string(8, 'z'));
    const std::string path = tempPath("ch.wav");
    runThread(decoder, saveTo(path, true));
    const std::string file = readAll(path);
    ASSERT_GE(file.size(), 44u);
    EXPECT_EQ(le16(file, 22), 2u) << "numChannels";
    EXPECT_EQ(le16(file, 32), 4u) << "blockAlign";
    unlink(path.c_str());
}

TEST(ReaderThread, EveryEleventhEmptyPollWarns)
{
    ScriptedDecoder decoder;
    decoder.output = pcmOutput(8000, 1, 0, AUDIO_PCM_S16LE);
    std::string out = captureStdout([&] {
        ReaderThread thread(&decoder, OutputTarget::track());
        ASSERT_TRUE(thread.start());
        // 23 empty polls pass the warning threshold twice, at 11 and 22, so the repeat is covered
        // as well as the first warning.
        while (decoder.emptyPolls.load() < 23) {
            usleep(1000);
        }
        thread.stopAndJoin();
    });
    // Read after the join, when the count is final; polls made between the loop and the stop are
    // included. 23 / 11 gives 2 warnings, 33 / 11 gives 3.
    const int polls = decoder.emptyPolls.load();
    size_t warnings = 0;
    for (size_t at = out.find("[AST][WRN]Failed to read PCM data.\n"); at != std::string::npos;
         at = out.find("[AST][WRN]Failed to read PCM data.\n", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, static_cast<size_t>(polls / 11)) << polls << " polls";
}

TEST(ReaderThread, MissingDirectoryEndsTheThreadAtTheFirstChunk)
{
    ScriptedDecoder decoder;
    decoder.output = pcmOutput(8000, 1, 0x01, AUDIO_PCM_S16LE);
    decoder.push(std::string(100, 'q'));
    decoder.push(std::string(100, 'r'));
    const std::string path = "/nonexistent-dir-vantrel/out.wav";
    // Starts as true, so the check for false proves that finishOutput reported the failure.
    bool finished = true;
    std::string out = runThread(decoder, saveTo(path, true), &finished);
    EXPECT_FALSE(finished) << "the output failed";
    EXPECT_NE(out.find("[AST][ERR]Failed to open file '" + path +
                       "'.\n[AST][ERR]File is NOT open.\n"
                       "[AST][ERR]Failed to write:-1.\n[AST][WRN]Failed to write PCM data.\n"),
              std::string::npos)
        << out;
    EXPECT_FALSE(decoder.drained()) << "the thread ended at the first chunk";
}

// The output-parameter checks end the process through the assertion path.
TEST(ReaderThread, UnusableOutputParametersAssert)
{
    // Each row spoils one thing: the call result, the codec type, then both sources of the channel
    // count. The number in the expected line shows which check fired.
    const struct {
        int32_t result;
        audio_codec_parameter_t param;
        const char* line;
    } rows[] = {
        {-1, pcmOutput(48000, 2, 3, 2), "[AST][ERR]AST assert fail, [createWriter][322]"},
        {0,
         [] {
             auto p = pcmOutput(48000, 2, 3, 2);
             p.codecType = 512;
             return p;
         }(),
         "[AST][ERR]AST assert fail, [createWriter][323]"},
        {0, pcmOutput(48000, 0, 0, 2), "[AST][ERR]AST assert fail, [createWriter][324]"},
    };
    for (const auto& row : rows) {
        // The assertion ends the whole process, so each row needs a child of its own.
        ChildResult child = runInChild([&] {
            makeStdoutLineBuffered();
            installSignalHandlers(astSignalHandler);
            ScriptedDecoder decoder;
            decoder.output = row.param;
            decoder.outputResult = row.result;
            ReaderThread thread(&decoder, OutputTarget::track());
            // Called directly on the child's main thread; start() is not needed to reach the
            // checks.
            thread.createWriter();
            // Reached only if no check fired; status 7 then differs from the expected 255.
            _exit(7);
        });
        ASSERT_TRUE(child.exited);
        EXPECT_EQ(child.status, 255) << row.line;
        EXPECT_NE(child.out.find(std::string(row.line) + "\n[AST][WRN]Signal 6 received.\nsignum = 6\n"),
                  std::string::npos)
            << child.out;
    }
}

}  // namespace
