// The decoder engine with the PCM adapter: queues, threads, end-of-stream and
// the reader rule.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DecoderEngine.h"
#include "PlatformTestSupport.h"
#include "audio/AudioService.h"

using audio::audio_codec_parameter_t;
using audio::SPAudioDecoder;
using audio::host::DecoderEngine;
using namespace std::chrono_literals;

namespace {

audio_codec_parameter_t pcmRecord(int32_t format, uint32_t rate, uint32_t mask, uint32_t blockAlign = 0,
                                  uint32_t bytesPerSecond = 0)
{
    audio_codec_parameter_t p;
    std::memset(&p, 0, sizeof p);
    p.codecType = audio::AUDIO_CODEC_PCM;
    p.sampleRate = rate;
    p.channelMap = mask;
    p.pcm.format = format;
    p.pcm.blockAlign = blockAlign;
    p.pcm.bytesPerSecond = bytesPerSecond;
    return p;
}

void setReaderTimeout(const char* ms)
{
    setenv("AUDIO_HOST_READER_TIMEOUT_MS", ms, 1);
}

// Polls cond every millisecond for up to limit.
template <typename Cond>
bool eventually(Cond cond, std::chrono::milliseconds limit = 10000ms)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

// Reads until isFinished, appending to out; every burstPause sleeps between
// bursts of up to burstBytes.
void readAll(SPAudioDecoder* d, std::vector<uint8_t>& out, size_t burstBytes = SIZE_MAX,
             std::chrono::milliseconds burstPause = 0ms)
{
    uint8_t chunk[2048];
    size_t inBurst = 0;
    while (true) {
        const int32_t n = d->readData(chunk, sizeof chunk, 0);
        if (n > 0) {
            out.insert(out.end(), chunk, chunk + n);
            inBurst += static_cast<size_t>(n);
            if (inBurst >= burstBytes) {
                inBurst = 0;
                std::this_thread::sleep_for(burstPause);
            }
            continue;
        }
        if (d->isFinished() != 0) {
            return;
        }
        std::this_thread::sleep_for(1ms);
    }
}

class DecoderEngineTest : public ::testing::Test {
protected:
    void SetUp() override { setReaderTimeout("60000"); }
    void TearDown() override { unsetenv("AUDIO_HOST_READER_TIMEOUT_MS"); }
};

}  // namespace

TEST_F(DecoderEngineTest, CreateRefusesUnknownCodecs)
{
    EXPECT_EQ(SPAudioDecoder::create(nullptr), nullptr);
    for (uint32_t codec : {0xFFFFu, 0u, 257u, 0x7FFFFFFFu}) {
        audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 44100, 0x3);
        p.codecType = codec;
        EXPECT_EQ(SPAudioDecoder::create(&p), nullptr) << codec;
    }
}

TEST_F(DecoderEngineTest, PcmRoundTripWithConcurrentWriterAndReader)
{
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3, 4, 192000);
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    // Frames of many sizes, among them odd ones and ones larger than the input queue.
    const std::vector<uint8_t> input = randomBytes(6 * 1024 * 1024 + 3, 1);
    std::vector<uint8_t> output;
    std::thread reader([&] { readAll(d, output); });
    std::mt19937 rng(2);
    size_t pos = 0;
    int frames = 0;
    while (pos < input.size()) {
        size_t len = 1 + rng() % 9000;
        if (frames % 50 == 7) {
            len = DecoderEngine::kInputCapacity + 12345;  // oversized frame
        }
        len = std::min(len, input.size() - pos);
        ASSERT_EQ(d->writeData(input.data() + pos, static_cast<uint32_t>(len), 1), static_cast<int32_t>(len));
        pos += len;
        ++frames;
    }
    d->notifyEndOfStream();
    reader.join();
    EXPECT_EQ(output.size(), input.size());
    EXPECT_TRUE(output == input);
    EXPECT_NE(d->isFinished(), 0);
    SPAudioDecoder::destroy(d);
}

TEST_F(DecoderEngineTest, OutputParameterIsTheInputFormatOnceKnown)
{
    struct Case {
        int32_t format;
        uint32_t rate, mask, blockAlign, bytesPerSecond;
        uint32_t wantChannels, wantBlockAlign, wantBytesPerSecond;
    };
    const Case cases[] = {
        {audio::AUDIO_PCM_S16LE, 44100, 0x03, 4, 176400, 2, 4, 176400},
        {audio::AUDIO_PCM_S16LE, 22050, 0x01, 0, 0, 1, 2, 44100},  // left open: derived
        {audio::AUDIO_PCM_S32LE, 96000, 0x03, 8, 768000, 2, 8, 768000},
        {audio::AUDIO_PCM_U8, 8000, 0x01, 1, 8000, 1, 1, 8000},
        {audio::AUDIO_PCM_S16BE, 48000, 0x3F, 12, 576000, 6, 12, 576000},
    };
    for (const Case& c : cases) {
        const audio_codec_parameter_t p = pcmRecord(c.format, c.rate, c.mask, c.blockAlign, c.bytesPerSecond);
        SPAudioDecoder* d = SPAudioDecoder::create(&p);
        ASSERT_NE(d, nullptr);
        audio_codec_parameter_t out;
        std::memset(&out, 0, sizeof out);
        EXPECT_EQ(d->getOutputParameter(&out), -1) << "no PCM yet";
        std::vector<uint8_t> frame(c.wantBlockAlign * 10, 0x5A);
        ASSERT_EQ(d->writeData(frame.data(), static_cast<uint32_t>(frame.size()), 1),
                  static_cast<int32_t>(frame.size()));
        uint8_t buf[2048];
        int32_t got = 0;
        ASSERT_TRUE(eventually([&] { return (got = d->readData(buf, sizeof buf, 0)) > 0; }));
        EXPECT_EQ(static_cast<size_t>(got), frame.size());
        ASSERT_EQ(d->getOutputParameter(&out), 0);
        EXPECT_EQ(out.codecType, audio::AUDIO_CODEC_PCM);
        EXPECT_EQ(out.sampleRate, c.rate);
        EXPECT_EQ(out.channels, c.wantChannels);
        EXPECT_EQ(out.channelMap, c.mask);
        EXPECT_EQ(out.pcm.format, c.format);
        EXPECT_EQ(out.pcm.blockAlign, c.wantBlockAlign);
        EXPECT_EQ(out.pcm.bytesPerSecond, c.wantBytesPerSecond);
        EXPECT_EQ(d->getOutputParameter(nullptr), -1);
        SPAudioDecoder::destroy(d);
    }
}

TEST_F(DecoderEngineTest, ReadDataHandsOutWholeSampleFrames)
{
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3F);  // 12-byte frames
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> input = randomBytes(12 * 1000 + 5, 3);  // ends in a partial frame
    ASSERT_EQ(d->writeData(input.data(), 7, 1), 7);                    // less than one frame
    uint8_t buf[2048];
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(d->readData(buf, sizeof buf, 0), 0) << "a partial frame waits for its rest";
    ASSERT_EQ(d->writeData(input.data() + 7, static_cast<uint32_t>(input.size() - 7), 1),
              static_cast<int32_t>(input.size() - 7));
    d->notifyEndOfStream();
    std::vector<uint8_t> out;
    while (d->isFinished() == 0) {
        const int32_t n = d->readData(buf, sizeof buf, 0);
        if (n > 0) {
            if (out.size() + static_cast<size_t>(n) < input.size()) {
                EXPECT_EQ(n % 12, 0);
            }
            out.insert(out.end(), buf, buf + n);
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_TRUE(out == input) << "the partial tail is handed out at the end";
    SPAudioDecoder::destroy(d);
}

TEST_F(DecoderEngineTest, PcmFramesReachTheRingWithinTheWrite)
{
    // PCM passes through: no worker stands between a write and the ring, so
    // the bytes are there when writeData returns, and nobody reading bounds
    // what is taken by the ring alone.
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> frame = randomBytes(4000, 12);
    ASSERT_EQ(d->writeData(frame.data(), 4000, 1), 4000);
    uint8_t buf[2048];
    std::vector<uint8_t> out;
    for (int32_t n; (n = d->readData(buf, sizeof buf, 0)) > 0;) {
        out.insert(out.end(), buf, buf + n);
    }
    EXPECT_TRUE(out == frame);
    size_t accepted = 0;
    while (d->writeData(frame.data(), 4000, 0) == 4000) {
        accepted += 4000;
    }
    EXPECT_GT(accepted + 4000, DecoderEngine::kOutputCapacity);
    EXPECT_LE(accepted, DecoderEngine::kOutputCapacity);
    SPAudioDecoder::destroy(d);
}

TEST_F(DecoderEngineTest, WriterBlocksWhileNobodyReadsThenProceeds)
{
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    const size_t frameBytes = 64 * 1024;
    const std::vector<uint8_t> input = randomBytes(64 * frameBytes, 4);
    std::atomic<size_t> accepted{0};
    std::thread writer([&] {
        for (size_t pos = 0; pos < input.size(); pos += frameBytes) {
            if (d->writeData(input.data() + pos, frameBytes, 1) != static_cast<int32_t>(frameBytes)) {
                return;
            }
            accepted += frameBytes;
        }
        d->notifyEndOfStream();
    });
    // Wait until the writer stalls: the output ring has filled and the writer
    // made no progress for 500 ms. A slow machine (sanitizers, parallel tests)
    // may pause the writer briefly before that, so a pause alone is not enough.
    size_t last = SIZE_MAX;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((accepted.load() != last || last < DecoderEngine::kOutputCapacity) &&
           std::chrono::steady_clock::now() < deadline) {
        last = accepted.load();
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_LT(last, input.size()) << "the writer must block while nobody reads";
    // Bounded: both queues, the frame being decoded and the one being written.
    EXPECT_LE(last, DecoderEngine::kInputCapacity + DecoderEngine::kOutputCapacity + 2 * frameBytes);
    std::vector<uint8_t> output;
    readAll(d, output);
    writer.join();
    EXPECT_EQ(accepted.load(), input.size());
    EXPECT_TRUE(output == input);
    SPAudioDecoder::destroy(d);
}

TEST_F(DecoderEngineTest, NonBlockingWritesAreRefusedOnceTheQueuesAreFull)
{
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    const size_t frameBytes = 16 * 1024;
    const std::vector<uint8_t> frame = randomBytes(frameBytes, 7);
    const size_t bound = DecoderEngine::kInputCapacity + DecoderEngine::kOutputCapacity + 2 * frameBytes;
    // Nobody reads: the worker fills the ring and stops, then the input queue fills.
    size_t accepted = 0;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (accepted <= bound && std::chrono::steady_clock::now() < deadline) {
        int32_t n = d->writeData(frame.data(), frameBytes, 0);
        if (n == 0) {
            // Refused: really full once the ring holds its capacity; before
            // that the worker has only not caught up yet.
            if (accepted >= DecoderEngine::kOutputCapacity) {
                break;
            }
            std::this_thread::sleep_for(20ms);
            continue;
        }
        ASSERT_EQ(n, static_cast<int32_t>(frameBytes)) << "a non-blocking write takes the whole frame or nothing";
        accepted += frameBytes;
    }
    EXPECT_GE(accepted, DecoderEngine::kOutputCapacity) << "the ring fills before writes are refused";
    EXPECT_LE(accepted, bound) << "memory is bounded while nobody reads";
    SPAudioDecoder::destroy(d);
}

TEST_F(DecoderEngineTest, GivesUpOnAnAbsentReaderSoTheRunEnds)
{
    setReaderTimeout("200");
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> input = randomBytes(4 * 1024 * 1024, 5);
    uint8_t buf[2048];
    ASSERT_GT(d->writeData(input.data(), 4096, 1), 0);
    ASSERT_TRUE(eventually([&] { return d->readData(buf, sizeof buf, 0) > 0; }));  // the reader was there once
    for (size_t pos = 4096; pos + 32768 <= input.size(); pos += 32768) {
        ASSERT_EQ(d->writeData(input.data() + pos, 32768, 1), 32768);  // completes although nobody reads
    }
    d->notifyEndOfStream();
    EXPECT_TRUE(eventually([&] { return d->isFinished() != 0; }));
    SPAudioDecoder::destroy(d);
}

TEST_F(DecoderEngineTest, AbsentReaderWithPcmLeftAtTheEndStillFinishes)
{
    setReaderTimeout("1000");
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> input = randomBytes(10000, 6);
    ASSERT_EQ(d->writeData(input.data(), 10000, 1), 10000);
    d->notifyEndOfStream();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(d->isFinished(), 0) << "PCM is waiting and the reader is not overdue yet";
    EXPECT_TRUE(eventually([&] { return d->isFinished() != 0; }));
    SPAudioDecoder::destroy(d);
}

TEST_F(DecoderEngineTest, SlowButPresentReaderLosesNothing)
{
    setReaderTimeout("1000");
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> input = randomBytes(2 * 1024 * 1024, 7);
    std::vector<uint8_t> output;
    // Reads in bursts of 256 KiB with 100 ms pauses: well within the timeout,
    // while the ring fills up during each pause.
    std::thread reader([&] { readAll(d, output, 256 * 1024, 100ms); });
    for (size_t pos = 0; pos < input.size(); pos += 16384) {
        ASSERT_EQ(d->writeData(input.data() + pos, 16384, 1), 16384);
    }
    d->notifyEndOfStream();
    reader.join();
    EXPECT_EQ(output.size(), input.size());
    EXPECT_TRUE(output == input);
    SPAudioDecoder::destroy(d);
}

TEST_F(DecoderEngineTest, FinishedOnlyAfterEndOfStreamAndAllPcmRead)
{
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> input = randomBytes(40000, 8);
    ASSERT_EQ(d->writeData(input.data(), 40000, 1), 40000);
    std::vector<uint8_t> out;
    uint8_t buf[2048];
    ASSERT_TRUE(eventually([&] {
        const int32_t n = d->readData(buf, sizeof buf, 0);
        if (n > 0)
            out.insert(out.end(), buf, buf + n);
        return out.size() == input.size();
    }));
    EXPECT_EQ(d->isFinished(), 0) << "everything read, but no end of stream yet";
    ASSERT_EQ(d->writeData(input.data(), 4000, 1), 4000);
    d->notifyEndOfStream();
    EXPECT_EQ(d->writeData(input.data(), 4, 1), -1) << "no input after the end of stream";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(d->isFinished(), 0) << "PCM still unread";
    readAll(d, out);
    EXPECT_EQ(out.size(), input.size() + 4000);
    EXPECT_NE(d->isFinished(), 0);
    SPAudioDecoder::destroy(d);
}

TEST_F(DecoderEngineTest, EmptyStreamFinishesWithoutFormat)
{
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->writeData(nullptr, 0, 1), 0);
    d->notifyEndOfStream();
    EXPECT_TRUE(eventually([&] { return d->isFinished() != 0; }));
    audio_codec_parameter_t out;
    std::memset(&out, 0, sizeof out);
    EXPECT_EQ(d->getOutputParameter(&out), -1);
    SPAudioDecoder::destroy(d);
}

TEST_F(DecoderEngineTest, DestroyWithUnreadPcmReturnsPromptly)
{
    const audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> input = randomBytes(64 * 1024, 9);
    // Fill both queues without a reader; the worker ends up waiting for room.
    while (d->writeData(input.data(), static_cast<uint32_t>(input.size()), 0) > 0) {
        std::this_thread::sleep_for(1ms);
    }
    const auto start = std::chrono::steady_clock::now();
    SPAudioDecoder::destroy(d);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

namespace {

// A test codec: the first byte of each frame picks the PCM format (1: S16
// stereo 44100, 2: S32 stereo 96000), the rest is that PCM.
class FormatSwitchingAdapter : public audio::host::CodecAdapter {
public:
    void decode(const uint8_t* data, size_t size, audio::host::PcmSink& sink) override
    {
        audio_codec_parameter_t f = data[0] == 1 ? pcmRecord(audio::AUDIO_PCM_S16LE, 44100, 0x3)
                                                 : pcmRecord(audio::AUDIO_PCM_S32LE, 96000, 0x3);
        f.channels = 2;
        sink.setFormat(f);
        sink.deliver(data + 1, size - 1);
    }
    void drain(audio::host::PcmSink&) override {}
};

constexpr uint32_t kSwitchingCodec = 0xFFF0;
const bool kSwitchingRegistered = audio::host::registerAdapter(
    kSwitchingCodec, [](const audio_codec_parameter_t&) -> std::unique_ptr<audio::host::CodecAdapter> {
        return std::make_unique<FormatSwitchingAdapter>();
    });

}  // namespace

TEST_F(DecoderEngineTest, NewFormatIsAnnouncedOnlyAfterTheOldPcmWasRead)
{
    ASSERT_TRUE(kSwitchingRegistered);
    audio_codec_parameter_t p = pcmRecord(0, 0, 0);
    p.codecType = kSwitchingCodec;
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    std::vector<uint8_t> first = randomBytes(1 + 4000, 10);
    first[0] = 1;
    std::vector<uint8_t> second = randomBytes(1 + 8000, 11);
    second[0] = 2;
    ASSERT_EQ(d->writeData(first.data(), static_cast<uint32_t>(first.size()), 1), 4001);
    ASSERT_EQ(d->writeData(second.data(), static_cast<uint32_t>(second.size()), 1), 8001);
    d->notifyEndOfStream();

    uint8_t buf[2048];
    std::vector<uint8_t> out;
    int32_t n = 0;
    ASSERT_TRUE(eventually([&] { return (n = d->readData(buf, sizeof buf, 0)) > 0; }));
    out.insert(out.end(), buf, buf + n);
    audio_codec_parameter_t f;
    std::this_thread::sleep_for(20ms);  // give the worker time to reach the second frame
    ASSERT_EQ(d->getOutputParameter(&f), 0);
    EXPECT_EQ(f.pcm.format, audio::AUDIO_PCM_S16LE) << "old PCM is still unread";
    EXPECT_EQ(f.sampleRate, 44100u);
    while (out.size() < 4000) {
        n = d->readData(buf, std::min<uint32_t>(sizeof buf, static_cast<uint32_t>(4000 - out.size())), 0);
        ASSERT_GT(n, 0) << "the old format's PCM is all there";
        out.insert(out.end(), buf, buf + n);
    }
    EXPECT_TRUE(std::equal(out.begin(), out.end(), first.begin() + 1));
    ASSERT_TRUE(eventually([&] { return d->getOutputParameter(&f) == 0 && f.pcm.format == audio::AUDIO_PCM_S32LE; }));
    EXPECT_EQ(f.sampleRate, 96000u);
    EXPECT_EQ(f.pcm.blockAlign, 8u);
    out.clear();
    readAll(d, out);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), second.begin() + 1, second.end()));
    EXPECT_EQ(out.size(), 8000u);
    SPAudioDecoder::destroy(d);
}
