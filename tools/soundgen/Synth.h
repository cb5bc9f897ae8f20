#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

// A small, deterministic synthesis kit for the companion's sound clips. Mono, floating point,
// one fixed sample rate; nothing here reads a clock or the system random generator.
namespace soundgen {

constexpr int sampleRate = 22050;
using std::numbers::pi;

using Signal = std::vector<double>;
using Curve = std::function<double(double)>;

// xorshift64*: the same seed always gives the same noise.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double next();    // uniform in -1..1
    double uniform(); // uniform in 0..1

private:
    std::uint64_t state;
};

// RBJ biquad; the band-pass has 0 dB gain at its centre.
class Biquad {
public:
    static Biquad bandPass(double frequency, double q);
    static Biquad lowPass(double frequency, double q = 0.7071);
    static Biquad highPass(double frequency, double q = 0.7071);
    void retune(double frequency, double q);
    double process(double x);

private:
    enum class Kind { band, low, high } kind = Kind::band;
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void design(double frequency, double q);
};

std::size_t samples(double seconds);
double smooth(double t); // t²(3 − 2t) on 0..1
// Rises over `attack`, holds, falls over `release` to zero at `length`.
double envelope(double t, double attack, double release, double length);
// Linear interpolation through (time, value) points.
Curve path(std::vector<std::pair<double, double>> points);

// A voice as a throat makes it: a band-limited glottal source (harmonics falling by `tilt` dB an
// octave) following `pitch`, its period and level wavering from cycle to cycle (jitter and
// shimmer), heard both as it is (`dry`) and through formant band-passes of `bandwidth` Hz that
// follow `formants`, with `breath` of noise mixed in.
struct VoiceSpec {
    double length = 1;
    Curve pitch;
    std::vector<Curve> formants;
    std::vector<double> formantLevels; // per formant; 1, 1/2, 1/3 ... when empty
    Curve amplitude;
    double breath = 0.05;
    double vibratoRate = 0;
    double vibratoDepth = 0; // fraction of the pitch
    double tilt = -7.5;      // dB per octave of the source's harmonics
    double bandwidth = 200;  // Hz, of every formant
    double dry = 0.3;        // the unfiltered source beside the formants
    double jitter = 0.008;   // cycle-to-cycle pitch wander, fraction of the period
    double shimmer = 0.08;   // cycle-to-cycle level wander, fraction of the level
    std::uint64_t seed = 1;
};
Signal voice(const VoiceSpec& spec);

// Noise through a band-pass whose centre follows `centre`, shaped by `amplitude`.
Signal filteredNoise(double length, const Curve& centre, double q, const Curve& amplitude, std::uint64_t seed);
// Decaying inharmonic partials (bells, spoons).
Signal ring(double length, const std::vector<double>& partials, double decay, double strike);
// A low thump: a falling sine with a noisy attack and the 1-3 kHz click of the contact that
// small speakers still play.
Signal thump(double length, double from, double to, double decay, std::uint64_t seed);

void mix(Signal& into, const Signal& add, double at, double gain = 1);
// Scales the clip to `loudness` LUFS (integrated, K-weighted); where that would take its true peak
// over `ceiling` dBTP, a look-ahead limiter lowers the gain smoothly around the peaks. Gives the
// most the limiter took off any sample, in dB (0 when the clip needed no limiting).
double level(Signal& signal, double loudness, double ceiling);
// Makes the clip loop seamlessly: the last `overlap` seconds of `signal` are blended into its
// start and then dropped.
Signal loopable(const Signal& signal, double overlap);

// 16-bit mono PCM WAV bytes.
std::vector<std::uint8_t> wav(const Signal& signal);

} // namespace soundgen
