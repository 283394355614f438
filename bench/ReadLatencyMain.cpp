// How long one readData call of the audio service takes, decoding included,
// under the tool's calling pattern: the main thread writes the reader's
// frames with blocking writes; an output thread (SCHED_RR 50 when allowed, as
// the tool's) asks for 2,048 bytes per call and sleeps 8 ms after a call that
// returned nothing. The PCM is not written anywhere, and the reads are not
// paced to real time: every call is timed, as many as the decoder allows.
// Usage: vantrel-readlatency FILE
// Prints the calls, the PCM, and the longest, 99.9th and 99th percentile and
// median durations of the calls that returned PCM, against the 100 ms of PCM
// that the host's audio track holds.
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "DecodeInput.h"

namespace {

constexpr uint32_t kChunk = 2048;           // the tool's read size
constexpr useconds_t kEmptySleepUs = 8000;  // the tool's sleep after an empty read
constexpr int kPriority = 50;               // the tool's output thread priority
constexpr double kTrackHoldsMs = 100.0;     // the host track's ALSA buffer

int64_t nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double percentileUs(std::vector<int64_t>& sorted, double p)
{
    if (sorted.empty()) {
        return 0.0;
    }
    const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p * static_cast<double>(sorted.size())));
    return static_cast<double>(sorted[i]) / 1000.0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: vantrel-readlatency FILE\n");
        return 2;
    }
    const char* path = argv[1];
    DecodeInput input = openDecodeInput(path);
    audio::SPAudioDecoder* decoder = nullptr;
    if (input.ok()) {
        StdoutSilencer quiet;
        decoder = audio::SPAudioDecoder::create(&input.param);
    }
    AudioDataReader* reader = input.reader.get();
    if (decoder == nullptr) {
        fprintf(stderr, "vantrel-readlatency: no reader or no decoder for %s\n", path);
        return 1;
    }

    std::vector<int64_t> withPcm;
    withPcm.reserve(1 << 20);
    long long emptyCalls = 0;
    long long pcmBytes = 0;
    std::atomic<bool> realtime{false};
    std::thread output([&] {
        sched_param sp{};
        sp.sched_priority = kPriority;
        realtime = pthread_setschedparam(pthread_self(), SCHED_RR, &sp) == 0;
        static uint8_t chunk[kChunk];
        for (;;) {
            const int64_t start = nowNs();
            const int32_t got = decoder->readData(chunk, kChunk, 0);
            const int64_t took = nowNs() - start;
            if (got > 0) {
                withPcm.push_back(took);
                pcmBytes += got;
                continue;
            }
            ++emptyCalls;
            if (decoder->isFinished() != 0) {
                return;
            }
            usleep(kEmptySleepUs);
        }
    });
    long long frames = 0;
    {
        StdoutSilencer quiet;
        for (;;) {
            AudioFrame* frame = reader->readFrame();
            if (frame == nullptr || frame->data == nullptr || frame->length < 1) {
                break;
            }
            if (decoder->writeData(frame->data, static_cast<uint32_t>(frame->length), 1) != frame->length) {
                break;
            }
            ++frames;
        }
    }
    decoder->notifyEndOfStream();
    output.join();
    audio::audio_codec_parameter_t format{};
    decoder->getOutputParameter(&format);
    audio::SPAudioDecoder::destroy(decoder);

    std::sort(withPcm.begin(), withPcm.end());
    const double chunkMs =
        format.pcm.bytesPerSecond != 0 ? 1000.0 * kChunk / static_cast<double>(format.pcm.bytesPerSecond) : 0.0;
    printf("file=%s frames=%lld pcm_bytes=%lld calls_with_pcm=%zu empty_calls=%lld realtime=%s\n", path, frames,
           pcmBytes, withPcm.size(), emptyCalls, realtime ? "SCHED_RR" : "no");
    printf("readData us: max=%.1f p99.9=%.1f p99=%.1f median=%.1f; a %u-byte chunk plays %.2f ms, the track holds "
           "%.0f ms\n",
           percentileUs(withPcm, 1.0), percentileUs(withPcm, 0.999), percentileUs(withPcm, 0.99),
           percentileUs(withPcm, 0.5), kChunk, chunkMs, kTrackHoldsMs);
    return 0;
}
