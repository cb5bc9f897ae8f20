/*
 * Synthesises clips as vectors of doubles at one fixed sample rate, levels them and packs them as
 * WAV bytes. The generators share one pattern: seeded noise or accumulated sines, shaped sample by
 * sample by filters and by curves of time in seconds. Filters carry their history from sample to
 * sample, so each run builds its own and feeds it in order. Finished signals can be layered with
 * mix, joined end to start with loopable and scaled with level; wav comes last, since it clips and
 * rounds to 16 bits.
 */
#include "tools/soundgen/Synth.h"

#include "tools/soundgen/Loudness.h"

#include <algorithm>

namespace soundgen {

double Noise::next() { return uniform() * 2 - 1; }

// The shifts alone could never leave a zero state, so the constructor's + 1 keeps seed 0 working.
// Dropping the low 11 bits leaves 53, as many as a double holds exactly, so the result can be 0
// but never reaches 1.
double Noise::uniform() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return double((state * 0x2545F4914F6CDD1Dull) >> 11) / double(1ull << 53);
}

// Writes only coefficients, divided through by a0, and leaves the delayed samples alone. The clamp
// stops at 9922.5 Hz, short of half the sample rate, where sin(w) and with it alpha would fall to
// zero.
void Biquad::design(double frequency, double q) {
    frequency = std::clamp(frequency, 20.0, sampleRate * 0.45);
    const double w = 2 * pi * frequency / sampleRate;
    const double alpha = std::sin(w) / (2 * q);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    switch (kind) {
    case Kind::band:
        b0 = alpha / a0;
        b1 = 0;
        b2 = -alpha / a0;
        break;
    case Kind::low:
        b0 = (1 - c) / 2 / a0;
        b1 = (1 - c) / a0;
        b2 = b0;
        break;
    case Kind::high:
        b0 = (1 + c) / 2 / a0;
        b1 = -(1 + c) / a0;
        b2 = b0;
        break;
    }
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
}

Biquad Biquad::bandPass(double frequency, double q) {
    Biquad f;
    f.kind = Kind::band;
    f.design(frequency, q);
    return f;
}

Biquad Biquad::lowPass(double frequency, double q) {
    Biquad f;
    f.kind = Kind::low;
    f.design(frequency, q);
    return f;
}

Biquad Biquad::highPass(double frequency, double q) {
    Biquad f;
    f.kind = Kind::high;
    f.design(frequency, q);
    return f;
}

// Keeps the kind and the history, so a filter can be moved in mid-signal without restarting from
// silence.
void Biquad::retune(double frequency, double q) { design(frequency, q); }

double Biquad::process(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

// Rounds to the nearest sample: 0.012 s is 264.6, so 265. Seconds must not be negative, as the
// result is unsigned.
std::size_t samples(double seconds) { return std::size_t(std::lround(seconds * sampleRate)); }

double smooth(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// Where attack and release overlap, the lower of the two wins. With attack 0.2, release 0.5 and
// length 1, t = 0.1 and t = 0.75 both give 0.5. A zero attack starts at full level.
double envelope(double t, double attack, double release, double length) {
    if (t < 0 || t > length) return 0;
    double level = 1;
    if (attack > 0 && t < attack) level = smooth(t / attack);
    if (release > 0 && t > length - release) level = std::min(level, smooth((length - t) / release));
    return level;
}

// Needs at least one point, sorted by time; before the first and after the last the end values
// hold. Two points at the same time make a step: the earlier value applies at that instant, the
// later one just after it.
Curve path(std::vector<std::pair<double, double>> points) {
    return [points = std::move(points)](double t) {
        if (t <= points.front().first) return points.front().second;
        for (std::size_t i = 1; i < points.size(); ++i)
            if (t <= points[i].first) {
                const auto [t0, v0] = points[i - 1];
                const auto [t1, v1] = points[i];
                const double u = t1 > t0 ? (t - t0) / (t1 - t0) : 1;
                return v0 + (v1 - v0) * u;
            }
        return points.back().second;
    };
}

Signal voice(const VoiceSpec& spec) {
    const std::size_t n = samples(spec.length);
    Signal out(n, 0.0);
    Noise noise(spec.seed);
    // A generator of its own, so the number of cycles drawn for does not shift the breath noise.
    Noise wander(spec.seed * 31 + 7);
    // Dividing by the bandwidth keeps a formant equally wide in Hz wherever it moves: 800 Hz over
    // 200 gives a q of 4.
    auto q = [&](double frequency) { return std::max(0.5, frequency / spec.bandwidth); };
    std::vector<Biquad> filters;
    for (const Curve& formant : spec.formants) filters.push_back(Biquad::bandPass(formant(0), q(formant(0))));
    // The fallback works per formant, so a list that is too short is filled up as well.
    auto formantLevel = [&](std::size_t j) {
        return j < spec.formantLevels.size() ? spec.formantLevels[j] : 1.0 / double(j + 1);
    };
    // Harmonic k's amplitude for a fall of `tilt` dB an octave.
    const double exponent = -spec.tilt / (20 * std::log10(2.0));
    double phase = 0;
    // Each glottal cycle draws its own period and level offsets; they glide to them over the
    // cycle so the source stays free of steps.
    double periodTarget = 0, levelTarget = 0, periodOffset = 0, levelOffset = 0;
    double hiss = 0;
    const double hissPole = 1 - std::exp(-2 * pi * 4000.0 / sampleRate);
    const double top = sampleRate * 0.4;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / sampleRate;
        double f = spec.pitch(t);
        if (spec.vibratoDepth > 0) f *= 1 + spec.vibratoDepth * std::sin(2 * pi * spec.vibratoRate * t);
        // A cycle lasts sampleRate / f samples, so this step closes about 98 % of the gap within
        // one. The cap at 1 prevents overshoot at very high pitches.
        const double glide = std::min(1.0, 4 * f / sampleRate);
        periodOffset += (periodTarget - periodOffset) * glide;
        levelOffset += (levelTarget - levelOffset) * glide;
        f *= 1 + periodOffset;
        // Summing the phase lets the pitch bend without a jump in the wave. Taking off a whole
        // turn below leaves every harmonic unchanged, because k is an integer.
        phase += 2 * pi * f / sampleRate;
        if (phase >= 2 * pi) {
            phase -= 2 * pi;
            periodTarget = spec.jitter * wander.next();
            levelTarget = spec.shimmer * wander.next();
        }
        // Harmonics up to 0.4 of the sample rate; the last 5 % of that band fades them out, so
        // one that the pitch carries across the top comes and goes smoothly instead of switching.
        double source = 0;
        // Below 147 Hz the count of 60 is the limit, so 100 Hz stops at 6000 Hz; at 441 Hz the
        // band's top leaves 19 harmonics.
        for (int k = 1; k * f < top && k <= 60; ++k)
            source += std::sin(k * phase) / std::pow(double(k), exponent) * smooth((top - k * f) / (top * 0.05));
        // Breath noise softened above about 4 kHz, as air through the glottis is.
        hiss += (noise.next() - hiss) * hissPole;
        source = source * 0.5 * (1 + levelOffset) + spec.breath * hiss * 5;
        // Every 32 samples, about 1.5 ms, is often enough for gliding formants and spares the
        // trigonometry on the rest.
        if (i % 32 == 0)
            for (std::size_t j = 0; j < filters.size(); ++j) {
                const double centre = spec.formants[j](t);
                filters[j].retune(centre, q(centre));
            }
        // Without formants the source passes at full level, since `dry` only balances it against
        // them.
        double shaped = filters.empty() ? source : spec.dry * source;
        for (std::size_t j = 0; j < filters.size(); ++j) shaped += filters[j].process(source) * formantLevel(j);
        out[i] = shaped * spec.amplitude(t);
    }
    return out;
}

// Here q itself is fixed, so the band widens as its centre rises: at q 2 it is 500 Hz wide at 1000
// Hz and 1000 Hz wide at 2000 Hz.
Signal filteredNoise(double length, const Curve& centre, double q, const Curve& amplitude, std::uint64_t seed) {
    const std::size_t n = samples(length);
    Signal out(n, 0.0);
    Noise noise(seed);
    Biquad filter = Biquad::bandPass(centre(0), q);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / sampleRate;
        if (i % 32 == 0) filter.retune(centre(t), q);
        out[i] = filter.process(noise.next()) * amplitude(t);
    }
    return out;
}

// Later partials start weaker and die sooner: the third begins at 1/3 and decays 2.2 times as
// fast. `strike` must be above zero, or the first sample divides zero by zero; partials must stay
// under half the sample rate, or they fold back as other pitches.
Signal ring(double length, const std::vector<double>& partials, double decay, double strike) {
    const std::size_t n = samples(length);
    Signal out(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / sampleRate;
        double v = 0;
        for (std::size_t k = 0; k < partials.size(); ++k)
            v += std::sin(2 * pi * partials[k] * t) * std::exp(-t * decay * (1 + 0.6 * k)) / double(k + 1);
        out[i] = v * smooth(t / strike);
    }
    return out;
}

Signal thump(double length, double from, double to, double decay, std::uint64_t seed) {
    const std::size_t n = samples(length);
    Signal out(n, 0.0);
    Noise noise(seed);
    Biquad soften = Biquad::lowPass(900);
    Biquad contact = Biquad::bandPass(2000, 1.2);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / sampleRate;
        const double u = std::min(t / length, 1.0);
        // Accumulated because sin(2πft) with a falling f would sweep twice as far as asked.
        phase += 2 * pi * (from + (to - from) * u) / sampleRate;
        const double body = std::sin(phase) * std::exp(-t * decay);
        const double white = noise.next();
        const double click = soften.process(white) * std::exp(-t * decay * 6);
        // The tap rings a little longer and softer than a strike would, so its peak stays low for
        // what it adds.
        const double tap = contact.process(white) * std::exp(-t / 0.012);
        out[i] = (body + click * 0.8 + tap * 1.0) * smooth(t / 0.003);
    }
    return out;
}

// Lengthens `into` when needed and never shortens it. `add` must be a different signal, as its
// size is read while `into` may have grown.
void mix(Signal& into, const Signal& add, double at, double gain) {
    const std::size_t offset = samples(at);
    if (into.size() < offset + add.size()) into.resize(offset + add.size(), 0.0);
    for (std::size_t i = 0; i < add.size(); ++i) into[offset + i] += add[i] * gain;
}

double level(Signal& signal, double loudness, double ceiling) {
    // A little under the ceiling, for the rounding to 16 bits and the interpolation between the
    // points the limiter reads.
    const double limit = std::pow(10.0, (ceiling - 0.2) / 20);
    // What the limiter has taken off each sample over all passes.
    std::vector<double> limited(signal.size(), 1.0);
    // Only the spread counts, since a cut shared by all samples is just a change of volume: gains
    // from 0.5 to 1 give 6 dB.
    auto reduction = [&] {
        if (limited.empty()) return 0.0;
        const auto [least, most] = std::minmax_element(limited.begin(), limited.end());
        return 20 * std::log10(*most / *least);
    };
    // Limiting costs loudness, so each pass measures again, scales and limits what sticks out. The
    // reach stays at 265 samples through pass 5, then halves to 132, 66, 33 and 16 until the floor
    // of 11 holds.
    for (int pass = 0; pass < 16; ++pass) {
        // The limiter starts slow (12 ms each side of a peak); a clip it cannot bring to its
        // loudness that way, a train of short clicks, gets a quicker one on later passes, down to
        // half a millisecond.
        const std::size_t reach = std::max<std::size_t>(samples(0.0005), samples(0.012) >> std::max(0, pass - 5));
        // It lets go again over five times that.
        const double release = 1 - std::exp(-1 / (5.0 * double(reach)));
        const double now = integratedLoudness(signal, sampleRate);
        // Treated as silence: scaling it to the target would take an enormous gain.
        if (now <= -150) return reduction();
        const double gain = std::pow(10.0, (loudness - now) / 20);
        for (double& v : signal) v *= gain;
        const std::vector<double> magnitude = oversampledMagnitude(signal);
        if (*std::max_element(magnitude.begin(), magnitude.end()) <= limit) {
            // `now` was measured before this pass's gain, so a clip that was off target goes round
            // once more to confirm where it landed.
            if (std::abs(loudness - now) < 0.02) return reduction();
            continue;
        }
        // The gain each sample needs, the least of it within `reach` either side, averaged over
        // the same span (so every sample still gets no more than it needs), then let back up
        // slowly after each peak.
        const std::size_t n = signal.size();
        std::vector<double> need(n), held(n), gainCurve(n);
        // With a ceiling of -1 the limit is about 0.871, so a peak of 1.742 needs a gain of 0.5.
        // The tiny floor avoids dividing by zero in silence.
        for (std::size_t i = 0; i < n; ++i) need[i] = std::min(1.0, limit / std::max(magnitude[i], 1e-12));
        for (std::size_t i = 0; i < n; ++i) {
            double least = 1;
            for (std::size_t j = i >= reach ? i - reach : 0; j <= std::min(n - 1, i + reach); ++j)
                least = std::min(least, need[j]);
            held[i] = least;
        }
        double sum = 0;
        std::size_t count = 0, lo = 0, hi = 0;
        double previous = 1;
        // A running sum whose two ends only move forward. The mean spans half of `reach` each way,
        // so each held value in it already took this sample's need into account and the mean
        // cannot exceed that need. At the clip's ends the window shrinks and `count` with it.
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t from = i >= reach / 2 ? i - reach / 2 : 0, to = std::min(n, i + reach / 2 + 1);
            while (hi < to) sum += held[hi++], ++count;
            while (lo < from) sum -= held[lo++], --count;
            const double averaged = sum / double(count);
            // Drops follow the average at once; only the recovery towards 1 is slowed.
            previous = std::min(averaged, previous + (1 - previous) * release);
            gainCurve[i] = previous;
        }
        for (std::size_t i = 0; i < n; ++i) {
            signal[i] *= gainCurve[i];
            limited[i] *= gainCurve[i];
        }
    }
    return reduction();
}

// The signal must be at least twice as long as the overlap, because the blend is written into what
// remains. The result starts on sample n, the one that followed its last sample n - 1, so the seam
// continues the original wave. A 5 s signal with 0.5 s overlap gives 4.5 s.
Signal loopable(const Signal& signal, double overlap) {
    const std::size_t m = samples(overlap);
    const std::size_t n = signal.size() - m;
    Signal out(signal.begin(), signal.begin() + std::ptrdiff_t(n));
    for (std::size_t i = 0; i < m; ++i) {
        const double w = smooth(double(i) / double(m));
        out[i] = signal[i] * w + signal[n + i] * (1 - w);
    }
    return out;
}

std::vector<std::uint8_t> wav(const Signal& signal) {
    std::vector<std::uint8_t> bytes;
    // Shifting out the low byte first gives the little-endian order RIFF requires on any host.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](std::uint16_t v) {
        bytes.push_back(std::uint8_t(v));
        bytes.push_back(std::uint8_t(v >> 8));
    };
    auto putTag = [&](const char* tag) {
        for (int i = 0; i < 4; ++i) bytes.push_back(std::uint8_t(tag[i]));
    };
    const std::uint32_t dataBytes = std::uint32_t(signal.size() * 2);
    bytes.reserve(44 + dataBytes);
    putTag("RIFF");
    // The RIFF size leaves out its own tag and size field, hence 36 of the 44 header bytes.
    put32(36 + dataBytes);
    putTag("WAVE");
    putTag("fmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(sampleRate);
    put32(sampleRate * 2);
    put16(2);
    put16(16);
    putTag("data");
    put32(dataBytes);
    for (double v : signal) {
        // Clamped before the conversion, as a value beyond full scale would otherwise wrap to the
        // opposite sign.
        const long s = std::lround(std::clamp(v, -1.0, 1.0) * 32767);
        put16(std::uint16_t(std::int16_t(s)));
    }
    return bytes;
}

} // namespace soundgen
