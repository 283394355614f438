// The decoder engine: the PCM adapter (frames passed through) and test codecs
// (frames decoded on demand in readData): queues, threads, end of stream,
// format changes and the reader rule.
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

// Exercises SPAudioDecoder as a queue between one writer and one reader: frames go in through
// writeData, PCM comes out of readData, and notifyEndOfStream lets isFinished become true once the
// PCM is read or its reader given up on. Most behaviours run twice, once with PCM passed through
// and once with a small test codec registered here that decodes inside readData. Further tests use
// the codecs to check the decoding thread, the reported format and format changes. The reader
// timeout comes from an environment variable, which the tests set before they create a decoder.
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

// The value is text in milliseconds and replaces any earlier one. Tests that need a short timeout
// call this before they create their decoder.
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
    // One last look after the deadline, so a test thread that was paused past the limit does not
    // fail a condition that has become true meanwhile.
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
            // The pause follows the read that reaches burstBytes, so a burst can run over by less
            // than one chunk. With the default of SIZE_MAX there are no pauses.
            if (inBurst >= burstBytes) {
                inBurst = 0;
                std::this_thread::sleep_for(burstPause);
            }
            continue;
        }
        // isFinished is asked only after a read that gave nothing. An empty read alone does not
        // mean the end, because the writer may just be behind.
        if (d->isFinished() != 0) {
            return;
        }
        std::this_thread::sleep_for(1ms);
    }
}

// One minute keeps a slow machine from having its reader given up on by accident. Tests about an
// absent reader shorten it after SetUp has run.
class DecoderEngineTest : public ::testing::Test {
protected:
    void SetUp() override { setReaderTimeout("60000"); }
    void TearDown() override { unsetenv("AUDIO_HOST_READER_TIMEOUT_MS"); }
};

// A test codec decoded in readData: a frame is a repeat count and a payload,
// its PCM (S16 stereo, 48 kHz) the payload that many times over. Each decode
// notes the thread it ran on.
constexpr uint32_t kRepeatCodec = 0xFFF1;

// The counter and the reader's id are static because the engine creates the adapter itself and the
// test has no pointer to it. All instances share them, so a test that uses the counter must reset
// it first. A frame needs at least the count byte.
class RepeatAdapter : public audio::host::CodecAdapter {
public:
    static std::atomic<int> decodesOffReader;
    static std::atomic<std::thread::id> reader;

    void decode(const uint8_t* data, size_t size, audio::host::PcmSink& sink) override
    {
        // Tests that do not set the reader's id also raise the counter; only the test that sets
        // the id looks at it.
        if (reader.load() != std::this_thread::get_id()) {
            ++decodesOffReader;
        }
        // The format is announced once, ahead of the first PCM, and holds for all later frames.
        if (!formatSent_) {
            audio_codec_parameter_t f = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
            f.channels = 2;
            sink.setFormat(f);
            formatSent_ = true;
        }
        // A frame of 3, a, b, c, d delivers the four payload bytes three times, 12 bytes of PCM. A
        // count of 0 delivers nothing.
        for (uint8_t i = 0; i < data[0]; ++i) {
            sink.deliver(data + 1, size - 1);
        }
    }
    // Each frame is decoded completely in decode, so nothing is held back for the end.
    void drain(audio::host::PcmSink&) override {}

private:
    bool formatSent_ = false;
};
std::atomic<int> RepeatAdapter::decodesOffReader{0};
std::atomic<std::thread::id> RepeatAdapter::reader{};

// Registration happens while the program's globals are initialised, before a test runs. The result
// is kept so that tests can check it.
const bool kRepeatRegistered = audio::host::registerAdapter(
    kRepeatCodec, [](const audio_codec_parameter_t&) -> std::unique_ptr<audio::host::CodecAdapter> {
        return std::make_unique<RepeatAdapter>();
    });

// The behaviours both kinds of adapter share, for the PCM adapter (its frames
// pass through writeData) and for the repeat codec with a count of 1 (frames
// decoded in readData): the same bytes come out.
class EngineModes : public DecoderEngineTest, public ::testing::WithParamInterface<bool> {
protected:
    bool decoded() const { return GetParam(); }
    SPAudioDecoder* create() const
    {
        // A failed registration would otherwise show up only as an unexplained null decoder in the
        // decoded mode.
        EXPECT_TRUE(kRepeatRegistered);
        audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
        if (decoded()) {
            p.codecType = kRepeatCodec;
        }
        return SPAudioDecoder::create(&p);
    }
    // What the queue holds before a writer must wait.
    size_t capacity() const { return decoded() ? DecoderEngine::kInputCapacity : DecoderEngine::kPassThroughCapacity; }
    // The frame whose PCM is the given bytes.
    std::vector<uint8_t> frameOf(const uint8_t* pcm, size_t n) const
    {
        const size_t prefix = decoded() ? 1 : 0;
        // The whole vector is filled with 1, so in decoded mode the byte left ahead of the copied
        // PCM is a repeat count of 1. Passed through, there is no prefix and the PCM covers
        // everything.
        std::vector<uint8_t> frame(prefix + n, 1);
        std::copy(pcm, pcm + n, frame.begin() + static_cast<std::ptrdiff_t>(prefix));
        return frame;
    }
    int32_t write(SPAudioDecoder* d, const uint8_t* pcm, size_t n, int32_t blocking = 1) const
    {
        const std::vector<uint8_t> frame = frameOf(pcm, n);
        const int32_t taken = d->writeData(frame.data(), static_cast<uint32_t>(frame.size()), blocking);
        // Hides the count byte from the tests: for 4096 bytes of PCM the decoded mode writes 4097,
        // and full acceptance is reported as 4096. A refusal (0) or a failure (-1) is returned
        // unchanged.
        return taken == static_cast<int32_t>(frame.size()) ? static_cast<int32_t>(n) : taken;
    }
};

std::string modeName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Decoded" : "PassedThrough";
}

}  // namespace

TEST_F(DecoderEngineTest, CreateRefusesUnknownCodecs)
{
    EXPECT_EQ(SPAudioDecoder::create(nullptr), nullptr);
    for (uint32_t codec : {0xFFFFu, 0u, 257u, 0x7FFFFFFFu}) {
        // All other fields describe valid PCM, so the codec type is the only ground for refusing.
        audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 44100, 0x3);
        p.codecType = codec;
        EXPECT_EQ(SPAudioDecoder::create(&p), nullptr) << codec;
    }
}

TEST_P(EngineModes, RoundTripWithConcurrentWriterAndReader)
{
    SPAudioDecoder* d = create();
    ASSERT_NE(d, nullptr);
    // Frames of many sizes, among them odd ones, ones that wrap around the
    // queue's end and ones larger than the whole queue.
    const std::vector<uint8_t> input = randomBytes(6 * 1024 * 1024 + 3, 1);
    std::vector<uint8_t> output;
    std::thread reader([&] { readAll(d, output); });
    std::mt19937 rng(2);
    size_t pos = 0;
    int frames = 0;
    while (pos < input.size()) {
        size_t len = 1 + rng() % 9000;
        // Frames 7, 57, 107 and so on exceed the queue. A blocking write must still take them
        // whole, and the reader already running in the other thread makes room.
        if (frames % 50 == 7) {
            len = capacity() + 12345;  // oversized frame
        }
        // The last piece is cut to the input that is left, whichever size was chosen above.
        len = std::min(len, input.size() - pos);
        ASSERT_EQ(write(d, input.data() + pos, len), static_cast<int32_t>(len));
        pos += len;
        ++frames;
    }
    // The reading thread returns only when isFinished is true, so the join below would wait
    // forever without this call.
    d->notifyEndOfStream();
    reader.join();
    EXPECT_EQ(output.size(), input.size());
    EXPECT_TRUE(output == input);
    EXPECT_NE(d->isFinished(), 0);
    SPAudioDecoder::destroy(d);
}

TEST_P(EngineModes, WriterBlocksWhileNobodyReadsThenProceeds)
{
    SPAudioDecoder* d = create();
    ASSERT_NE(d, nullptr);
    const size_t frameBytes = 16 * 1024;
    // Four queues' worth cannot fit without a reader. The writer passes full 16 KiB frames, so
    // this size has to remain a multiple of frameBytes.
    const std::vector<uint8_t> input = randomBytes(4 * capacity(), 4);
    std::atomic<size_t> accepted{0};
    std::thread writer([&] {
        for (size_t pos = 0; pos < input.size(); pos += frameBytes) {
            if (write(d, input.data() + pos, frameBytes) != static_cast<int32_t>(frameBytes)) {
                return;
            }
            accepted += frameBytes;
        }
        d->notifyEndOfStream();
    });
    // Wait until the writer stalls: it made no progress for 500 ms after the
    // queue could have filled. A slow machine (sanitizers, parallel tests)
    // may pause the writer briefly before that, so a pause alone is not enough.
    size_t last = SIZE_MAX;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // The loop goes on while the count still moves or the queue is more than two frames short of
    // full. last starts at SIZE_MAX, which differs from the first count, so at least one 500 ms
    // pause is made. The deadline stops the wait if the writer gets stuck early.
    while ((accepted.load() != last || last + 2 * frameBytes < capacity()) &&
           std::chrono::steady_clock::now() < deadline) {
        last = accepted.load();
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_LT(last, input.size()) << "the writer must block while nobody reads";
    EXPECT_LE(last, capacity()) << "memory is bounded by the queue: nothing is decoded ahead of the reader";
    std::vector<uint8_t> output;
    // Reading on this thread makes room, which releases the blocked writer. It then sends the rest
    // and the end of stream that readAll waits for.
    readAll(d, output);
    writer.join();
    EXPECT_EQ(accepted.load(), input.size());
    EXPECT_TRUE(output == input);
    SPAudioDecoder::destroy(d);
}

TEST_P(EngineModes, NonBlockingWritesAreRefusedOnceTheQueueIsFull)
{
    SPAudioDecoder* d = create();
    ASSERT_NE(d, nullptr);
    const size_t frameBytes = 16 * 1024;
    const std::vector<uint8_t> pcm = randomBytes(frameBytes, 7);
    size_t accepted = 0;
    int32_t n = 0;
    // The bound on accepted ends the loop even if the queue were to take everything, so the test
    // would fail below rather than run on.
    while (accepted <= capacity() && (n = write(d, pcm.data(), frameBytes, 0)) > 0) {
        ASSERT_EQ(n, static_cast<int32_t>(frameBytes)) << "a non-blocking write takes the whole frame or nothing";
        accepted += frameBytes;
    }
    EXPECT_EQ(n, 0) << "refused, not failed";
    // The next frame was refused for lack of room, so what is free must be less than about one
    // frame; 8 bytes of slack are allowed on top.
    EXPECT_GE(accepted + frameBytes + 8, capacity()) << "the queue fills before writes are refused";
    EXPECT_LE(accepted, capacity()) << "memory is bounded while nobody reads";
    uint8_t buf[2048];
    // A refused write must leave the queue usable: the first frame alone has 16384 bytes, enough
    // to fill this buffer.
    EXPECT_EQ(d->readData(buf, sizeof buf, 0), static_cast<int32_t>(sizeof buf));
    SPAudioDecoder::destroy(d);
}

TEST_P(EngineModes, GivesUpOnAnAbsentReaderSoTheRunEnds)
{
    setReaderTimeout("200");
    SPAudioDecoder* d = create();
    ASSERT_NE(d, nullptr);
    // Three queues' worth forces the writer to wait for room at least once, and only giving up on
    // the reader can end that wait.
    const std::vector<uint8_t> input = randomBytes(3 * capacity(), 5);
    uint8_t buf[2048];
    ASSERT_EQ(write(d, input.data(), 4096), 4096);
    ASSERT_GT(d->readData(buf, sizeof buf, 0), 0);  // the reader was there once
    // Starts after the 4096 bytes already written and stops when less than a full 32768 is left,
    // so the input is not overrun and a short tail may stay unwritten.
    for (size_t pos = 4096; pos + 32768 <= input.size(); pos += 32768) {
        ASSERT_EQ(write(d, input.data() + pos, 32768), 32768);  // completes although nobody reads
    }
    d->notifyEndOfStream();
    // Nothing reads after the first call, so the end has to be reached without the remaining PCM
    // being fetched.
    EXPECT_TRUE(eventually([&] { return d->isFinished() != 0; }));
    SPAudioDecoder::destroy(d);
}

TEST_P(EngineModes, AbsentReaderWithPcmLeftAtTheEndStillFinishes)
{
    setReaderTimeout("1000");
    SPAudioDecoder* d = create();
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> input = randomBytes(10000, 6);
    // This fits in the queue, so the writer does not wait. What is tested is isFinished itself
    // noticing that the reader is overdue.
    ASSERT_EQ(write(d, input.data(), 10000), 10000);
    d->notifyEndOfStream();
    // 50 ms is far below the 1000 ms timeout, so the stream must not count as finished yet. The
    // poll below then has up to 10 s to see it change.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(d->isFinished(), 0) << "PCM is waiting and the reader is not overdue yet";
    EXPECT_TRUE(eventually([&] { return d->isFinished() != 0; }));
    SPAudioDecoder::destroy(d);
}

TEST_P(EngineModes, ReaderBackAfterBeingGivenUpOnGetsFreshPcmOnly)
{
    setReaderTimeout("200");
    SPAudioDecoder* d = create();
    ASSERT_NE(d, nullptr);
    // Twice the queue's size guarantees that the writer runs out of room and gives up on the
    // reader. The 32768-byte steps must divide this size evenly.
    const std::vector<uint8_t> stale = randomBytes(2 * capacity(), 13);
    for (size_t pos = 0; pos < stale.size(); pos += 32768) {
        ASSERT_EQ(write(d, stale.data() + pos, 32768), 32768);  // given up on once the queue is full
    }
    uint8_t buf[2048];
    // This read has a second purpose: it shows the engine that the reader is back, so the PCM
    // written next is kept for it.
    ASSERT_EQ(d->readData(buf, sizeof buf, 0), 0) << "what waited for the absent reader is dropped";
    const std::vector<uint8_t> fresh = randomBytes(40000, 14);
    ASSERT_EQ(write(d, fresh.data(), fresh.size()), static_cast<int32_t>(fresh.size()));
    d->notifyEndOfStream();
    std::vector<uint8_t> out;
    readAll(d, out);
    // An exact match rules out both leftovers of the old data and losses at the start of the new.
    EXPECT_TRUE(out == fresh);
    SPAudioDecoder::destroy(d);
}

TEST_P(EngineModes, SlowButPresentReaderLosesNothing)
{
    setReaderTimeout("1000");
    SPAudioDecoder* d = create();
    ASSERT_NE(d, nullptr);
    // Four queues read in quarters make about 16 pauses, 1.6 s together. That is longer than the
    // 1000 ms timeout, so the timeout cannot be a limit on the whole run.
    const std::vector<uint8_t> input = randomBytes(4 * capacity(), 7);
    std::vector<uint8_t> output;
    // Reads in bursts of a quarter queue with 100 ms pauses: well within the
    // timeout, while the queue fills up during each pause.
    std::thread reader([&] { readAll(d, output, capacity() / 4, 100ms); });
    for (size_t pos = 0; pos < input.size(); pos += 16384) {
        ASSERT_EQ(write(d, input.data() + pos, 16384), 16384);
    }
    d->notifyEndOfStream();
    reader.join();
    EXPECT_EQ(output.size(), input.size());
    EXPECT_TRUE(output == input);
    SPAudioDecoder::destroy(d);
}

TEST_P(EngineModes, FinishedOnlyAfterEndOfStreamAndAllPcmRead)
{
    SPAudioDecoder* d = create();
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> input = randomBytes(40000, 8);
    ASSERT_EQ(write(d, input.data(), 40000), 40000);
    std::vector<uint8_t> out;
    uint8_t buf[2048];
    // One read returns at most 2048 bytes, so 40000 bytes take at least 20 reads. The lambda keeps
    // reading until all have arrived.
    ASSERT_TRUE(eventually([&] {
        const int32_t n = d->readData(buf, sizeof buf, 0);
        if (n > 0)
            out.insert(out.end(), buf, buf + n);
        return out.size() == input.size();
    }));
    EXPECT_EQ(d->readData(buf, sizeof buf, 0), 0) << "no input is ready";
    EXPECT_EQ(d->isFinished(), 0) << "everything read, but no end of stream yet";
    // More input is accepted after the queue has run empty, because only notifyEndOfStream closes
    // the stream.
    ASSERT_EQ(write(d, input.data(), 4000), 4000);
    d->notifyEndOfStream();
    // This goes to writeData directly, without the count byte, since the frame has to be refused
    // whatever it contains.
    EXPECT_EQ(d->writeData(input.data(), 4, 1), -1) << "no input after the end of stream";
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(d->isFinished(), 0) << "PCM still unread";
    // Appends to the 40000 bytes read earlier, so the total must be 44000.
    readAll(d, out);
    EXPECT_EQ(out.size(), input.size() + 4000);
    EXPECT_NE(d->isFinished(), 0);
    SPAudioDecoder::destroy(d);
}

TEST_P(EngineModes, EmptyStreamFinishesWithoutFormat)
{
    SPAudioDecoder* d = create();
    ASSERT_NE(d, nullptr);
    // An empty frame is accepted as 0 bytes, even with a null pointer, and must not count as PCM
    // or make a format known.
    EXPECT_EQ(d->writeData(nullptr, 0, 1), 0);
    d->notifyEndOfStream();
    uint8_t buf[2048];
    // The read comes first inside the condition, so the engine can reach the end through readData
    // before isFinished is asked.
    EXPECT_TRUE(eventually([&] { return d->readData(buf, sizeof buf, 0) == 0 && d->isFinished() != 0; }));
    audio_codec_parameter_t out;
    std::memset(&out, 0, sizeof out);
    EXPECT_EQ(d->getOutputParameter(&out), -1);
    SPAudioDecoder::destroy(d);
}

TEST_P(EngineModes, DestroyWithUnreadPcmReturnsPromptly)
{
    SPAudioDecoder* d = create();
    ASSERT_NE(d, nullptr);
    const std::vector<uint8_t> input = randomBytes(64 * 1024, 9);
    // Non-blocking writes fill the queue until one is refused, so the decoder is destroyed with
    // PCM waiting and no end of stream announced.
    while (write(d, input.data(), input.size(), 0) > 0) {
    }
    const auto start = std::chrono::steady_clock::now();
    SPAudioDecoder::destroy(d);
    // The fixture's reader timeout is 60 s, so finishing within 2 s shows that destroy does not
    // wait for the reader to be given up on.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// False selects the PCM adapter and true the repeat codec, and modeName turns them into readable
// test names.
INSTANTIATE_TEST_SUITE_P(Engine, EngineModes, ::testing::Bool(), modeName);

TEST_F(DecoderEngineTest, DecodesOnTheReadingThreadOnly)
{
    // No thread of the engine's own: a frame is decoded only inside readData,
    // as much as the caller asks for, and a frame whose PCM is larger than the
    // caller's buffer comes out over several calls.
    ASSERT_TRUE(kRepeatRegistered);
    audio_codec_parameter_t p = pcmRecord(audio::AUDIO_PCM_S16LE, 48000, 0x3);
    p.codecType = kRepeatCodec;
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    // Earlier tests with the same codec may have raised this shared counter.
    RepeatAdapter::decodesOffReader = 0;
    std::vector<uint8_t> expected;
    std::vector<std::vector<uint8_t>> frames;
    std::mt19937 rng(15);
    for (int i = 0; i < 400; ++i) {
        // The size is a multiple of 4, but byte 0 becomes the count, so the payload is one byte
        // short of whole sample frames. An 8-byte frame with count 3 yields 3 * 7 = 21 bytes, and
        // sample frames run across repeats and codec frames.
        std::vector<uint8_t> frame = randomBytes(4 * (1 + rng() % 700), static_cast<unsigned>(100 + i));
        // Counts run from 1 to 8. The largest frame has 2799 payload bytes and can yield 22392
        // bytes of PCM, at least 11 reads of 2048.
        frame[0] = static_cast<uint8_t>(1 + rng() % 8);
        for (uint8_t r = 0; r < frame[0]; ++r) {
            expected.insert(expected.end(), frame.begin() + 1, frame.end());
        }
        frames.push_back(std::move(frame));
    }
    std::vector<uint8_t> out;
    std::atomic<bool> readerReady{false};
    std::thread reader([&] {
        // The id is stored before the first readData, as decode compares against it.
        RepeatAdapter::reader = std::this_thread::get_id();
        readerReady = true;
        readAll(d, out);
    });
    // No frame is queued until the id is in place.
    ASSERT_TRUE(eventually([&] { return readerReady.load(); }));
    for (const auto& frame : frames) {
        ASSERT_EQ(d->writeData(frame.data(), static_cast<uint32_t>(frame.size()), 1),
                  static_cast<int32_t>(frame.size()));
    }
    d->notifyEndOfStream();
    reader.join();
    EXPECT_EQ(RepeatAdapter::decodesOffReader.load(), 0);
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    SPAudioDecoder::destroy(d);
}

TEST_F(DecoderEngineTest, OutputParameterIsTheInputFormatOnceKnown)
{
    struct Case {
        int32_t format;
        uint32_t rate, mask, blockAlign, bytesPerSecond;
        uint32_t wantChannels, wantBlockAlign, wantBytesPerSecond;
    };
    // Channels are the bits set in mask: 0x3F gives 6, so S16 has 6 * 2 = 12 bytes per sample
    // frame and 12 * 48000 = 576000 per second. The row with zeros must arrive at 1 * 2 = 2 and 2
    // * 22050 = 44100.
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
        // Ten sample frames are at most 120 bytes, so a single read can return the whole frame.
        std::vector<uint8_t> frame(c.wantBlockAlign * 10, 0x5A);
        ASSERT_EQ(d->writeData(frame.data(), static_cast<uint32_t>(frame.size()), 1),
                  static_cast<int32_t>(frame.size()));
        uint8_t buf[2048];
        EXPECT_EQ(d->readData(buf, sizeof buf, 0), static_cast<int32_t>(frame.size()))
            << "the frame is there once writeData returned";
        // The format becomes available with the first PCM read; the same call returned -1 before.
        ASSERT_EQ(d->getOutputParameter(&out), 0);
        EXPECT_EQ(out.codecType, audio::AUDIO_CODEC_PCM);
        EXPECT_EQ(out.sampleRate, c.rate);
        EXPECT_EQ(out.channels, c.wantChannels);
        EXPECT_EQ(out.channelMap, c.mask);
        EXPECT_EQ(out.pcm.format, c.format);
        EXPECT_EQ(out.pcm.blockAlign, c.wantBlockAlign);
        EXPECT_EQ(out.pcm.bytesPerSecond, c.wantBytesPerSecond);
        // A null target is refused even though the format is known by now.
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
    EXPECT_EQ(d->readData(buf, sizeof buf, 0), 0) << "a partial frame waits for its rest";
    // The remaining 11998 bytes complete the partial frame and bring the total to 12005, that is
    // 1000 sample frames and 5 bytes.
    ASSERT_EQ(d->writeData(input.data() + 7, static_cast<uint32_t>(input.size() - 7), 1),
              static_cast<int32_t>(input.size() - 7));
    d->notifyEndOfStream();
    std::vector<uint8_t> out;
    // Everything has been written and the end announced, so each read before isFinished must
    // return data; an empty one fails the test instead of looping.
    while (d->isFinished() == 0) {
        const int32_t n = d->readData(buf, sizeof buf, 0);
        ASSERT_GT(n, 0) << "everything is queued";
        // A read that does not reach the end must hold whole 12-byte frames: of 2048 bytes at most
        // 2040 can be used, 170 frames. The read that reaches the end may carry the odd 5 bytes.
        if (out.size() + static_cast<size_t>(n) < input.size()) {
            EXPECT_EQ(n % 12, 0);
        }
        out.insert(out.end(), buf, buf + n);
    }
    EXPECT_TRUE(out == input) << "the partial tail is handed out at the end";
    SPAudioDecoder::destroy(d);
}

namespace {

// A test codec: the first byte of each frame picks the PCM format (1: S16
// stereo 44100, 2: S32 stereo 96000), the rest is that PCM. A frame of
// format 3 announces S16 and then S32 within one decode.
class FormatSwitchingAdapter : public audio::host::CodecAdapter {
public:
    void decode(const uint8_t* data, size_t size, audio::host::PcmSink& sink) override
    {
        // Used only for code 3: a frame of 6001 bytes has 6000 of PCM, 3000 for each format. An
        // odd byte would go to the second half.
        const size_t half = (size - 1) / 2;
        if (data[0] == 3) {
            sink.setFormat(format(1));
            sink.deliver(data + 1, half);
            sink.setFormat(format(2));
            sink.deliver(data + 1 + half, size - 1 - half);
            return;
        }
        // The format is announced for every frame, also when it has not changed.
        sink.setFormat(format(data[0]));
        sink.deliver(data + 1, size - 1);
    }
    void drain(audio::host::PcmSink&) override {}

private:
    static audio_codec_parameter_t format(uint8_t code)
    {
        // Any code other than 1 gives S32 at 96000 Hz. The channel count is set separately because
        // pcmRecord leaves it 0.
        audio_codec_parameter_t f =
            code == 1 ? pcmRecord(audio::AUDIO_PCM_S16LE, 44100, 0x3) : pcmRecord(audio::AUDIO_PCM_S32LE, 96000, 0x3);
        f.channels = 2;
        return f;
    }
};

constexpr uint32_t kSwitchingCodec = 0xFFF0;
// Registered during start-up like the repeat codec, under a different code, so both can be used in
// one run.
const bool kSwitchingRegistered = audio::host::registerAdapter(
    kSwitchingCodec, [](const audio_codec_parameter_t&) -> std::unique_ptr<audio::host::CodecAdapter> {
        return std::make_unique<FormatSwitchingAdapter>();
    });

}  // namespace

TEST_F(DecoderEngineTest, EachReadHandsOutOneFormatAndReportsIt)
{
    // getOutputParameter describes the PCM that readData handed out last: a
    // read never mixes two formats, and the new format is reported with the
    // first read of its PCM, also when it changes within one frame.
    ASSERT_TRUE(kSwitchingRegistered);
    // The PCM fields stay 0 because the real format is announced by the adapter with each frame.
    audio_codec_parameter_t p = pcmRecord(0, 0, 0);
    p.codecType = kSwitchingCodec;
    SPAudioDecoder* d = SPAudioDecoder::create(&p);
    ASSERT_NE(d, nullptr);
    // The sizes give whole sample frames in each format: 3000 / 4 = 750, 8000 / 8 = 1000, and for
    // the mixed frame 3000 / 4 = 750 and 3000 / 8 = 375.
    std::vector<uint8_t> first = randomBytes(1 + 3000, 10);
    first[0] = 1;
    std::vector<uint8_t> second = randomBytes(1 + 8000, 11);
    second[0] = 2;
    std::vector<uint8_t> both = randomBytes(1 + 6000, 12);
    both[0] = 3;
    for (const auto* frame : {&first, &second, &both}) {
        ASSERT_EQ(d->writeData(frame->data(), static_cast<uint32_t>(frame->size()), 1),
                  static_cast<int32_t>(frame->size()));
    }
    d->notifyEndOfStream();

    // The PCM of each format in order, as the reads must hand it out.
    struct Segment {
        int32_t format;
        uint32_t rate;
        std::vector<uint8_t> pcm;
    };
    // Neighbouring segments differ in format, so a change of format is enough to tell them apart
    // when the reads are grouped below.
    const std::vector<Segment> want = {
        {audio::AUDIO_PCM_S16LE, 44100, std::vector<uint8_t>(first.begin() + 1, first.end())},
        {audio::AUDIO_PCM_S32LE, 96000, std::vector<uint8_t>(second.begin() + 1, second.end())},
        {audio::AUDIO_PCM_S16LE, 44100, std::vector<uint8_t>(both.begin() + 1, both.begin() + 1 + 3000)},
        {audio::AUDIO_PCM_S32LE, 96000, std::vector<uint8_t>(both.begin() + 1 + 3000, both.end())},
    };
    std::vector<Segment> got;
    uint8_t buf[2048];
    while (d->isFinished() == 0) {
        // With 2048 bytes of room, the first 3000-byte segment needs more than one read, and the
        // read that ends it must stop there instead of filling up with S32 data.
        const int32_t n = d->readData(buf, sizeof buf, 0);
        ASSERT_GT(n, 0) << "everything is queued";
        audio_codec_parameter_t f;
        // Asked after every read, because the answer belongs to the PCM just handed out. If the
        // new format were reported one read early or late, bytes would land in the wrong segment.
        ASSERT_EQ(d->getOutputParameter(&f), 0);
        if (got.empty() || got.back().format != f.pcm.format) {
            got.push_back(Segment{f.pcm.format, f.sampleRate, {}});
        }
        got.back().pcm.insert(got.back().pcm.end(), buf, buf + n);
    }
    // An ASSERT, because the loop below indexes got by the size of want.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].format, want[i].format) << i;
        EXPECT_EQ(got[i].rate, want[i].rate) << i;
        EXPECT_TRUE(got[i].pcm == want[i].pcm) << i;
    }
    SPAudioDecoder::destroy(d);
}
