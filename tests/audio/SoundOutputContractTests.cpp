// What every sound output promises its callers, on the fake and on the Qt back end. The Qt side
// plays the generated clips through the headless session's audio server.
#include "platform/audio/QtSoundOutput.h"
#include "platform/audio/SoundOutput.h"
#include "platform/audio/testing/FakeSoundOutput.h"
#include "tests/audio/AudioTestMain.h"
#include "tests/audio/EventLoopWait.h"
#include "tests/support/TempFolder.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

const std::filesystem::path audioFolder = std::filesystem::path(TUMBLETOE_RESOURCE_DIR) / "Audio";

// A loader and the means to let a sound play on: until it has ended, or for `seconds` at most.
// The fake's clips end only when told, so it ends one that is not looping, as if every clip were
// shorter than `seconds`.
struct FakeOutput {
    platform::FakeSoundLoader loader;
    FakeOutput() { loader.missing = {"no-such-file.wav", "tumbletoe-broken.wav"}; }
    bool hasOutput() const { return true; }
    void playOn(platform::Sound& sound, double) {
        auto& fake = static_cast<platform::FakeSound&>(sound);
        if (!fake.looping) fake.finish();
    }
};

struct QtOutput {
    platform::QtSoundLoader loader;
    bool hasOutput() const { return !QMediaDevices::audioOutputs().isEmpty(); }
    void playOn(platform::Sound& sound, double seconds) {
        runEventsUntil([&] { return !sound.isPlaying(); }, seconds);
    }
};

template <class Output> class SoundOutputContract : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(output.hasOutput()) << "run inside scripts/headless"; }

    Output output;
    platform::SoundLoader& loader = output.loader;
};

struct OutputNames {
    template <class Output> static std::string GetName(int) {
        return std::is_same_v<Output, FakeOutput> ? "Fake" : "Qt";
    }
};
using Outputs = testing::Types<FakeOutput, QtOutput>;
TYPED_TEST_SUITE(SoundOutputContract, Outputs, OutputNames);

TYPED_TEST(SoundOutputContract, LoadRefusesMissingAndBrokenFiles) {
    EXPECT_EQ(this->loader.load(audioFolder / "no-such-file.wav"), nullptr);
    const test_support::TempFolder folder("audio");
    std::ofstream(folder / "tumbletoe-broken.wav") << "RIFF....WAVEnot really";
    EXPECT_EQ(this->loader.load(folder / "tumbletoe-broken.wav"), nullptr);
}

TYPED_TEST(SoundOutputContract, AClipPlaysToItsEndAndAgainAfterARewind) {
    auto sound = this->loader.load(audioFolder / "chirp.wav");
    ASSERT_TRUE(sound);
    EXPECT_FALSE(sound->isPlaying());
    sound->setVolume(0.5f);
    sound->setLooping(false);
    sound->rewind();
    ASSERT_TRUE(sound->play());
    EXPECT_TRUE(sound->isPlaying());
    this->output.playOn(*sound, kPlaybackDeadlineSeconds);
    EXPECT_FALSE(sound->isPlaying()) << "the clip never ended";

    sound->rewind();
    ASSERT_TRUE(sound->play());
    EXPECT_TRUE(sound->isPlaying());
    sound->stop();
    EXPECT_FALSE(sound->isPlaying());
}

TYPED_TEST(SoundOutputContract, ALoopPlaysOnUntilStopped) {
    auto sound = this->loader.load(audioFolder / "chirp.wav");
    ASSERT_TRUE(sound);
    sound->setLooping(true);
    ASSERT_TRUE(sound->play());
    // Three lengths of the quarter-second clip, cut short if the loop ends.
    this->output.playOn(*sound, 0.8);
    EXPECT_TRUE(sound->isPlaying());
    sound->stop();
    EXPECT_FALSE(sound->isPlaying());
}

TYPED_TEST(SoundOutputContract, VolumeAndStopsLeaveTheSoundUsable) {
    auto sound = this->loader.load(audioFolder / "chirp.wav");
    ASSERT_TRUE(sound);
    sound->stop(); // before it ever played: harmless
    EXPECT_FALSE(sound->isPlaying());
    sound->setLooping(true);
    ASSERT_TRUE(sound->play());
    for (const float volume : {0.2f, 0.0f, 1.0f}) {
        sound->setVolume(volume);
        EXPECT_TRUE(sound->isPlaying()) << "volume " << volume;
    }
    sound->stop();
    sound->stop(); // twice is harmless
    EXPECT_FALSE(sound->isPlaying());
    ASSERT_TRUE(sound->play());
    EXPECT_TRUE(sound->isPlaying());
    sound->stop();
}

} // namespace

int main(int argc, char** argv) { runAudioTests(argc, argv); }
