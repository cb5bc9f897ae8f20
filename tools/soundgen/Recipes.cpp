#include "tools/soundgen/Recipes.h"

#include <algorithm>

namespace soundgen {

namespace {

Curve constant(double value) {
    return [value](double) { return value; };
}

Signal finish(Signal s) {
    // Short fades so no clip starts or ends on a step.
    const std::size_t fade = std::min<std::size_t>(samples(0.004), s.size() / 2);
    for (std::size_t i = 0; i < fade; ++i) {
        const double w = double(i) / double(fade);
        s[i] *= w;
        s[s.size() - 1 - i] *= w;
    }
    return s;
}

// Cuts or pads the clip to exactly `count` samples, or `length` seconds.
Signal fit(Signal s, std::size_t count) {
    s.resize(count, 0.0);
    return s;
}

Signal fit(Signal s, double length) { return fit(std::move(s), samples(length)); }

// Noise between `low` and `high` Hz (a high- and a low-pass of two poles each), shaped by
// `amplitude`.
Signal bandNoise(double length, double low, double high, const Curve& amplitude, std::uint64_t seed) {
    Signal out(samples(length), 0.0);
    Noise noise(seed);
    Biquad hp = Biquad::highPass(low), lp = Biquad::lowPass(high);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = lp.process(hp.process(noise.next())) * amplitude(double(i) / sampleRate);
    return out;
}

// A baby's voiced syllable.
Signal babyVoice(double length, Curve pitch, Curve f1, Curve f2, double attack, double release, std::uint64_t seed,
                 double vibrato = 0.02, double breath = 0.04) {
    VoiceSpec v;
    v.length = length;
    v.pitch = std::move(pitch);
    v.formants = {std::move(f1), std::move(f2), constant(3200)};
    v.formantLevels = {1, 0.7, 0.35};
    v.bandwidth = 300;
    v.amplitude = [=](double t) { return envelope(t, attack, release, length); };
    v.vibratoRate = 6;
    v.vibratoDepth = vibrato;
    v.breath = breath;
    v.seed = seed;
    return voice(v);
}

// A cat's or dog's voice.
Signal animalVoice(double length, Curve pitch, std::vector<Curve> formants, Curve amplitude, std::uint64_t seed,
                   double breath = 0.06, double tilt = -7.5) {
    VoiceSpec v;
    v.length = length;
    v.pitch = std::move(pitch);
    v.formants = std::move(formants);
    v.amplitude = std::move(amplitude);
    v.breath = breath;
    v.tilt = tilt;
    v.seed = seed;
    return voice(v);
}

Curve hold(double length, double attack, double release) {
    return [=](double t) { return envelope(t, attack, release, length); };
}

// Short crackles: many tiny noise grains through a band-pass.
Signal crackles(double length, int grains, double centre, double q, std::uint64_t seed) {
    Signal out(samples(length), 0.0);
    Noise place(seed);
    for (int g = 0; g < grains; ++g) {
        const double at = place.uniform() * (length - 0.02);
        const double size = 0.003 + place.uniform() * 0.01;
        const double level = 0.3 + place.uniform() * 0.7;
        mix(out,
            filteredNoise(
                size, constant(centre * (0.7 + place.uniform() * 0.6)), q,
                [=](double t) { return std::exp(-t / (size * 0.3)); }, seed + 17 + g),
            at, level);
    }
    return out;
}

// --- baby ---

// A sob: the cry's voiced wail; `shape` varies the contour so no two sobs match.
Signal sob(double length, double start, double top, double end, double shape, std::uint64_t seed) {
    return babyVoice(
        length, path({{0, start}, {length * (0.2 + 0.1 * shape), top}, {length * 0.7, top * 0.92}, {length, end}}),
        path({{0, 900}, {length * 0.2, 1150 + 100 * shape}, {length, 950}}),
        path({{0, 2100}, {length * 0.5, 2300 - 150 * shape}, {length, 2000}}), 0.03, length * 0.3, seed, 0.04, 0.06);
}

// The gasp between two sobs.
Signal breathIn(double length, std::uint64_t seed) {
    return filteredNoise(
        length, path({{0, 1600}, {length, 2400}}), 1.4,
        [=](double t) { return 0.35 * smooth(t / (length * 0.6)) * smooth((length - t) / 0.03); }, seed);
}

Signal babyCry() {
    Signal s;
    mix(s, sob(0.55, 420, 530, 360, 0, 10), 0);
    mix(s, breathIn(0.18, 12), 0.52);
    mix(s, sob(0.47, 450, 560, 390, 1, 11), 0.7);
    return finish(fit(s, 1.17));
}

Signal babyGiggle() {
    // Three "ha"s at four and a half a second, each opened by a breath.
    Signal s;
    for (int i = 0; i < 3; ++i) {
        const double at = i * 0.22, f = 500 + 40 * ((i * 7) % 3);
        mix(s,
            filteredNoise(
                0.06, constant(1900), 1.2, [](double t) { return smooth(t / 0.02) * smooth((0.06 - t) / 0.03); },
                25 + i),
            at, 0.5);
        mix(s,
            babyVoice(0.15, path({{0, f}, {0.05, f * 1.15}, {0.15, f * 0.95}}), constant(800), constant(1900), 0.02,
                      0.08, 20 + i, 0.0, 0.1),
            at + 0.035);
    }
    return finish(fit(s, 0.65));
}

Signal babyRattle() {
    Signal s;
    for (int shake = 0; shake < 6; ++shake) mix(s, crackles(0.08, 14, 4200, 3, 30 + shake), shake * 0.11);
    return finish(s);
}

Signal babyCoo() {
    return finish(babyVoice(0.9, path({{0, 340}, {0.35, 430}, {0.9, 380}}), path({{0, 500}, {0.9, 600}}),
                            path({{0, 1550}, {0.9, 1400}}), 0.12, 0.3, 40, 0.015, 0.03));
}

Signal babyCrawl() {
    Signal s;
    for (int i = 0; i < 4; ++i) mix(s, thump(0.18, 160 - 15 * (i % 2), 90, 28, 50 + i), i * 0.24, i % 2 ? 0.7 : 1.0);
    return finish(s);
}

// One suck on the soother, about 35 ms: the lips part with a wet click, the mouth's cavity pops
// and the wet smack holds for a moment before a second, smaller click closes it. Held rather than
// struck, so its peak stays low for its energy and levelling leaves its shape alone.
Signal suck(std::uint64_t seed) {
    Signal s;
    mix(s,
        filteredNoise(
            0.01, constant(2600), 1.5, [](double t) { return smooth(t / 0.001) * std::exp(-t / 0.003); }, seed),
        0, 0.35);
    Signal pop(samples(0.036), 0.0);
    double phase = 0;
    for (std::size_t i = 0; i < pop.size(); ++i) {
        const double t = double(i) / sampleRate;
        phase += 2 * pi * (1400 - 600 * std::min(t / 0.025, 1.0)) / sampleRate;
        pop[i] = std::sin(phase) * envelope(t, 0.003, 0.016, 0.036);
    }
    mix(s, pop, 0.003, 0.45);
    mix(s,
        filteredNoise(
            0.034, constant(1900), 1.2, [](double t) { return envelope(t, 0.004, 0.014, 0.034); }, seed + 1),
        0.002, 0.4);
    mix(s,
        filteredNoise(
            0.008, constant(3200), 2, [](double t) { return smooth(t / 0.001) * std::exp(-t / 0.002); }, seed + 2),
        0.026, 0.25);
    return s;
}

Signal babySoother() {
    Signal s;
    for (int i = 0; i < 3; ++i) mix(s, suck(60 + 4 * i), 0.02 + i * 0.25 + 0.01 * (i % 2), i == 1 ? 0.9 : 1.0);
    return finish(fit(s, 0.73));
}

Signal babyPoof() {
    return finish(filteredNoise(
        0.8, path({{0, 250}, {0.3, 450}, {0.8, 200}}), 1.2,
        [](double t) { return smooth(t / 0.12) * std::exp(-std::max(t - 0.12, 0.0) * 5); }, 70));
}

Signal babyLand() {
    Signal s = thump(0.25, 110, 55, 16, 80);
    mix(s, babyVoice(0.2, path({{0, 460}, {0.2, 380}}), constant(650), constant(1100), 0.02, 0.1, 81), 0.22, 0.6);
    return finish(s);
}

// A sleeping breath at about 25 a minute is longer than the clip: it holds the breath out, the
// rest after it and the start of the next breath in, which the clip's end lets fade. The cycle is
// `out` + `rest` + `in` seconds.
Signal sleepingBreath(Signal breathOut, double rest, Signal breathIn, std::size_t length) {
    Signal s;
    const double at = 0.03;
    mix(s, breathOut, at);
    mix(s, breathIn, at + double(breathOut.size()) / sampleRate + rest);
    s = fit(s, length);
    const std::size_t fade = samples(0.25);
    for (std::size_t i = 0; i < fade; ++i) s[length - 1 - i] *= smooth(double(i) / double(fade));
    return finish(s);
}

Signal babyDoze() {
    // Out over 1.0 s, 0.55 s of rest, in over 0.8 s: 2.35 s a breath, 25 a minute. 43,438 samples,
    // a little under 1.97 s, as the doze has always been.
    Signal out = filteredNoise(1.0, path({{0, 700}, {1.0, 450}}), 0.8, hold(1.0, 0.1, 0.6), 95);
    for (double& v : out) v *= 0.8;
    Signal in = filteredNoise(0.8, path({{0, 800}, {0.8, 1000}}), 0.8, hold(0.8, 0.35, 0.25), 90);
    for (double& v : in) v *= 0.45;
    return sleepingBreath(std::move(out), 0.55, std::move(in), 43438);
}

Signal babyStretch() {
    return finish(babyVoice(1.0, path({{0, 400}, {0.4, 360}, {1.0, 290}}),
                            path({{0, 280}, {0.35, 300}, {0.6, 850}, {1.0, 800}}),
                            path({{0, 900}, {0.5, 1200}, {1.0, 1250}}), 0.1, 0.35, 100, 0.02, 0.06));
}

Signal babySpoon() {
    Signal s;
    mix(s, ring(0.3, {2100, 3740, 5310, 6820}, 14, 0.001), 0);
    mix(s, ring(0.25, {2230, 3980, 5600}, 16, 0.001), 0.28, 0.7);
    return finish(s);
}

Signal babySip() {
    return finish(filteredNoise(0.6, path({{0, 600}, {0.45, 1900}, {0.6, 1400}}), 6, hold(0.6, 0.05, 0.15), 120));
}

Signal babyDiaper() {
    Signal s = crackles(0.8, 60, 5000, 1.5, 130);
    mix(s, filteredNoise(0.3, constant(2600), 1, hold(0.3, 0.02, 0.2), 135), 0.45, 0.5);
    return finish(s);
}

Signal babyBath() {
    Signal s;
    for (int i = 0; i < 3; ++i)
        mix(s,
            filteredNoise(
                0.25, constant(1400 + 400 * i), 1.5, [](double t) { return std::exp(-t * 14) * smooth(t / 0.005); },
                140 + i),
            i * 0.33);
    for (int b = 0; b < 5; ++b)
        mix(s,
            animalVoice(0.05, path({{0, 500 + 90 * b}, {0.05, 1100 + 90 * b}}), {}, hold(0.05, 0.005, 0.03), 150 + b, 0,
                        -24),
            0.12 + b * 0.2, 0.35);
    return finish(s);
}

Signal babyCryLoop() {
    // Two different sobs, each followed by a gasp; a copy of the first sob's start after the
    // second gasp supplies the overlap that is blended into the start.
    const double overlap = 0.15;
    auto first = [] { return sob(0.75, 430, 545, 420, 0, 160); };
    Signal s;
    mix(s, first(), 0);
    mix(s, breathIn(0.24, 163), 0.74);
    mix(s, sob(0.72, 470, 580, 400, 1, 161), 1.0);
    mix(s, breathIn(0.27, 164), 1.73);
    mix(s, first(), 2.0);
    return loopable(fit(s, 2.0 + overlap), overlap);
}

// --- cat ---

Signal meowShape(double length, double low, double high, double end, double mouth, std::uint64_t seed) {
    // "mi-a-ow": the mouth opens (the first formant rises, the second falls) and closes again.
    VoiceSpec v;
    v.length = length;
    v.pitch = path({{0, low}, {length * 0.35, high}, {length, end}});
    v.formants = {path({{0, 900 * mouth}, {length * 0.4, 1300 * mouth}, {length, 800 * mouth}}),
                  path({{0, 1900 * mouth}, {length * 0.4, 1750 * mouth}, {length, 1500 * mouth}}),
                  constant(3000 * mouth)};
    v.formantLevels = {1, 1.8, 0.45};
    v.amplitude = hold(length, 0.05, length * 0.35);
    v.breath = 0.04;
    v.tilt = -6;
    v.bandwidth = 250;
    v.vibratoRate = 5;
    v.vibratoDepth = 0.01;
    v.seed = seed;
    return voice(v);
}

Signal meow() { return finish(meowShape(0.8, 580, 760, 500, 1.03, 200)); }
Signal catMeow2() { return finish(meowShape(0.6, 700, 880, 640, 1.06, 210)); }

Signal chirp() {
    return finish(animalVoice(0.25, path({{0, 520}, {0.2, 1100}, {0.25, 1000}}), {constant(1200), constant(2600)},
                              hold(0.25, 0.01, 0.08), 220));
}

Signal catChirp2() {
    Signal s;
    mix(s,
        animalVoice(0.14, path({{0, 600}, {0.14, 950}}), {constant(1100), constant(2400)}, hold(0.14, 0.01, 0.05), 230),
        0);
    mix(s,
        animalVoice(0.16, path({{0, 700}, {0.16, 1150}}), {constant(1300), constant(2700)}, hold(0.16, 0.01, 0.06),
                    231),
        0.19);
    return finish(s);
}

Signal catTrill() {
    return finish(animalVoice(
        0.6, path({{0, 540}, {0.5, 720}, {0.6, 680}}), {constant(800), constant(1900)},
        [](double t) { return envelope(t, 0.04, 0.15, 0.6) * (0.55 + 0.45 * std::sin(2 * pi * 26 * t)); }, 240));
}

Signal purrShape(double length, double rate, double breathPeriod, std::uint64_t seed) {
    // Broadband noise (about 100 Hz to 2 kHz, strongest around 400 Hz) opened and shut by the
    // larynx `rate` times a second; the breath goes out loud and comes back in softer and a little
    // slower, one cycle every `breathPeriod` seconds.
    Signal s(samples(length), 0.0);
    Noise noise(seed);
    Biquad hp1 = Biquad::highPass(110), hp2 = Biquad::highPass(110), lp1 = Biquad::lowPass(1600),
           lp2 = Biquad::lowPass(1600);
    Biquad chest = Biquad::bandPass(300, 1.5);
    double phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / sampleRate;
        // The breath's place in its cycle: out over the first 55 %, in over the rest, with a
        // short quiet turn between them.
        const double u = std::fmod(t / breathPeriod + 0.05, 1.0);
        const bool out = u < 0.55;
        const double part = out ? u / 0.55 : (u - 0.55) / 0.45;
        const double swell = std::pow(std::sin(pi * part), 0.6) * (out ? 1.0 : 0.6);
        phase += 2 * pi * rate * (out ? 1.0 : 0.96) / sampleRate;
        const double pulse = std::pow(0.5 + 0.5 * std::cos(phase), 3);
        const double white = noise.next();
        const double band = lp2.process(lp1.process(hp2.process(hp1.process(white))));
        s[i] = (band + 2.5 * chest.process(band)) * (0.15 + 0.85 * pulse) * swell * envelope(t, 0.08, 0.2, length);
    }
    return finish(s);
}

Signal purr() { return purrShape(1.8, 26.5, 2.4, 250); }
Signal catPurr2() { return purrShape(1.6, 27.5, 2.1, 260); }

Signal catYawn() {
    return finish(animalVoice(1.2, path({{0, 520}, {0.3, 560}, {1.2, 290}}),
                              {path({{0, 500}, {0.4, 1000}, {1.2, 700}}), path({{0, 1500}, {1.2, 1100}})},
                              hold(1.2, 0.1, 0.5), 270, 0.2));
}

Signal cardboardRustle() {
    Signal s = crackles(1.0, 90, 3200, 1.2, 280);
    mix(s,
        filteredNoise(
            1.0, constant(1800), 0.8, [](double t) { return 0.25 * envelope(t, 0.1, 0.3, 1.0); }, 285),
        0);
    mix(s, thump(0.2, 120, 70, 20, 286), 0.55, 0.8);
    return finish(s);
}

// --- dog ---

Signal bark(double length, double from, double to, std::uint64_t seed) {
    // The voiced body starts high and falls; the breath bursts through the open mouth first, a
    // band of noise from 500 Hz to 4 kHz for about 65 ms.
    VoiceSpec v;
    v.length = length;
    v.pitch = path({{0, from}, {length * 0.2, from * 0.97}, {length, to}});
    v.formants = {path({{0, 800}, {length * 0.2, 1000}, {length, 650}}), constant(1700), constant(2900)};
    v.formantLevels = {1, 0.8, 0.5};
    v.amplitude = [=](double t) {
        // A quick attack, a held voiced body for the first third, then a fast fall.
        const double body = length * 0.3;
        return smooth(t / 0.04) * (t < body ? 1.0 : std::exp(-(t - body) * 9 / length));
    };
    v.breath = 0.07;
    v.tilt = -6;
    v.bandwidth = 280;
    v.jitter = 0.02;
    v.shimmer = 0.15;
    v.seed = seed;
    Signal s = voice(v);
    mix(s,
        bandNoise(
            0.065, 500, 4000,
            [](double t) { return smooth(t / 0.003) * (t < 0.04 ? 1.0 : std::exp(-(t - 0.04) * 80)); }, seed + 1),
        // A shorter bark has less voice behind the same burst.
        0, 0.6 * std::sqrt(std::min(length / 0.35, 1.0)));
    return s;
}

Signal woof() { return finish(bark(0.35, 430, 300, 300)); }

Signal dogWoof2() {
    Signal s = bark(0.22, 410, 310, 310);
    mix(s, bark(0.26, 390, 290, 312), 0.26);
    return finish(s);
}

Signal pant() {
    Signal s;
    for (int i = 0; i < 5; ++i)
        mix(s, filteredNoise(0.13, constant(i % 2 ? 1500 : 2100), 2, hold(0.13, 0.02, 0.08), 320 + i), i * 0.23,
            i % 2 ? 0.7 : 1);
    return finish(s);
}

Signal dogHuff() {
    return finish(filteredNoise(
        0.5, path({{0, 1200}, {0.5, 500}}), 1, [](double t) { return smooth(t / 0.02) * std::exp(-t * 7); }, 330));
}

Signal sniffs(int count, double spacing, std::uint64_t seed) {
    Signal s;
    for (int i = 0; i < count; ++i)
        mix(s, filteredNoise(0.09, path({{0, 2500}, {0.09, 4800}}), 2.5, hold(0.09, 0.03, 0.03), seed + i),
            i * spacing);
    return finish(s);
}

Signal sniff() { return sniffs(3, 0.18, 340); }
Signal dogSniff2() { return sniffs(5, 0.13, 350); }

Signal dogYawn() {
    return finish(animalVoice(1.3, path({{0, 640}, {0.2, 760}, {1.0, 420}, {1.3, 700}}),
                              {path({{0, 600}, {0.5, 1100}, {1.3, 500}}), constant(1800)}, hold(1.3, 0.08, 0.4), 360,
                              0.15));
}

Signal dogSleep() {
    // A sleeping dog's sigh out over 0.95 s, 0.5 s of rest, and a soft fluttering snore on the way
    // back in over 0.8 s: 2.25 s a breath, 27 a minute.
    Signal out = filteredNoise(0.95, path({{0, 900}, {0.95, 500}}), 0.8, hold(0.95, 0.08, 0.6), 375);
    for (double& v : out) v *= 0.6;
    Signal snore = filteredNoise(
        0.8, constant(650), 0.9,
        [](double t) {
            return envelope(t, 0.3, 0.25, 0.8) * (0.4 + 0.6 * std::pow(0.5 + 0.5 * std::sin(2 * pi * 31 * t), 2));
        },
        370);
    for (double& v : snore) v *= 0.8;
    return sleepingBreath(std::move(out), 0.5, std::move(snore), samples(1.95));
}

Signal furShake() {
    return finish(filteredNoise(
        1.0, constant(2300), 0.7,
        [](double t) {
            const double rate = 8 + 6 * t;
            return envelope(t, 0.05, 0.25, 1.0) * std::pow(0.5 + 0.5 * std::sin(2 * pi * rate * t), 3);
        },
        380));
}

Signal scratchRustle() {
    Signal s = filteredNoise(
        1.0, constant(3500), 1.5,
        [](double t) { return envelope(t, 0.05, 0.2, 1.0) * std::pow(std::abs(std::sin(2 * pi * 3.5 * t)), 4); }, 390);
    mix(s, crackles(1.0, 40, 4500, 2, 395), 0, 0.4);
    return finish(s);
}

Signal toySqueak() {
    // Air squeezed through the toy's reed: a rough, buzzing tone that wavers as the jaw presses.
    VoiceSpec v;
    v.length = 0.5;
    v.pitch = path({{0, 1700}, {0.15, 2400}, {0.5, 1600}});
    v.formants = {constant(2200), constant(4400)};
    v.amplitude = [](double t) { return envelope(t, 0.02, 0.15, 0.5) * (0.6 + 0.4 * std::sin(2 * pi * 18 * t)); };
    v.breath = 0.03;
    v.tilt = -9;
    v.jitter = 0.02;
    v.shimmer = 0.2;
    v.seed = 400;
    return finish(voice(v));
}

// --- shared ---

Signal crunches(std::vector<double> at, std::uint64_t seed) {
    Signal s;
    for (std::size_t i = 0; i < at.size(); ++i) {
        mix(s, crackles(0.12, 30, 2600, 1.5, seed + 10 * i), at[i]);
        mix(s,
            filteredNoise(
                0.1, constant(900), 1, [](double t) { return std::exp(-t * 30); }, seed + 10 * i + 5),
            at[i], 0.5);
    }
    return finish(s);
}

Signal crunch() { return crunches({0, 0.2, 0.42}, 410); }
Signal crunch2() { return crunches({0, 0.15, 0.27, 0.48}, 450); }

Signal waterLap() {
    Signal s;
    for (int i = 0; i < 4; ++i) {
        mix(s, animalVoice(0.06, path({{0, 380}, {0.06, 950}}), {}, hold(0.06, 0.004, 0.04), 500 + i, 0, -24), i * 0.24,
            0.8);
        mix(s,
            filteredNoise(
                0.1, constant(2000), 1.5, [](double t) { return std::exp(-t * 35); }, 510 + i),
            i * 0.24 + 0.02, 0.5);
    }
    return finish(s);
}

Signal softPaws() {
    Signal s;
    for (int i = 0; i < 4; ++i)
        mix(s,
            filteredNoise(
                0.08, constant(380 + 40 * (i % 2)), 1, [](double t) { return smooth(t / 0.004) * std::exp(-t * 45); },
                520 + i),
            i * 0.25, i % 2 ? 0.8 : 1);
    return finish(s);
}

Signal santaJingle() {
    Signal s;
    Noise jitter(600);
    // Sleigh bells shaken about eight times a second.
    for (int shake = 0; shake < 16; ++shake)
        for (int bell = 0; bell < 3; ++bell)
            mix(s, ring(0.18, {4200.0 + 350 * bell, 6100.0 + 420 * bell, 7900.0}, 22, 0.0005),
                shake * 0.12 + jitter.uniform() * 0.02, 0.4);
    // A bright three-note chime above them.
    const double notes[] = {784, 659.3, 784, 1046.5};
    for (int n = 0; n < 4; ++n)
        mix(s, ring(0.6, {notes[n], notes[n] * 2, notes[n] * 3.01}, 5, 0.002), 0.2 + n * 0.35, 0.8);
    s.resize(samples(2.0));
    return finish(s);
}

} // namespace

const std::vector<Recipe>& recipes() {
    static const std::vector<Recipe> table = {
        {"baby-cry.wav", babyCry},
        {"baby-giggle.wav", babyGiggle},
        {"baby-rattle.wav", babyRattle},
        {"baby-coo.wav", babyCoo},
        {"baby-crawl.wav", babyCrawl},
        {"baby-soother.wav", babySoother},
        {"baby-poof.wav", babyPoof},
        {"baby-land.wav", babyLand},
        {"baby-doze.wav", babyDoze, false, quietClipLoudness},
        {"baby-stretch.wav", babyStretch},
        {"baby-spoon.wav", babySpoon},
        {"baby-sip.wav", babySip},
        {"baby-diaper.wav", babyDiaper},
        {"baby-bath.wav", babyBath},
        {"baby-cry-loop.wav", babyCryLoop, true},
        {"meow.wav", meow},
        {"cat-meow-2.wav", catMeow2},
        {"chirp.wav", chirp},
        {"cat-chirp-2.wav", catChirp2},
        {"cat-trill.wav", catTrill},
        {"purr.wav", purr},
        {"cat-purr-2.wav", catPurr2},
        {"cat-yawn.wav", catYawn},
        {"cardboard-rustle.wav", cardboardRustle},
        {"woof.wav", woof},
        {"dog-woof-2.wav", dogWoof2},
        {"pant.wav", pant},
        {"dog-huff.wav", dogHuff},
        {"sniff.wav", sniff},
        {"dog-sniff-2.wav", dogSniff2},
        {"dog-yawn.wav", dogYawn},
        {"dog-sleep.wav", dogSleep, false, quietClipLoudness},
        {"fur-shake.wav", furShake},
        {"scratch-rustle.wav", scratchRustle},
        {"toy-squeak.wav", toySqueak},
        {"crunch.wav", crunch},
        {"crunch-2.wav", crunch2},
        {"water-lap.wav", waterLap},
        {"soft-paws.wav", softPaws, false, quietClipLoudness},
        {"santa-jingle.wav", santaJingle},
    };
    return table;
}

Signal render(const Recipe& recipe) {
    Signal s = recipe.make();
    level(s, recipe.loudness, truePeakCeiling);
    return s;
}

} // namespace soundgen
