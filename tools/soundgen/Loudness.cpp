/*
 * Filters a mono signal through two cascaded second-order sections, averages its power over
 * overlapping blocks and gates those averages twice to get one loudness figure. The peak path is
 * separate: it works on the unfiltered signal, interpolates between samples with a table shared by
 * all calls, and takes the largest magnitude. Both paths report -200 when there is nothing to
 * measure, so callers get a finite number instead of minus infinity.
 */
#include "tools/soundgen/Loudness.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace soundgen {

namespace {

// Second-order recursive filter with its coefficients already divided by a0. It remembers the last
// two inputs and outputs, so samples must arrive in order and each signal needs a fresh instance.
struct Stage {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double process(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two stages from their analogue prototypes, so that 22.05 kHz gets the same curve as the
// tabulated 48 kHz coefficients.
Stage headShelf(double rate) {
    const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
    // The tangent prewarps the corner so that the bilinear transform puts it at f0 for this rate;
    // f0 must lie below rate / 2.
    const double k = std::tan(std::numbers::pi * f0 / rate);
    const double vh = std::pow(10.0, gain / 20), vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0, 2 * (k * k - 1) / a0,
            (1 - k / q + k * k) / a0};
}

Stage highPass(double rate) {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(std::numbers::pi * f0 / rate);
    const double a0 = 1 + k / q + k * k;
    // The numerator sums to zero, so a constant offset adds nothing to the loudness once the
    // filter settles.
    return {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
}

double lufs(double meanSquare) { return meanSquare > 0 ? -0.691 + 10 * std::log10(meanSquare) : -200; }

constexpr int phases = 4;
constexpr int tapsPerPhase = 16;

// Windowed-sinc interpolator: row p holds the weights of the samples i - 7 .. i + 8 for the point
// p / 4 of a sample after i.
const std::vector<std::vector<double>>& interpolator() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const auto rows = [] {
        std::vector<std::vector<double>> r(phases, std::vector<double>(tapsPerPhase));
        for (int p = 0; p < phases; ++p) {
            double sum = 0;
            for (int j = 0; j < tapsPerPhase; ++j) {
                // Distance from the wanted point to sample i + j - 7: for p = 2, j = 7 gives 0.5
                // and j = 8 gives -0.5.
                const double x = double(p) / phases - double(j - tapsPerPhase / 2 + 1);
                const double sinc = x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
                const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * x / (tapsPerPhase / 2));
                r[p][j] = sinc * window;
                sum += r[p][j];
            }
            // Each phase passes a constant unchanged.
            for (double& v : r[p]) v /= sum;
        }
        return r;
    }();
    return rows;
}

} // namespace

std::vector<double> kWeighted(const std::vector<double>& signal, double rate) {
    Stage shelf = headShelf(rate), high = highPass(rate);
    std::vector<double> out(signal.size());
    for (std::size_t i = 0; i < signal.size(); ++i) out[i] = high.process(shelf.process(signal[i]));
    return out;
}

double integratedLoudness(const std::vector<double>& signal, double rate) {
    if (signal.empty()) return -200;
    const std::vector<double> k = kWeighted(signal, rate);
    // At 48 kHz a block is 19200 samples and a step 4800, so one second yields 7 blocks. A tail
    // too short to complete another block is left out.
    const std::size_t block = std::min(k.size(), std::size_t(std::lround(0.4 * rate)));
    const std::size_t step = std::max<std::size_t>(1, std::size_t(std::lround(0.1 * rate)));
    std::vector<double> powers;
    for (std::size_t start = 0; start + block <= k.size(); start += step) {
        double sum = 0;
        for (std::size_t i = start; i < start + block; ++i) sum += k[i] * k[i];
        powers.push_back(sum / double(block));
    }
    // Averages power, not decibels, over the blocks above the gate; if none pass, the 0 becomes
    // -200 in lufs().
    auto gatedMean = [&](double gate) {
        double sum = 0;
        std::size_t count = 0;
        for (double p : powers)
            if (lufs(p) > gate) {
                sum += p;
                ++count;
            }
        return count ? sum / double(count) : 0.0;
    };
    const double relativeGate = lufs(gatedMean(-70)) - 10;
    // A first mean of -20 gives a gate of -30, but one of -65 would give -75, so the absolute gate
    // still has to hold.
    return lufs(gatedMean(std::max(-70.0, relativeGate)));
}

std::vector<double> oversampledMagnitude(const std::vector<double>& signal) {
    const auto& rows = interpolator();
    const std::ptrdiff_t n = std::ptrdiff_t(signal.size());
    std::vector<double> out(signal.size(), 0.0);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        double largest = std::abs(signal[std::size_t(i)]);
        // Phase 0 falls on the sample itself, which is already in `largest`.
        for (int p = 1; p < phases; ++p) {
            double v = 0;
            for (int j = 0; j < tapsPerPhase; ++j) {
                // Signed, because it runs from i - 7 to i + 8; neighbours beyond either end count
                // as zero.
                const std::ptrdiff_t at = i + j - tapsPerPhase / 2 + 1;
                if (at >= 0 && at < n) v += rows[std::size_t(p)][std::size_t(j)] * signal[std::size_t(at)];
            }
            largest = std::max(largest, std::abs(v));
        }
        out[std::size_t(i)] = largest;
    }
    return out;
}

double truePeak(const std::vector<double>& signal) {
    double largest = 0;
    for (double v : oversampledMagnitude(signal)) largest = std::max(largest, v);
    // A magnitude of 1.0 reads 0 dB and 0.5 about -6.02.
    return largest > 0 ? 20 * std::log10(largest) : -200;
}

LoudnessReading measureLoudness(const std::vector<double>& signal, double rate) {
    return {integratedLoudness(signal, rate), truePeak(signal)};
}

} // namespace soundgen
