// How a run went, told on standard error (standard output keeps the tagged
// log): one summary line at the end of every run past the command line, and
// while it lasts, only when standard error is a terminal that the log does
// not share, one progress line rewritten in place at most four times a second.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "format/AudioDataFormat.h"

class RunReport {
public:
    // Starts the clock.
    void start();
    // The run's input; from here on the run ends with a summary.
    void describe(const char* input);
    void setCodec(NativeCodecType code) { codec.store(code); }
    // Each count has one writer thread, so it is advanced without a locked
    // instruction, and on a cache line of its own: the two threads count
    // every frame and every chunk.
    void frameRead() { frames.store(frames.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    // The output thread: the output's bytes per second, then every chunk taken.
    void outputRate(uint32_t bytesPerSecond) { rate.store(bytesPerSecond, std::memory_order_relaxed); }
    void pcmWritten(uint32_t bytes)
    {
        pcmBytes.store(pcmBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    }
    // After the output finished: what reached the file or the track.
    void pcmDelivered(int64_t bytes) { pcmBytes.store(bytes); }
    // Why the run fails, in plain words, for the end of the summary; the
    // first reason given stays. Bytes that are not printable ASCII show as '.'.
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool hasFailed() const { return failed.load(); }
    // The main thread: true when a progress line is due (on a terminal, at
    // most four times a second); then progress() prints it with the share of
    // the input read in thousandths, or -1.
    bool progressDue();
    void progress(int32_t readShare);
    // Clears the progress line and prints the summary, once.
    void finish();
    // The same from a fatal-signal handler (async-signal-safe); pcmOnDisk,
    // unless negative, is what the crash path left in the save file. Without
    // an earlier reason, the run failed because signum ended it.
    static void finishForCrash(int64_t pcmOnDisk, int signum);

    int64_t framesRead() const { return frames.load(); }
    int64_t pcmBytesWritten() const { return pcmBytes.load(); }

private:
    // pcmOverride, unless negative, replaces the running PCM count; signum,
    // unless 0, is the signal that ended the run.
    void writeSummary(int64_t pcmOverride, int signum);

    static constexpr int kInputBytes = 256;
    static constexpr int kReasonBytes = 160;
    char input[kInputBytes] = {};
    char reason[kReasonBytes] = {};
    std::atomic<bool> failed{false};
    std::atomic<int32_t> codec{NATIVE_CODEC_UNKNOWN};
    std::atomic<bool> described{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> progressShown{false};
    bool onTerminal = false;
    int64_t startNs = 0;
    int64_t lastProgressNs = 0;
    alignas(64) std::atomic<int64_t> frames{0};    // the reading thread's
    alignas(64) std::atomic<int64_t> pcmBytes{0};  // the output thread's
    std::atomic<uint32_t> rate{0};
};

// The run's report; the driver, the output thread and the crash path share it.
extern RunReport runReport;
