#include "app/behaviour/CompanionSound.h"
#include "tests/audio/ClipAnalysis.h"
#include "tools/soundgen/Loudness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

// The generated clips measured as an audio engineer would: one loudness for all (the quiet ones a
// fixed step under it), peaks under the ceiling, and voices, purrs and barks whose spectra,
// pitch and rhythm are those of the animals rather than of test tones.
namespace tumbletoe {

namespace {

using namespace clipanalysis;

const std::filesystem::path audioFolder = std::filesystem::path(TUMBLETOE_RESOURCE_DIR) / "Audio";

Clip load(const std::string& name) {
    auto clip = readClip(audioFolder / name);
    if (!clip) ADD_FAILURE() << name << " is not a 16-bit mono WAV file";
    return clip ? *clip : Clip{};
}

// The start of the first voiced stretch after the clip's onset.
std::optional<double> startingPitch(const Clip& clip) {
    const double from = onset(clip);
    for (double t = from + 0.02; t < from + 0.1; t += 0.005)
        if (auto f = pitchAt(clip, t)) return f;
    return std::nullopt;
}

TEST(SoundVoices, EveryClipSitsAtOneLoudnessWithItsPeaksUnderTheCeiling) {
    // Sleep and paws are meant to be heard under the rest.
    const std::set<std::string> quiet = {"baby-doze.wav", "dog-sleep.wav", "soft-paws.wav"};
    std::set<std::string> files;
    for (const auto& cue : CompanionSoundCatalog::cues())
        for (const auto& clip : cue.clips) files.insert(clip.filename);
    ASSERT_EQ(files.size(), 40u);
    double loudest = -200, softest = 0;
    std::string loudestName, softestName;
    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const Clip clip = load(name);
        const auto reading = soundgen::measureLoudness(clip.samples, clip.rate);
        EXPECT_NEAR(reading.integrated, quiet.contains(name) ? -21 : -18, 1.5);
        EXPECT_LE(reading.truePeak, -1.0);
        if (quiet.contains(name)) continue;
        if (reading.integrated > loudest) loudest = reading.integrated, loudestName = name;
        if (reading.integrated < softest) softest = reading.integrated, softestName = name;
    }
    EXPECT_LE(loudest - softest, 3.0) << loudestName << " at " << loudest << " LUFS, " << softestName << " at "
                                      << softest << " LUFS";
}

// Speakers of a laptop play next to nothing under 150 Hz: a purr is heard as noise opened and shut
// 25 to 28 times a second, not as its rumble.
TEST(SoundVoices, PurrsAreNoiseGatedAtThePurrRateAboveWhatSpeakersDrop) {
    for (const char* name : {"purr.wav", "cat-purr-2.wav"}) {
        SCOPED_TRACE(name);
        const Clip clip = load(name);
        const Spectrum s = spectrum(clip);
        EXPECT_LT(bandShare(s, 0, 150), 0.3);
        EXPECT_GT(bandShare(s, 100, 2000), 0.8);
        EXPECT_GT(centroid(s), 300);
        EXPECT_LT(centroid(s), 600);
        const double gate = repetitionRate(envelope(clip, 0.002), 0.002, 15, 60);
        EXPECT_GE(gate, 24.5);
        EXPECT_LE(gate, 28.5);
        EXPECT_LT(std::abs(dcOffset(clip)), 0.001);
    }
}

// A bark opens on a burst of breath noise and a voice that starts high and falls.
TEST(SoundVoices, BarksStartHighAndFallBehindABurstOfNoise) {
    for (const char* name : {"woof.wav", "dog-woof-2.wav"}) {
        SCOPED_TRACE(name);
        const Clip clip = load(name);
        const auto start = startingPitch(clip);
        ASSERT_TRUE(start);
        EXPECT_GE(*start, 350);
        EXPECT_LE(*start, 500);
        const Spectrum s = spectrum(clip);
        EXPECT_GE(bandShare(s, 2000, 1e9), 0.1);
        EXPECT_LE(bandShare(s, 2000, 1e9), 0.2);
        const double from = onset(clip);
        EXPECT_GE(flatness(spectrum(clip, from, from + 0.05, 1024), 100, 8000), 0.1);
    }
}

TEST(SoundVoices, MeowsReachUpToTheirFormants) {
    for (const char* name : {"meow.wav", "cat-meow-2.wav"}) {
        SCOPED_TRACE(name);
        const Spectrum s = spectrum(load(name));
        EXPECT_GE(bandShare(s, 2000, 1e9), 0.1);
        EXPECT_LE(bandShare(s, 2000, 1e9), 0.2);
        EXPECT_GE(centroid(s), 1500);
        EXPECT_LE(centroid(s), 2000);
    }
}

// Asleep, a baby or a dog breathes 20 to 30 times a minute, 2 to 3 s a breath: longer than these
// clips. Each holds the breath out, the rest after it and the start of the next breath in, so the
// out-breath and the rest must take most of such a cycle, leaving 0.6 to 1.4 s for the breath in
// that the clip's end cuts short.
TEST(SoundVoices, SleepBreathsRestBeforeTheNextBreathIn) {
    for (const char* name : {"baby-doze.wav", "dog-sleep.wav"}) {
        SCOPED_TRACE(name);
        const Clip clip = load(name);
        const double hop = 0.02;
        const auto level = envelope(clip, hop);
        ASSERT_FALSE(level.empty());
        const double heard = *std::max_element(level.begin(), level.end()) * 0.03;
        // Where the sound rises over -30 dB of its loudest and falls under it again.
        std::vector<std::pair<double, double>> sounds;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const bool on = level[i] > heard, wasOn = i > 0 && level[i - 1] > heard;
            if (on && !wasOn) sounds.push_back({double(i) * hop, clip.duration()});
            if (!on && wasOn) sounds.back().second = double(i) * hop;
        }
        ASSERT_EQ(sounds.size(), 2u);
        const double outAndRest = sounds[1].first - sounds[0].first;
        EXPECT_GE(outAndRest, 1.4);
        EXPECT_LE(outAndRest, 2.0);
        EXPECT_GE(sounds[1].first - sounds[0].second, 0.4) << "of rest";
        EXPECT_GE(sounds[1].second, clip.duration() - 0.1) << "the breath in goes on to the end";
    }
}

// A voice, unlike a sine, carries several strong harmonics at its loudest.
TEST(SoundVoices, VoicesCarrySeveralStrongHarmonics) {
    for (const char* name : {"meow.wav", "cat-meow-2.wav", "baby-coo.wav", "baby-cry.wav", "baby-cry-loop.wav"}) {
        SCOPED_TRACE(name);
        const Clip clip = load(name);
        const double at = loudestMoment(clip);
        const auto f0 = pitchAt(clip, at);
        ASSERT_TRUE(f0);
        EXPECT_GE(harmonicsWithin(clip, at, *f0, 20), 4) << "at " << at << " s, " << *f0 << " Hz";
    }
}

} // namespace

} // namespace tumbletoe
