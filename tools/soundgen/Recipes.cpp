#include "tools/soundgen/Recipes.h"

#include <algorithm>

namespace soundgen {

namespace {

constexpr double peak = 0.7;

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
    normalize(s, peak);
    return s;
}

// A baby's voiced syllable.
Signal babyVoice(double length, Curve pitch, Curve f1, Curve f2, double attack, double release, std::uint64_t seed,
                 double vibrato = 0.02, double breath = 0.04) {
    VoiceSpec v;
    v.length = length;
    v.pitch = std::move(pitch);
    v.formants = {std::move(f1), std::move(f2), constant(3200)};
    v.amplitude = [=](double t) { return envelope(t, attack, release, length); };
    v.vibratoRate = 6;
    v.vibratoDepth = vibrato;
    v.breath = breath;
    v.seed = seed;
    return voice(v);
}

// A cat's or dog's voice.
Signal animalVoice(double length, Curve pitch, std::vector<Curve> formants, Curve amplitude, std::uint64_t seed,
                   double breath = 0.06, double brightness = 1) {
    VoiceSpec v;
    v.length = length;
    v.pitch = std::move(pitch);
    v.formants = std::move(formants);
    v.amplitude = std::move(amplitude);
    v.breath = breath;
    v.brightness = brightness;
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

Signal babyCry() {
    Signal s;
    for (int sob = 0; sob < 2; ++sob) {
        const double len = 0.55;
        mix(s,
            babyVoice(len, path({{0, 420}, {0.15, 520}, {0.4, 470}, {len, 360}}),
                      path({{0, 700}, {0.1, 1000}, {len, 800}}), constant(1500), 0.04, 0.15, 10 + sob, 0.04, 0.08),
            sob * 0.62);
    }
    return finish(s);
}

Signal babyGiggle() {
    Signal s;
    for (int i = 0; i < 5; ++i) {
        const double f = 480 + 40 * ((i * 7) % 3);
        mix(s,
            babyVoice(0.09, path({{0, f}, {0.09, f * 1.15}}), constant(500), constant(2100), 0.01, 0.04, 20 + i, 0.0,
                      0.12),
            i * 0.14);
    }
    return finish(s);
}

Signal babyRattle() {
    Signal s;
    for (int shake = 0; shake < 6; ++shake) mix(s, crackles(0.08, 14, 4200, 3, 30 + shake), shake * 0.11);
    return finish(s);
}

Signal babyCoo() {
    return finish(babyVoice(0.9, path({{0, 340}, {0.35, 430}, {0.9, 380}}), path({{0, 320}, {0.9, 400}}), constant(800),
                            0.12, 0.3, 40, 0.015, 0.02));
}

Signal babyCrawl() {
    Signal s;
    for (int i = 0; i < 4; ++i) mix(s, thump(0.18, 160 - 15 * (i % 2), 90, 28, 50 + i), i * 0.24, i % 2 ? 0.7 : 1.0);
    return finish(s);
}

Signal babySoother() {
    Signal s;
    for (int i = 0; i < 3; ++i) {
        mix(s, filteredNoise(0.06, constant(1200), 2, hold(0.06, 0.005, 0.04), 60 + i), i * 0.25);
        mix(s, animalVoice(0.18, constant(210), {constant(300)}, hold(0.18, 0.03, 0.1), 63 + i, 0.01), i * 0.25 + 0.05,
            0.5);
    }
    return finish(s);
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

Signal babyDoze() {
    Signal s;
    for (int breath = 0; breath < 2; ++breath) {
        mix(s, filteredNoise(0.6, constant(700), 0.8, hold(0.6, 0.25, 0.3), 90 + breath), breath * 1.0, 0.6);
        mix(s, filteredNoise(0.35, constant(450), 0.8, hold(0.35, 0.1, 0.2), 95 + breath), breath * 1.0 + 0.62, 0.8);
    }
    return finish(s);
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
                        4),
            0.12 + b * 0.2, 0.35);
    return finish(s);
}

Signal babyCryLoop() {
    // Two sobs of 1 s each; a third, identical to the first, supplies the overlap that is
    // blended into the start.
    const double overlap = 0.15;
    Signal s;
    for (int sob = 0; sob < 3; ++sob) {
        const double len = 1.0;
        mix(s,
            babyVoice(len, path({{0, 430}, {0.2, 540}, {0.7, 480}, {len, 420}}),
                      path({{0, 800}, {0.2, 1050}, {len, 850}}), constant(1550), 0.08, 0.25, 160 + sob % 2, 0.05, 0.1),
            sob * 1.0);
    }
    s.resize(samples(2.0 + overlap));
    normalize(s, peak);
    return loopable(s, overlap);
}

// --- cat ---

Signal meowShape(double length, double low, double high, double end, std::uint64_t seed) {
    return animalVoice(
        length, path({{0, low}, {length * 0.35, high}, {length, end}}),
        {path({{0, 450}, {length * 0.4, 950}, {length, 500}}), path({{0, 1900}, {length * 0.4, 1500}, {length, 900}})},
        hold(length, 0.05, length * 0.35), seed);
}

Signal meow() { return finish(meowShape(0.8, 580, 760, 500, 200)); }
Signal catMeow2() { return finish(meowShape(0.6, 700, 880, 640, 210)); }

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

Signal purrShape(double length, double rate, double hum, std::uint64_t seed) {
    // A low pulse train: each pulse is a rough burst of low noise and hum; the level swells and
    // falls with the breath.
    Signal s(samples(length), 0.0);
    Noise noise(seed);
    Biquad low = Biquad::lowPass(320);
    Biquad body = Biquad::bandPass(hum, 2);
    double phase = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / sampleRate;
        phase += 2 * pi * rate / sampleRate;
        const double pulse = std::pow(0.5 + 0.5 * std::cos(phase), 6);
        const double breath = 0.55 + 0.45 * std::sin(2 * pi * t / 0.9 - pi / 2) * -1;
        const double raw = low.process(noise.next()) * 2 + std::sin(phase * 4) * 0.3;
        s[i] = body.process(raw) * pulse * breath * envelope(t, 0.1, 0.2, length) * 4;
    }
    return finish(s);
}

Signal purr() { return purrShape(1.8, 25, 110, 250); }
Signal catPurr2() { return purrShape(1.6, 28, 135, 260); }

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
    Signal s = animalVoice(
        length, path({{0, from}, {length * 0.25, from * 1.1}, {length, to}}),
        {path({{0, 600}, {length * 0.2, 800}, {length, 500}}), constant(1400)},
        [=](double t) {
            // A quick attack, a held voiced body for the first third, then a fast fall.
            const double body = length * 0.3;
            return smooth(t / 0.008) * (t < body ? 1.0 : std::exp(-(t - body) * 9 / length));
        },
        seed, 0.12, 0.9);
    mix(s,
        filteredNoise(
            0.04, constant(1800), 1, [](double t) { return std::exp(-t * 60); }, seed + 1),
        0, 0.15);
    return s;
}

Signal woof() { return finish(bark(0.35, 260, 170, 300)); }

Signal dogWoof2() {
    Signal s = bark(0.22, 220, 150, 310);
    mix(s, bark(0.26, 210, 140, 312), 0.26);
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
    Signal s;
    for (int i = 0; i < 2; ++i) {
        mix(s,
            animalVoice(0.6, constant(62 + 6 * i), {constant(180), constant(420)}, hold(0.6, 0.2, 0.25), 370 + i, 0.3,
                        0.6),
            i * 1.0);
        mix(s, filteredNoise(0.3, constant(600), 0.8, hold(0.3, 0.05, 0.2), 375 + i), i * 1.0 + 0.65, 0.3);
    }
    return finish(s);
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
    return finish(animalVoice(0.5, path({{0, 1700}, {0.15, 2400}, {0.5, 1600}}), {constant(2200), constant(4400)},
                              hold(0.5, 0.02, 0.15), 400, 0.01, 2.5));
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
        mix(s, animalVoice(0.06, path({{0, 380}, {0.06, 950}}), {}, hold(0.06, 0.004, 0.04), 500 + i, 0, 4), i * 0.24,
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
        {"baby-doze.wav", babyDoze},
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
        {"dog-sleep.wav", dogSleep},
        {"fur-shake.wav", furShake},
        {"scratch-rustle.wav", scratchRustle},
        {"toy-squeak.wav", toySqueak},
        {"crunch.wav", crunch},
        {"crunch-2.wav", crunch2},
        {"water-lap.wav", waterLap},
        {"soft-paws.wav", softPaws},
        {"santa-jingle.wav", santaJingle},
    };
    return table;
}

} // namespace soundgen
