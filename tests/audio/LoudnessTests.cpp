#include "tests/audio/ClipAnalysis.h"
#include "tools/soundgen/Loudness.h"
#include "tools/soundgen/Recipes.h"
#include "tools/soundgen/Synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace tumbletoe {

namespace {

using std::numbers::pi;
constexpr double rate = soundgen::sampleRate;

std::vector<double> tone(double frequency, double amplitude, double seconds, double phase = 0) {
    std::vector<double> s(std::size_t(seconds * rate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = amplitude * std::sin(2 * pi * frequency * double(i) / rate + phase);
    return s;
}

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

double dB(double amplitude) { return std::pow(10.0, amplitude / 20); }

std::vector<double> silence(double seconds) { return std::vector<double>(std::size_t(seconds * rate), 0.0); }

// The K-weighting's gain in dB at `frequency`, from the two stages' coefficients as BS.1770 tabulates
// them for 48 kHz: a check that owes nothing to how the meter designs its filters for its own rate.
double kWeightingGain(double frequency) {
    const std::complex<double> z = std::polar(1.0, -2 * pi * frequency / 48000);
    auto stage = [&](double b0, double b1, double b2, double a1, double a2) {
        return (b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z);
    };
    const auto shelf =
        stage(1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585);
    const auto highPass = stage(1, -2, 1, -1.99004745483398, 0.99007225036621);
    return 20 * std::log10(std::abs(shelf * highPass));
}

// Readings a broadcast meter gives: a 1 kHz tone 20 dB under full scale reads -23 LUFS in one
// channel; silence and a much quieter stretch are gated out instead of pulling the figure down.
TEST(Loudness, ReadsTheReferenceToneAndGatesOutSilenceAndQuietStretches) {
    const auto reference = tone(1000, dB(-20), 10);
    struct Case {
        const char* what;
        std::vector<double> signal;
        double lufs;
    } cases[] = {
        {"the tone", reference, -23.0},
        {"the tone 6 dB down", tone(1000, dB(-26), 10), -29.0},
        {"the tone with as much silence after it", joined(reference, std::vector<double>(reference.size(), 0.0)),
         -23.0},
        // Ungated the 40 dB quieter half would bring the mean to -26.
        {"the tone and as long a tone 20 dB under it", joined(reference, tone(1000, dB(-40), 10)), -23.0},
        {"a clip shorter than one block", tone(1000, dB(-20), 0.25), -23.0},
        // A sine's mean square is half its peak's; -0.691 is the standard's offset.
        {"a 100 Hz tone, which the weighting turns down", tone(100, dB(-20), 10),
         -20 - 3.0103 - 0.691 + kWeightingGain(100)},
        // A 200 ms burst in 2 s of silence, starting on a 100 ms step, lies in five 400 ms blocks
        // at 1/4, 1/2, 1/2, 1/2 and 1/4 of its power: 0.4 of it, -3.98 dB. Started 50 ms later it
        // spreads over six at 1/8, 3/8, 1/2, 1/2, 3/8, 1/8: a third, -4.77 dB. Another block
        // length or step gives neither.
        {"a 200 ms burst on a block step", joined(joined(silence(1), tone(1000, dB(-20), 0.2)), silence(0.8)),
         -23.0 + 10 * std::log10(0.4)},
        {"the burst 50 ms later", joined(joined(silence(1.05), tone(1000, dB(-20), 0.2)), silence(0.75)),
         -23.0 + 10 * std::log10(1.0 / 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(soundgen::integratedLoudness(c.signal, rate), c.lufs, 0.1);
    }
    // The weighting's reference: 1 kHz passes with +0.69 dB, 100 Hz about 1.8 dB under that.
    EXPECT_NEAR(kWeightingGain(1000), 0.691, 0.01);
    EXPECT_NEAR(kWeightingGain(100) - kWeightingGain(1000), -1.8, 0.1);
    EXPECT_EQ(soundgen::integratedLoudness(std::vector<double>(22050, 0.0), rate), -200);
}

// A quarter-rate tone sampled 45 degrees off its crests never shows its peak in a sample: the
// samples say -3 dB, the upsampled signal full scale. (Faded in and out: a tone switched on at
// once overshoots between its first samples.)
TEST(Loudness, TruePeakFindsTheCrestBetweenSamples) {
    auto s = tone(rate / 4, 1.0, 0.5, pi / 4);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] *= soundgen::envelope(double(i) / rate, 0.05, 0.05, double(s.size() - 1) / rate);
    double samplePeak = 0;
    for (double v : s) samplePeak = std::max(samplePeak, std::abs(v));
    EXPECT_NEAR(20 * std::log10(samplePeak), -3.01, 0.01);
    EXPECT_NEAR(soundgen::truePeak(s), 0.0, 0.3);
    EXPECT_NEAR(soundgen::truePeak(tone(440, dB(-6), 0.5)), -6.0, 0.05);
}

// Levelling brings a steady tone, sparse clicks and bursts of noise alike to the target, and keeps
// the peaks of the ones whose crest is too high for it under the ceiling.
TEST(Loudness, LevelReachesTheTargetAndKeepsTruePeaksUnderTheCeiling) {
    std::vector<double> clicks(std::size_t(0.8 * rate), 0.0);
    for (int k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < std::size_t(0.03 * rate); ++i) {
            const double t = double(i) / rate;
            clicks[std::size_t((0.05 + 0.25 * k) * rate) + i] = std::sin(2 * pi * 1500 * t) * std::exp(-t / 0.01);
        }
    soundgen::Noise noise(5);
    std::vector<double> bursts(std::size_t(1.0 * rate));
    for (std::size_t i = 0; i < bursts.size(); ++i)
        bursts[i] = noise.next() * (std::fmod(double(i) / rate, 0.25) < 0.06 ? 1.0 : 0.0);
    struct Case {
        const char* what;
        std::vector<double> signal;
    } cases[] = {
        {"a quiet tone", tone(700, 0.01, 1)},
        {"a loud tone", tone(700, 0.99, 1)},
        {"sparse clicks", clicks},
        {"bursts of noise", bursts},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        soundgen::level(c.signal, -18, -1);
        const auto reading = soundgen::measureLoudness(c.signal, rate);
        EXPECT_NEAR(reading.integrated, -18, 0.5);
        EXPECT_LE(reading.truePeak, -1.0);
    }
}

// The clicks' crest is far over what the ceiling allows at -18 LUFS, so the limiter works on every
// one. It turns the gain down and up again over milliseconds, so a click keeps its waveform: a
// clipper, which flattens only the samples over the line, would change the gain by several dB
// from one sample to the next around every crest.
TEST(Loudness, LimiterChangesTheGainSmoothlyAcrossAClick) {
    std::vector<double> clicks(std::size_t(0.8 * rate), 0.0);
    for (int k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < std::size_t(0.03 * rate); ++i) {
            const double t = double(i) / rate;
            clicks[std::size_t((0.05 + 0.25 * k) * rate) + i] = std::sin(2 * pi * 1500 * t) * std::exp(-t / 0.01);
        }
    auto levelled = clicks;
    const double reduction = soundgen::level(levelled, -18, -1);
    EXPECT_GT(reduction, 3.0) << "the case no longer makes the limiter work";
    double largestStep = 0, previous = 0;
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        if (std::abs(clicks[i]) < 1e-3) {
            previous = 0;
            continue;
        }
        const double gain = 20 * std::log10(levelled[i] / clicks[i]);
        if (previous != 0) largestStep = std::max(largestStep, std::abs(gain - previous));
        previous = gain;
    }
    EXPECT_LT(largestStep, 0.2) << "dB from one sample to the next";
}

// The generator's clips are made to need at most a light touch of the limiter at their loudness:
// a clip whose peaks it had to pull down by more than about 3 dB would lose the transients that
// make it sound like what it is.
TEST(Loudness, LevellingTouchesEveryGeneratedClipLightly) {
    for (const auto& recipe : soundgen::recipes()) {
        SCOPED_TRACE(recipe.filename);
        soundgen::Signal s = recipe.make();
        EXPECT_LE(soundgen::level(s, recipe.loudness, soundgen::truePeakCeiling), 3.0);
    }
}

// A voice's pitch glides up so that its sixth harmonic crosses the top of the source's band (0.4
// of the sample rate): the harmonic fades out as it nears the top instead of switching off between
// two samples.
TEST(SoundKit, AHarmonicCrossingTheTopOfTheBandFadesOut) {
    const double top = 0.4 * rate;
    soundgen::VoiceSpec v;
    v.length = 1;
    v.pitch = soundgen::path({{0, top / 6 * 0.92}, {1, top / 6 * 1.02}});
    v.amplitude = [](double) { return 0.5; };
    v.breath = 0;
    v.jitter = 0;
    v.shimmer = 0;
    const clipanalysis::Clip clip{soundgen::voice(v), rate};
    // The fifth harmonic stays under 7.5 kHz; everything above 7.9 kHz is the sixth.
    auto sixth = [&](double at) {
        const auto s = clipanalysis::spectrum(clip, at, at + 1024 / rate, 1024);
        double sum = 0;
        for (std::size_t k = std::size_t(7900 / s.binWidth); k < s.power.size(); ++k) sum += s.power[k];
        return sum;
    };
    const double before = sixth(0.05);
    ASSERT_GT(before, 0);
    double previous = before, largestStep = 0;
    for (double at = 0.06; at < 0.9; at += 0.01) {
        const double now = sixth(at);
        largestStep = std::max(largestStep, std::abs(now - previous) / before);
        previous = now;
    }
    EXPECT_LT(previous / before, 1e-3) << "the harmonic is gone once it is past the top";
    EXPECT_LT(largestStep, 0.1) << "of its level, from one 10 ms step to the next";
}

// The measurements the clip tests rely on, on signals whose answers are known.
TEST(ClipAnalysis, MeasuresKnownSignals) {
    using namespace clipanalysis;
    auto clipOf = [](std::vector<double> s) { return Clip{std::move(s), rate}; };
    // A band-limited sawtooth at 440 Hz: harmonics at 1/k, so the tenth is 20 dB under the first.
    std::vector<double> saw(std::size_t(0.5 * rate), 0.0);
    for (std::size_t i = 0; i < saw.size(); ++i)
        for (int k = 1; k <= 20; ++k) saw[i] += std::sin(2 * pi * 440 * k * double(i) / rate) / k * 0.3;
    const Clip sawtooth = clipOf(saw);
    ASSERT_TRUE(pitchAt(sawtooth, 0.25));
    EXPECT_NEAR(*pitchAt(sawtooth, 0.25), 440, 2);
    EXPECT_EQ(harmonicsWithin(sawtooth, 0.25, 440, 20.5), 10);
    EXPECT_EQ(harmonicsWithin(clipOf(tone(440, 0.5, 0.5)), 0.25, 440, 20), 1);
    EXPECT_FALSE(pitchAt(clipOf(std::vector<double>(saw.size(), 0.0)), 0.25));

    const Clip high = clipOf(tone(3000, 0.5, 0.5));
    EXPECT_GT(bandShare(spectrum(high), 2000, 1e9), 0.99);
    EXPECT_NEAR(centroid(spectrum(high)), 3000, 30);
    EXPECT_LT(flatness(spectrum(high), 100, 8000), 0.01);

    // White noise switched on and off 26 times a second.
    soundgen::Noise noise(9);
    std::vector<double> gated(std::size_t(1.0 * rate));
    for (std::size_t i = 0; i < gated.size(); ++i)
        gated[i] = noise.next() * (0.5 + 0.5 * std::cos(2 * pi * 26 * double(i) / rate));
    const Clip purring = clipOf(gated);
    EXPECT_GT(flatness(spectrum(purring), 100, 8000), 0.4);
    EXPECT_NEAR(repetitionRate(envelope(purring, 0.002), 0.002, 15, 60), 26, 1);
    EXPECT_NEAR(bandShare(spectrum(purring), 0, 150), 150.0 / (rate / 2), 0.01);
}

} // namespace

} // namespace tumbletoe
