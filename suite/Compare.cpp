/*
 * Aligns two PCM streams, measures how far they differ and turns the figures into a pass or a list
 * of failures. compareStreams first lets findOffset read the heads of both streams and pick a
 * shift, then seeks both to the aligned start and reads them in step, block by block, gathering
 * sums for the RMS, the peak and the windowed series. Its CompareResult is then weighed by judge,
 * which asks Criterion::accepts about the accuracy and checks the length itself. The streams' read
 * positions are shared state: findOffset moves them, so the seeks must follow it.
 */
#include "Compare.h"

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>

namespace {

// Frames of each stream, beyond the largest offset, that the offset search
// looks at: about 0.37 s at 44.1 kHz.
constexpr int64_t kSearchFrames = 1 << 14;
// Frames per read in compareStreams, so memory stays bounded however long the streams are.
constexpr int64_t kBlockFrames = 4096;
constexpr double kInt32Scale = 2147483648.0;  // int32 left-justified samples to -1..+1

using Complex = std::complex<double>;

// In-place iterative radix-2 FFT; inverse without the 1/n scaling.
void fft(std::vector<Complex>* data, bool inverse)
{
    std::vector<Complex>& a = *data;
    const size_t n = a.size();
    // Bit-reversal reordering, which lets the butterflies below work in place; it needs n to be a
    // power of two. j counts upwards with its bits mirrored: for n = 8, i = 1, 2, 3 gives j = 4,
    // 2, 6. Swapping only when i < j exchanges a pair once; without that test the second visit
    // would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    // Joins transforms of half the length into transforms of this length, doubling until one spans
    // all the data. The sign of the angle is the only difference between forward and inverse, so
    // the caller has to divide by n after an inverse.
    for (size_t length = 2; length <= n; length <<= 1) {
        const double angle = 2.0 * M_PI / static_cast<double>(length) * (inverse ? 1.0 : -1.0);
        const Complex step(std::cos(angle), std::sin(angle));
        for (size_t start = 0; start < n; start += length) {
            Complex w(1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k) {
                const Complex u = a[start + k];
                const Complex v = a[start + k + length / 2] * w;
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
                // The twiddle factor comes from repeated multiplication, not a fresh sine and
                // cosine, so rounding errors build up along k; findOffset allows for such errors
                // with its slack.
                w *= step;
            }
        }
    }
}

// The first frames of a stream, interleaved, scaled to -1..+1.
bool readHead(PcmStream& stream, int64_t frames, std::vector<double>* out)
{
    std::vector<int32_t> samples;
    if (!stream.seekFrame(0) || stream.read(frames, &samples) < 0) {
        return false;
    }
    out->resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        (*out)[i] = samples[i] / kInt32Scale;
    }
    return true;
}

}  // namespace

const char* verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::BitExact: return "bit-exact";
    case Verdict::FullAccuracy: return "full-accuracy";
    case Verdict::LimitedAccuracy: return "limited-accuracy";
    case Verdict::Differs: return "differs";
    }
    return "differs";
}

// Scores each shift by the mean squared difference of the overlapping frames and returns the best
// one nearest to zero. It also returns 0 when the search is off, a stream is empty or a head
// cannot be read, so 0 does not prove that a search took place.
int64_t findOffset(PcmStream& test, PcmStream& reference, int64_t maxOffset)
{
    const int channels = reference.format().channels;
    // The window includes maxOffset so that kSearchFrames still overlap at the largest shift. With
    // 4096, both heads hold up to 16384 + 4096 = 20480 frames, and a shift of 4096 leaves 16384
    // pairs.
    const int64_t window = kSearchFrames + maxOffset;
    const int64_t na = std::min(test.frames(), window);
    const int64_t nb = std::min(reference.frames(), window);
    if (maxOffset <= 0 || na == 0 || nb == 0) {
        return 0;
    }
    std::vector<double> a;
    std::vector<double> b;
    if (!readHead(test, na, &a) || !readHead(reference, nb, &b)) {
        return 0;
    }
    // Heads that are equal sample for sample have no difference at offset 0,
    // the least there can be, and 0 is the smallest offset: no search needed.
    const size_t shared = static_cast<size_t>(std::min(na, nb)) * static_cast<size_t>(channels);
    if (std::equal(a.begin(), a.begin() + static_cast<long>(shared), b.begin())) {
        return 0;
    }
    // The correlation from an FFT is circular, so the zeros after the data must be long enough to
    // keep positive and negative shifts apart. Two heads of 20480 frames need 40960 places, which
    // rounds up to n = 65536.
    size_t n = 1;
    while (n < static_cast<size_t>(na + nb)) {
        n <<= 1;
    }
    // Mean squared difference at offset k over the overlap:
    // (sum a[i+k]^2 + sum b[i]^2 - 2 sum a[i+k] b[i]) / overlap, with the
    // cross term from one FFT correlation per channel and the energies from
    // prefix sums.
    std::vector<double> cross(n, 0.0);
    // Entry i holds the energy of the frames before i, over all channels, so the energy of any
    // range is one subtraction instead of a new sum per offset.
    std::vector<double> prefixA(static_cast<size_t>(na) + 1, 0.0);
    std::vector<double> prefixB(static_cast<size_t>(nb) + 1, 0.0);
    for (int c = 0; c < channels; ++c) {
        std::vector<Complex> fa(n);
        std::vector<Complex> fb(n);
        for (int64_t i = 0; i < na; ++i) {
            fa[static_cast<size_t>(i)] = a[static_cast<size_t>(i * channels + c)];
        }
        for (int64_t i = 0; i < nb; ++i) {
            fb[static_cast<size_t>(i)] = b[static_cast<size_t>(i * channels + c)];
        }
        fft(&fa, false);
        fft(&fb, false);
        for (size_t i = 0; i < n; ++i) {
            // Multiplying by the conjugate gives correlation rather than convolution: after the
            // inverse, entry k is the sum of a[i+k] * b[i], and a negative k sits at n + k.
            fa[i] *= std::conj(fb[i]);
        }
        fft(&fa, true);
        for (size_t i = 0; i < n; ++i) {
            // The division supplies the 1/n that the inverse leaves out. Adding the channels up
            // makes them share one offset.
            cross[i] += fa[i].real() / static_cast<double>(n);
        }
    }
    for (int64_t i = 0; i < na; ++i) {
        double energy = 0.0;
        for (int c = 0; c < channels; ++c) {
            const double v = a[static_cast<size_t>(i * channels + c)];
            energy += v * v;
        }
        prefixA[static_cast<size_t>(i) + 1] = prefixA[static_cast<size_t>(i)] + energy;
    }
    for (int64_t i = 0; i < nb; ++i) {
        double energy = 0.0;
        for (int c = 0; c < channels; ++c) {
            const double v = b[static_cast<size_t>(i * channels + c)];
            energy += v * v;
        }
        prefixB[static_cast<size_t>(i) + 1] = prefixB[static_cast<size_t>(i)] + energy;
    }
    // An offset counts only where at least half of the shorter head overlaps.
    const int64_t minOverlap = std::max<int64_t>(1, std::min(na, nb) / 2);
    // The scores are kept because the tolerance for ties depends on the final best, which is known
    // only after all offsets have been tried.
    std::vector<std::pair<int64_t, double>> scores;
    double best = INFINITY;
    for (int64_t k = -maxOffset; k <= maxOffset; ++k) {
        // start and end are the reference frames that have a partner in the test. With 100 frames
        // in each head and k = -3, start is 3 and end is 100, so a[0] pairs with b[3] and 97
        // frames overlap.
        const int64_t start = std::max<int64_t>(0, -k);
        const int64_t end = std::min(nb, na - k);
        const int64_t overlap = end - start;
        if (overlap < minOverlap) {
            continue;
        }
        const double energyA = prefixA[static_cast<size_t>(end + k)] - prefixA[static_cast<size_t>(start + k)];
        const double energyB = prefixB[static_cast<size_t>(end)] - prefixB[static_cast<size_t>(start)];
        const double c = cross[static_cast<size_t>(k >= 0 ? k : static_cast<int64_t>(n) + k)];
        // For a perfect match the energies and the cross term cancel, and rounding can leave a
        // tiny negative number, hence the clamp at 0. Dividing by the overlap keeps shorter
        // overlaps from winning just because they sum fewer terms.
        const double msd = std::max(0.0, energyA + energyB - 2.0 * c) / static_cast<double>(overlap);
        scores.emplace_back(k, msd);
        best = std::min(best, msd);
    }
    // Rounding in the FFT leaves a floor of about 1e-12 of the signal's
    // energy; offsets within that of the best are equal, and the smallest wins.
    const double meanEnergy = (prefixA.back() + prefixB.back()) / static_cast<double>(na + nb);
    // The part relative to best covers noisy matches. The part from the signal's energy is what
    // remains when best is 0 and the first part vanishes.
    const double slack = best * 1e-6 + meanEnergy * 1e-9;
    int64_t chosen = 0;
    bool found = false;
    for (const auto& [k, msd] : scores) {
        // The scores run from -maxOffset upwards and the comparison of distances is strict, so
        // when -k and +k tie, the negative one stays.
        if (msd <= best + slack && (!found || std::llabs(k) < std::llabs(chosen))) {
            chosen = k;
            found = true;
        }
    }
    return chosen;
}

// Returns false only when a seek or a read fails; streams that differ still give true, with the
// grade in result->verdict. On failure result is only partly filled and must not be judged.
bool compareStreams(PcmStream& test, PcmStream& reference, const CompareOptions& options, CompareResult* result,
                    std::string* error)
{
    const int channels = reference.format().channels;
    *result = CompareResult();
    result->testFrames = test.frames();
    result->referenceFrames = reference.frames();
    result->stepBits = std::min(significantBits(test.format().sample), significantBits(reference.format().sample));
    result->offset = findOffset(test, reference, options.maxOffset);
    // At most one of the two starts is above zero. Offset 5 skips five frames of the test, offset
    // -3 skips three of the reference.
    const int64_t testStart = std::max<int64_t>(0, result->offset);
    const int64_t referenceStart = std::max<int64_t>(0, -result->offset);
    const int64_t testLeft = std::max<int64_t>(0, test.frames() - testStart);
    const int64_t referenceLeft = std::max<int64_t>(0, reference.frames() - referenceStart);
    const int64_t frames = std::min(testLeft, referenceLeft);
    // Only what is left after alignment counts. A test of 1000 frames against a reference of 990
    // at offset 5 leaves 995 and 990: 990 frames are compared and tailFrames is 5.
    result->tailFrames = testLeft - referenceLeft;
    if (!test.seekFrame(std::min(testStart, test.frames())) ||
        !reference.seekFrame(std::min(referenceStart, reference.frames()))) {
        *error = "cannot seek in the streams";
        return false;
    }
    // At 44100 Hz a window is 4410 frames. The minimum of 1 keeps a very low rate from giving a
    // window of no frames, which the counter below would never match.
    const int64_t windowFrames = std::max<int64_t>(1, std::llround(reference.format().rate * kWindowSeconds));
    double sumSquares = 0.0;
    double windowSquares = 0.0;
    int64_t windowSamples = 0;
    int64_t maxAbs = 0;
    std::vector<int32_t> a;
    std::vector<int32_t> b;
    for (int64_t done = 0; done < frames;) {
        const int64_t block = std::min(kBlockFrames, frames - done);
        a.clear();
        b.clear();
        // frames was worked out from both streams' own lengths, so a block that comes back short
        // is an error, not an early end.
        if (test.read(block, &a) != block || reference.read(block, &b) != block) {
            *error = "read error";
            return false;
        }
        for (int64_t f = 0; f < block; ++f) {
            for (int c = 0; c < channels; ++c) {
                const size_t i = static_cast<size_t>(f * channels + c);
                // Widened before subtracting, because the difference of two 32-bit samples can
                // reach 2^32 - 1 and would overflow an int32_t.
                const int64_t d = static_cast<int64_t>(a[i]) - static_cast<int64_t>(b[i]);
                if (d != 0) {
                    ++result->samplesDiffering;
                    maxAbs = std::max(maxAbs, d < 0 ? -d : d);
                    const double x = static_cast<double>(d) / kInt32Scale;
                    sumSquares += x * x;
                    windowSquares += x * x;
                }
            }
            windowSamples += channels;
            // Windows need not line up with blocks (4410 frames against 4096), so their sums carry
            // over from one block to the next and are reset only here.
            if (windowSamples == windowFrames * channels) {
                result->windowRms.push_back(std::sqrt(windowSquares / static_cast<double>(windowSamples)));
                windowSquares = 0.0;
                windowSamples = 0;
            }
        }
        done += block;
    }
    // The last window may be partial; it is divided by its own sample count, so a short one is not
    // understated.
    if (windowSamples > 0) {
        result->windowRms.push_back(std::sqrt(windowSquares / static_cast<double>(windowSamples)));
    }
    result->samplesCompared = frames * channels;
    result->maxAbsDiff = static_cast<double>(maxAbs) / kInt32Scale;
    result->rmsDiff =
        result->samplesCompared > 0 ? std::sqrt(sumSquares / static_cast<double>(result->samplesCompared)) : 0.0;
    // An RMS of 0.001 gives 20 log10(2 / 0.001), about 66.02 dB. A zero RMS would divide by zero,
    // so it is set to infinity, also when nothing was compared.
    result->psnrDb = result->rmsDiff > 0.0 ? 20.0 * std::log10(kFullScale / result->rmsDiff) : INFINITY;
    // Tested from strictest to loosest, so the first match is the best grade. Full accuracy needs
    // both limits: one peak above kFullAccuracyMax drops a result with a tiny RMS to limited
    // accuracy. Surplus frames do not count here; judge looks at tailFrames.
    if (result->samplesCompared == 0) {
        result->verdict = Verdict::Differs;  // nothing to compare, empty against empty included
    } else if (result->samplesDiffering == 0) {
        result->verdict = Verdict::BitExact;
    } else if (result->rmsDiff < kFullAccuracyRms && result->maxAbsDiff <= kFullAccuracyMax) {
        result->verdict = Verdict::FullAccuracy;
    } else if (result->rmsDiff < kLimitedAccuracyRms) {
        result->verdict = Verdict::LimitedAccuracy;
    } else {
        result->verdict = Verdict::Differs;
    }
    return true;
}

// Returns false and leaves criterion untouched when the text is not understood. minPsnrDb is
// written only for the psnr form.
bool Criterion::parse(const std::string& text, Criterion* criterion)
{
    if (text == "bit-exact") {
        criterion->kind = BitExact;
    } else if (text == "full" || text == "full-accuracy") {
        criterion->kind = Full;
    } else if (text == "limited" || text == "limited-accuracy") {
        criterion->kind = Limited;
    } else if (text.rfind("psnr:", 0) == 0) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str() + 5, &end);
        // Refuses a missing number, anything after it and values that are not finite: "psnr:96" is
        // taken, "psnr:" and "psnr:96dB" are not.
        if (end == text.c_str() + 5 || *end != '\0' || !std::isfinite(value)) {
            return false;
        }
        criterion->kind = Psnr;
        criterion->minPsnrDb = value;
    } else {
        return false;
    }
    return true;
}

// Gives text that parse takes back, in the long form of the names. %g keeps six significant
// digits, so a longer threshold comes back rounded.
std::string Criterion::describe() const
{
    switch (kind) {
    case BitExact: return "bit-exact";
    case Full: return "full-accuracy";
    case Limited: return "limited-accuracy";
    case Psnr: {
        char text[48];
        std::snprintf(text, sizeof text, "psnr:%g", minPsnrDb);
        return text;
    }
    }
    return "limited-accuracy";
}

// Relies on Verdict being declared from best to worst: <= accepts the named grade and those better
// than it. For PSNR the sample count must be checked as well, since psnrDb is infinite when
// nothing was compared and would pass any threshold.
bool Criterion::accepts(const CompareResult& result) const
{
    switch (kind) {
    case BitExact: return result.verdict == Verdict::BitExact;
    case Full: return result.verdict <= Verdict::FullAccuracy;
    case Limited: return result.verdict <= Verdict::LimitedAccuracy;
    case Psnr: return result.samplesCompared > 0 && result.psnrDb >= minPsnrDb;
    }
    return false;
}

// Accuracy and length are checked independently, so one comparison can yield two lines.
std::vector<std::string> judge(const CompareResult& result, const Criterion& criterion, int64_t lengthToleranceFrames)
{
    std::vector<std::string> failures;
    if (!criterion.accepts(result)) {
        char line[160];
        // Comes before the other messages because the figures mean nothing without samples; the
        // PSNR line would report infinity as below the requirement.
        if (result.samplesCompared == 0) {
            std::snprintf(line, sizeof line, "nothing to compare: the two streams share no sample");
        } else if (criterion.kind == Criterion::Psnr) {
            std::snprintf(line, sizeof line, "PSNR %.2f dB is below the required %.2f dB", result.psnrDb,
                          criterion.minPsnrDb);
        } else {
            std::snprintf(line, sizeof line, "%s does not meet the required %s", verdictName(result.verdict),
                          criterion.describe().c_str());
        }
        failures.emplace_back(line);
    }
    // A difference equal to the tolerance still passes. The sign of tailFrames selects the
    // wording.
    if (std::llabs(result.tailFrames) > lengthToleranceFrames) {
        const std::string frames = std::to_string(std::llabs(result.tailFrames));
        failures.push_back((result.tailFrames > 0 ? "the test runs " + frames + " frames longer than the reference"
                                                  : "the test stops " + frames + " frames before the reference ends") +
                           ", beyond the tolerance of " + std::to_string(lengthToleranceFrames));
    }
    return failures;
}
