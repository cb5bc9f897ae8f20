/*
 * Measures short mono clips for sound tests. readClip turns a WAV file into samples, and the
 * measurements then take one of two paths: framePower and the FFT for spectra and harmonics, or
 * the samples themselves for pitch, level and offset. The spectral ratios work on the result of
 * spectrum, while onset and loudestMoment build on envelope with 10 ms windows. Nothing is kept
 * between calls, and silent or too short input mostly gives 0 or none.
 */
#include "tests/audio/ClipAnalysis.h"

#include "platform/audio/WavFile.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace tumbletoe::clipanalysis {

namespace {

using std::numbers::pi;

// In-place radix-2 transform; the size must be a power of two, as the halving and doubling loops
// rely on it.
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Puts the elements in bit-reversed order, with j counting upwards from its top bit. For n =
    // 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping only when i < j keeps a pair from being swapped
    // back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Joins transforms of half the length into ones of length len, with wk stepping through the
    // roots of unity.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * pi / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// Power of one Hann-windowed frame of `length` samples from `start`, zero-padded to `size`.
std::vector<double> framePower(const Clip& clip, std::ptrdiff_t start, std::size_t length, std::size_t size) {
    std::vector<std::complex<double>> a(size, 0.0);
    for (std::size_t i = 0; i < length && i < size; ++i) {
        const std::ptrdiff_t at = start + std::ptrdiff_t(i);
        // Places before or after the clip stay 0, so a frame may hang over either end.
        if (at < 0 || at >= std::ptrdiff_t(clip.samples.size())) continue;
        const double w = 0.5 - 0.5 * std::cos(2 * pi * (double(i) + 0.5) / double(length));
        a[i] = clip.samples[std::size_t(at)] * w;
    }
    fft(a);
    // A real signal's upper bins mirror the lower ones, so 0 to size / 2 hold everything: 2049
    // bins for a size of 4096.
    std::vector<double> p(size / 2 + 1);
    for (std::size_t k = 0; k < p.size(); ++k) p[k] = std::norm(a[k]);
    return p;
}

} // namespace

std::optional<Clip> readClip(const std::filesystem::path& file) {
    auto wav = platform::WavFile::read(file);
    if (!wav || wav->bitsPerSample != 16 || wav->channels != 1) return std::nullopt;
    Clip clip;
    clip.rate = double(wav->sampleRate);
    // Two bytes, low one first, make one signed sample: 0x00 then 0xC0 is -16384, which becomes
    // -0.5.
    clip.samples.resize(wav->samples.size() / 2);
    for (std::size_t i = 0; i < clip.samples.size(); ++i)
        clip.samples[i] = double(std::int16_t(wav->samples[2 * i] | wav->samples[2 * i + 1] << 8)) / 32768.0;
    return clip;
}

Spectrum spectrum(const Clip& clip, double from, double to, std::size_t size) {
    Spectrum s;
    s.binWidth = clip.rate / double(size);
    s.power.assign(size / 2 + 1, 0.0);
    const std::ptrdiff_t first = std::ptrdiff_t(std::max(0.0, from) * clip.rate);
    const std::ptrdiff_t last =
        std::min(std::ptrdiff_t(clip.samples.size()), std::ptrdiff_t(std::min(to, 1e6) * clip.rate));
    const std::size_t span = std::size_t(std::max<std::ptrdiff_t>(0, last - first));
    // A stretch shorter than one window is read as one window of its own length.
    const std::size_t length = std::min(size, span);
    // Under 16 samples the power stays all 0, for which bandShare, centroid and flatness return 0.
    if (length < 16) return s;
    // Only whole frames are read. With 10000 samples and a length of 4096 the frames start at 0,
    // 2048 and 4096, and the last 1808 samples are left out.
    for (std::ptrdiff_t start = first; start + std::ptrdiff_t(length) <= last; start += std::ptrdiff_t(length / 2)) {
        const auto p = framePower(clip, start, length, size);
        for (std::size_t k = 0; k < p.size(); ++k) s.power[k] += p[k];
    }
    return s;
}

double bandShare(const Spectrum& s, double low, double high) {
    double inside = 0, total = 0;
    // Bin 0 is skipped so that a constant offset does not count as sound.
    for (std::size_t k = 1; k < s.power.size(); ++k) {
        const double f = double(k) * s.binWidth;
        total += s.power[k];
        if (f >= low && f < high) inside += s.power[k];
    }
    return total > 0 ? inside / total : 0;
}

double centroid(const Spectrum& s) {
    double weighted = 0, total = 0;
    for (std::size_t k = 1; k < s.power.size(); ++k) {
        weighted += s.power[k] * double(k) * s.binWidth;
        total += s.power[k];
    }
    return total > 0 ? weighted / total : 0;
}

double flatness(const Spectrum& s, double low, double high) {
    double logSum = 0, sum = 0;
    std::size_t count = 0;
    for (std::size_t k = 1; k < s.power.size(); ++k) {
        const double f = double(k) * s.binWidth;
        if (f < low || f >= high) continue;
        // The small addend keeps an empty bin from giving the logarithm of 0. Powers of 1 and 4
        // have a geometric mean of 2 and an arithmetic mean of 2.5, so a flatness of 0.8.
        logSum += std::log(s.power[k] + 1e-30);
        sum += s.power[k];
        ++count;
    }
    if (!count || sum <= 0) return 0;
    return std::exp(logSum / double(count)) / (sum / double(count));
}

std::optional<double> pitchAt(const Clip& clip, double at) {
    const std::size_t window = std::size_t(0.04 * clip.rate);
    // The lags span one period of the highest and lowest pitch: 24 to 800 samples at 48000 Hz.
    const std::size_t maxLag = std::size_t(clip.rate / 60), minLag = std::size_t(clip.rate / 2000);
    const std::ptrdiff_t start = std::ptrdiff_t(at * clip.rate) - std::ptrdiff_t(window / 2);
    auto sample = [&](std::ptrdiff_t i) {
        return i >= 0 && i < std::ptrdiff_t(clip.samples.size()) ? clip.samples[std::size_t(i)] : 0.0;
    };
    // Cumulative mean normalised difference.
    std::vector<double> d(maxLag + 1, 1.0);
    double running = 0;
    for (std::size_t lag = 1; lag <= maxLag; ++lag) {
        double diff = 0;
        for (std::size_t i = 0; i < window; ++i) {
            const double e = sample(start + std::ptrdiff_t(i)) - sample(start + std::ptrdiff_t(i + lag));
            diff += e * e;
        }
        running += diff;
        // Divides the difference at this lag by the mean difference over all lags so far, so the
        // threshold below does not depend on loudness. In silence the running sum is 0 and the
        // value stays 1, which reads as unvoiced.
        d[lag] = running > 0 ? diff * double(lag) / running : 1;
    }
    // Takes the first dip below 0.2, not the deepest, since multiples of the period dip as well
    // and would give a pitch octaves too low. Stopping short of maxLag keeps d[lag + 1] inside the
    // array.
    for (std::size_t lag = minLag; lag < maxLag; ++lag)
        if (d[lag] < 0.2) {
            while (lag + 1 < maxLag && d[lag + 1] < d[lag]) ++lag;
            // Parabolic refinement of the dip.
            const double a = d[lag - 1], b = d[lag], c = d[lag + 1];
            // Moves the lag to the bottom of a parabola through three points. Values 0.3, 0.1, 0.2
            // around lag 100 shift it by 0.17, so 48000 Hz gives 479.2 Hz instead of 480.
            const double shift = (a - 2 * b + c) != 0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0;
            return clip.rate / (double(lag) + shift);
        }
    return std::nullopt;
}

std::vector<double> envelope(const Clip& clip, double hop) {
    const std::size_t n = std::max<std::size_t>(1, std::size_t(hop * clip.rate));
    std::vector<double> out;
    // A last stretch shorter than a window is dropped, and a clip shorter than one window gives an
    // empty envelope.
    for (std::size_t start = 0; start + n <= clip.samples.size(); start += n) {
        double sum = 0;
        for (std::size_t i = start; i < start + n; ++i) sum += clip.samples[i] * clip.samples[i];
        out.push_back(std::sqrt(sum / double(n)));
    }
    return out;
}

double onset(const Clip& clip) {
    const auto env = envelope(clip, 0.01);
    const double loudest = env.empty() ? 0 : *std::max_element(env.begin(), env.end());
    // A tenth of the amplitude is 20 dB down. The result is the start of the window; a silent clip
    // passes at once and gives 0.
    for (std::size_t i = 0; i < env.size(); ++i)
        if (env[i] >= loudest * 0.1) return double(i) * 0.01;
    return 0;
}

double loudestMoment(const Clip& clip) {
    const auto env = envelope(clip, 0.01);
    if (env.empty()) return 0;
    // Half a window is added to reach the centre: index 7 gives 0.075 s. Among equal levels the
    // first wins.
    return (double(std::max_element(env.begin(), env.end()) - env.begin()) + 0.5) * 0.01;
}

int harmonicsWithin(const Clip& clip, double at, double f0, double range) {
    // 60 ms are zero-padded to 16384 points, which at 48000 Hz puts the bins 2.93 Hz apart.
    const std::size_t length = std::size_t(0.06 * clip.rate), size = 16384;
    const auto p = framePower(clip, std::ptrdiff_t(at * clip.rate) - std::ptrdiff_t(length / 2), length, size);
    const double bin = clip.rate / double(size);
    std::vector<double> levels;
    for (int k = 1; k <= 12 && k * f0 < clip.rate / 2 - f0; ++k) {
        double best = 0;
        // The strongest bin within a quarter of f0 on either side stands for the harmonic, so a
        // slightly mistuned one still counts. For f0 = 440 the first search runs from about 330 to
        // 550 Hz.
        const std::size_t lo = std::size_t((k - 0.25) * f0 / bin), hi = std::size_t((k + 0.25) * f0 / bin);
        for (std::size_t b = lo; b <= hi && b < p.size(); ++b) best = std::max(best, p[b]);
        levels.push_back(best);
    }
    if (levels.empty()) return 0;
    const double strongest = *std::max_element(levels.begin(), levels.end());
    int count = 0;
    // The levels are powers, hence 10 times the logarithm: a range of 20 dB admits a hundredth of
    // the strongest.
    for (double l : levels)
        if (strongest > 0 && 10 * std::log10(l / strongest + 1e-30) >= -range) ++count;
    return count;
}

double repetitionRate(const std::vector<double>& env, double hop, double lowest, double highest) {
    if (env.size() < 4) return 0;
    double mean = 0;
    for (double v : env) mean += v;
    mean /= double(env.size());
    // The highest rate sets the shortest lag. With a hop of 0.01 s, 2 to 20 Hz means lags 5 to 50,
    // and a best lag of 10 gives 10 Hz.
    const std::size_t minLag = std::max<std::size_t>(1, std::size_t(1 / (highest * hop)));
    const std::size_t maxLag = std::min(env.size() - 2, std::size_t(std::ceil(1 / (lowest * hop))));
    double best = -1e300;
    std::size_t bestLag = 0;
    for (std::size_t lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0;
        // The mean is removed so that a steady level does not score at every lag. Dividing by the
        // number of pairs keeps long lags, which have fewer, comparable with short ones.
        for (std::size_t i = 0; i + lag < env.size(); ++i) sum += (env[i] - mean) * (env[i + lag] - mean);
        sum /= double(env.size() - lag);
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag ? 1 / (double(bestLag) * hop) : 0;
}

double dcOffset(const Clip& clip) {
    double sum = 0;
    for (double v : clip.samples) sum += v;
    return clip.samples.empty() ? 0 : sum / double(clip.samples.size());
}

} // namespace tumbletoe::clipanalysis
