// Compares a decode with its reference sample by sample, after aligning a
// constant offset between them, and grades the difference the way the MPEG
// audio compliance tests do: samples scaled to -1..+1 (full scale 2), the RMS
// and the largest absolute value of the difference.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "PcmStream.h"

enum class Verdict { BitExact, FullAccuracy, LimitedAccuracy, Differs };

// "bit-exact", "full-accuracy", "limited-accuracy", "differs"
const char* verdictName(Verdict verdict);

// Full accuracy: RMS below 2^-15/sqrt(12) and no difference above 2^-14;
// limited accuracy: RMS below 2^-11/sqrt(12).
const double kFullAccuracyRms = std::ldexp(1.0, -15) / std::sqrt(12.0);
const double kFullAccuracyMax = std::ldexp(1.0, -14);
const double kLimitedAccuracyRms = std::ldexp(1.0, -11) / std::sqrt(12.0);
constexpr double kFullScale = 2.0;
// Seconds of the stream per point of the difference-over-time series.
constexpr double kWindowSeconds = 0.1;

struct CompareOptions {
    int64_t maxOffset = 4096;  // frames searched either way; 0: none
};

struct CompareResult {
    int64_t testFrames = 0;
    int64_t referenceFrames = 0;
    // The test lags the reference by this many frames: test[i + offset]
    // pairs with reference[i].
    int64_t offset = 0;
    // Frames left without a counterpart at the end after the alignment:
    // positive when the test runs longer, negative when it stops early.
    int64_t tailFrames = 0;
    int64_t samplesCompared = 0;
    int64_t samplesDiffering = 0;
    double maxAbsDiff = 0.0;  // of full scale -1..+1
    double rmsDiff = 0.0;
    double psnrDb = INFINITY;  // 20 log10(full scale / RMS)
    int stepBits = 16;         // the coarser of the two streams' sample sizes
    Verdict verdict = Verdict::BitExact;
    // RMS of the difference per kWindowSeconds of the reference.
    std::vector<double> windowRms;
};

// The offset within +-maxOffset frames at which the two streams' first
// 16384 frames match best (least mean squared difference; the smallest such
// offset when several match equally). Both streams are left positioned
// anywhere.
int64_t findOffset(PcmStream& test, PcmStream& reference, int64_t maxOffset);

// Formats must agree in rate and channel count (checked by the caller).
bool compareStreams(PcmStream& test, PcmStream& reference, const CompareOptions& options, CompareResult* result,
                    std::string* error);

// What a comparison must reach to pass.
struct Criterion {
    enum Kind { BitExact, Full, Limited, Psnr } kind = Limited;
    double minPsnrDb = 0.0;

    // "bit-exact", "full", "limited" (also "full-accuracy", "limited-accuracy"),
    // or "psnr:DB".
    static bool parse(const std::string& text, Criterion* criterion);
    std::string describe() const;
    bool accepts(const CompareResult& result) const;
};

// The criterion's and the length tolerance's failures, one line each; empty
// when the comparison passes.
std::vector<std::string> judge(const CompareResult& result, const Criterion& criterion, int64_t lengthToleranceFrames);
