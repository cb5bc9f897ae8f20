/*
 * Drives a CompanionAudio through a fake sound loader and checks what starts, how loud it is and
 * what is refused. The fixture holds the clock, the random number and the settings, so a test sets
 * the scene by assigning to them and then calls play, setBabyDistress, apply or stop. Results are
 * read from two sides: the loader shows which sounds were made, loaded and started, while
 * soundPolicy and hasVoice show what the audio object remembers. Advancing the clock does not end
 * a fake sound, so a test that needs a free channel calls finish first.
 */
#include "app/behaviour/CompanionAudio.h"

#include "app/core/CompanionSettings.h"
#include "framework/foundation/VantryDiagnostics.h"
#include "platform/audio/testing/FakeSoundOutput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tumbletoe {

namespace {

using Channel = CompanionSoundCue::Channel;

class CompanionAudioTest : public testing::Test {
protected:
    CompanionAudioTest() {
        settings.speciesID = "cat";
        settings.audioEnabled = true;
        settings.volume = 1;
        // The diagnostics log is shared by the whole process, so it is emptied before each test.
        // MissingFileLoggedOnce counts its lines exactly and would otherwise see those of earlier
        // tests.
        VantryDiagnostics::shared().clear();
    }

    // The path lookup answers for any name, so whether a sound exists is decided by the fake
    // loader alone. The clock and random callbacks capture the fixture and read its fields when
    // called, which is why a test can change now or random after audio has been built.
    CompanionAudio::Services services() {
        return {loader,
                [](std::string_view directory, std::string_view filename) {
                    return std::optional<std::filesystem::path>(std::filesystem::path("/resources") / directory /
                                                                filename);
                },
                [this] { return now; }, [this] { return random; }};
    }

    std::shared_ptr<platform::FakeSoundLoader> loader = std::make_shared<platform::FakeSoundLoader>();
    double now = 1000;
    std::int64_t random = 0;
    CompanionSettings settings;
    // Must stay below loader: members are built in declaration order, and services() copies the
    // loader pointer while audio is being built.
    CompanionAudio audio{services()};
};

TEST_F(CompanionAudioTest, SilentWhenMutedAtZeroOrPaused) {
    struct Case {
        bool enabled;
        double volume;
        bool paused;
    };
    // Each row has one reason for silence, with the other values left audible. NaN needs its own
    // row because every ordered comparison with it is false, so a plain "volume <= 0" test would
    // let it through.
    const Case cases[] = {{false, 1, false}, {true, 0, false}, {true, std::nan(""), false}, {true, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << ", volume " << c.volume << ", paused "
                                        << c.paused);
        settings.audioEnabled = c.enabled;
        settings.volume = c.volume;
        audio.play("cat-meow", std::nullopt, settings, c.paused);
    }
    // Zero loads shows that the refusal comes before any file is touched, and the empty cueStarts
    // that a silent request uses up no cool-down.
    EXPECT_EQ(loader->loads, 0);
    EXPECT_TRUE(audio.soundPolicy().cueStarts.empty());
}

TEST_F(CompanionAudioTest, PlaysSpeciesCueAtVolumeTimesGain) {
    settings.speciesID = "dog";
    settings.volume = 0.5;
    random = 1;
    audio.play("pet-eat", std::nullopt, settings, false);
    auto crunch = loader->latest("crunch-2.wav");
    ASSERT_TRUE(crunch);
    EXPECT_EQ(crunch->file, std::filesystem::path("/resources/Audio/crunch-2.wav"));
    EXPECT_TRUE(crunch->playing);
    EXPECT_FALSE(crunch->looping);
    EXPECT_EQ(crunch->rewinds, 1);
    // The setting of 0.5 times the clip's gain of 0.7 gives 0.35.
    EXPECT_FLOAT_EQ(crunch->volume, 0.35f);
    EXPECT_EQ(audio.soundPolicy().cueStarts.at("pet-eat"), 1000);

    // The explicit species wins over the settings' one.
    audio.play("pet-eat", std::string("human"), settings, false);
    EXPECT_EQ(loader->made.size(), 1u);
}

TEST_F(CompanionAudioTest, ChannelBusyThenGapAndCooldown) {
    audio.play("cat-meow", std::nullopt, settings, false);
    auto meow = loader->playing();
    ASSERT_TRUE(meow);
    // Still sounding: refused even after the channel gap.
    now += 20;
    audio.play("cat-purr", std::nullopt, settings, false);
    EXPECT_EQ(loader->made.size(), 1u);
    // Another channel is not blocked.
    audio.play("santa-entrance", std::nullopt, settings, false);
    ASSERT_TRUE(loader->latest("santa-jingle.wav"));
    EXPECT_TRUE(loader->latest("santa-jingle.wav")->playing);

    meow->finish();
    // The clock still reads 1020, so the meow that began at 1000 is past the channel gap and
    // finishing it was all the purr needed.
    audio.play("cat-purr", std::nullopt, settings, false);
    EXPECT_TRUE(loader->latest("purr.wav") && loader->latest("purr.wav")->playing);
    loader->latest("purr.wav")->finish();
    // The purr began at 1020. At 1031 only 11 s of the 12 s pet gap have passed and the yawn is
    // refused; at 1032 the gap is exactly used up and it plays.
    now += 11;
    audio.play("cat-yawn", std::nullopt, settings, false);
    EXPECT_FALSE(loader->latest("cat-yawn.wav"));
    now += 1;
    audio.play("cat-yawn", std::nullopt, settings, false);
    ASSERT_TRUE(loader->latest("cat-yawn.wav"));
    loader->latest("cat-yawn.wav")->finish();

    // The meow's own cool-down (65 s) still holds 32 s after it started.
    now += 12;
    // The clock reads 1044, 12 s after the yawn began, so the channel gap is over and nothing is
    // sounding. That leaves the cue's own cool-down as the reason for refusal.
    audio.play("cat-meow", std::nullopt, settings, false);
    EXPECT_EQ(meow->starts, 1);
}

TEST_F(CompanionAudioTest, NextClipDiffersFromLastAndSoundsAreCached) {
    random = 0;
    audio.play("cat-meow", std::nullopt, settings, false);
    ASSERT_TRUE(loader->latest("meow.wav"));
    loader->latest("meow.wav")->finish();
    // Long enough to clear both the channel gap and the meow's cool-down, so only the choice of
    // clip is under test.
    now += 100;
    random = 0; // would pick the first clip again without rotation
    audio.play("cat-meow", std::nullopt, settings, false);
    ASSERT_TRUE(loader->latest("cat-meow-2.wav"));
    EXPECT_TRUE(loader->latest("cat-meow-2.wav")->playing);
    loader->latest("cat-meow-2.wav")->finish();
    now += 100;
    audio.play("cat-meow", std::nullopt, settings, false);
    // The last clip was the second one, so the first is allowed again. It is the same sound object
    // started twice, and two loads for three plays show the cache at work.
    EXPECT_EQ(loader->latest("meow.wav")->starts, 2);
    EXPECT_EQ(loader->loads, 2);
}

TEST_F(CompanionAudioTest, FailedStartFreesChannelAndReloads) {
    loader->startSucceeds = false;
    audio.play("cat-meow", std::nullopt, settings, false);
    EXPECT_FALSE(audio.hasVoice(Channel::pet));
    // A start that fails must not be recorded, or the retry below, made at the same clock time,
    // would be held back by the cool-down.
    EXPECT_TRUE(audio.soundPolicy().cueStarts.empty());
    loader->startSucceeds = true;
    audio.play("cat-meow", std::nullopt, settings, false);
    // The second load shows that the sound which failed to start was not kept for reuse.
    EXPECT_EQ(loader->loads, 2);
    EXPECT_TRUE(audio.hasVoice(Channel::pet));
}

TEST_F(CompanionAudioTest, MissingFileLoggedOnce) {
    settings.speciesID = "dog";
    loader->missing = {"woof.wav"};
    audio.play("dog-woof", std::nullopt, settings, false);
    now += 100;
    audio.play("dog-woof", std::nullopt, settings, false);
    const auto lines = VantryDiagnostics::shared().lineList();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("  Bundled sound could not load: woof.wav"), std::string::npos);
    // Both attempts reach the loader, so a missing file is looked for again although it is
    // reported once.
    EXPECT_EQ(loader->loads, 2);
    EXPECT_FALSE(audio.hasVoice(Channel::pet));
}

TEST_F(CompanionAudioTest, SettingsChangeRescalesOrStops) {
    audio.play("santa-entrance", std::nullopt, settings, false);
    auto jingle = loader->latest("santa-jingle.wav");
    audio.setBabyDistress(true, settings);
    auto loop = loader->latest("baby-cry-loop.wav");
    ASSERT_TRUE(jingle && loop);
    settings.volume = 0.5;
    audio.apply(settings);
    // The gains are 0.8 for the jingle and 0.52 for the loop, so halving the volume gives 0.4 and
    // 0.26. Sounds already playing are rescaled in place.
    EXPECT_FLOAT_EQ(jingle->volume, 0.4f);
    EXPECT_FLOAT_EQ(loop->volume, 0.26f);
    settings.audioEnabled = false;
    audio.apply(settings);
    EXPECT_FALSE(jingle->playing);
    EXPECT_FALSE(loop->playing);
    EXPECT_FALSE(audio.hasVoice(Channel::seasonal));
    EXPECT_FALSE(audio.hasVoice(Channel::babyDistress));
}

TEST_F(CompanionAudioTest, DistressLoop) {
    settings.volume = 0.5;
    audio.setBabyDistress(true, settings);
    // Repeating the request while the loop sounds must neither make a second sound nor restart the
    // first.
    audio.setBabyDistress(true, settings);
    ASSERT_EQ(loader->made.size(), 1u);
    auto loop = loader->made.front();
    EXPECT_EQ(loop->file.filename(), "baby-cry-loop.wav");
    EXPECT_TRUE(loop->looping);
    EXPECT_EQ(loop->starts, 1);
    EXPECT_FLOAT_EQ(loop->volume, 0.26f);
    // The loop is switched on and off by state, so it leaves no entry in the cue cool-downs.
    EXPECT_TRUE(audio.soundPolicy().cueStarts.empty());

    // The loop does not hold the pet channel.
    audio.play("baby-giggle", std::nullopt, (settings.speciesID = "human", settings), false);
    EXPECT_TRUE(loader->latest("baby-giggle.wav"));

    audio.setBabyDistress(false, settings);
    EXPECT_FALSE(loop->playing);
    audio.setBabyDistress(true, settings);
    // Counted on the same loop object, so resuming reuses the sound that was stopped.
    EXPECT_EQ(loop->starts, 2);
    settings.volume = 0;
    // Distress is still on here; the zero volume alone ends the loop and gives up its voice.
    audio.setBabyDistress(true, settings);
    EXPECT_FALSE(loop->playing);
    EXPECT_FALSE(audio.hasVoice(Channel::babyDistress));
}

TEST_F(CompanionAudioTest, StopChannelAndAll) {
    audio.play("cat-meow", std::nullopt, settings, false);
    audio.play("santa-entrance", std::nullopt, settings, false);
    // Stopping a channel that has no voice must leave the other two sounds alone.
    audio.stop(Channel::babyDistress);
    audio.stop(Channel::pet);
    EXPECT_FALSE(audio.hasVoice(Channel::pet));
    EXPECT_TRUE(audio.hasVoice(Channel::seasonal));
    audio.stop();
    EXPECT_FALSE(audio.hasVoice(Channel::seasonal));
    EXPECT_EQ(loader->playing(), nullptr);
}

} // namespace

} // namespace tumbletoe
