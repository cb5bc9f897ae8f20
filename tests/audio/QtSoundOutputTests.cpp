// What the Qt back end adds to every sound output's promises (SoundOutputContractTests): a clip
// ends when its length has passed and then lets its output go, and nothing starts without an audio
// output.
#include "platform/audio/QtSoundOutput.h"
#include "tests/audio/AudioTestMain.h"
#include "tests/audio/EventLoopWait.h"
#include "tests/support/TempFolder.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const std::filesystem::path audioFolder = std::filesystem::path(TUMBLETOE_RESOURCE_DIR) / "Audio";
std::string selfPath;

TEST(QtSoundOutput, AClipEndsWhenItsLengthHasPassed) {
    if (std::getenv("TUMBLETOE_EXPECT_NO_AUDIO")) GTEST_SKIP();
    ASSERT_FALSE(QMediaDevices::audioOutputs().isEmpty()) << "run inside scripts/headless";
    platform::QtSoundLoader loader;
    auto sound = loader.load(audioFolder / "chirp.wav");
    ASSERT_TRUE(sound);
    sound->setVolume(0.5f);
    sound->setLooping(false);
    sound->rewind();
    ASSERT_TRUE(sound->play());
    EXPECT_TRUE(sound->isPlaying());
    const double waited = runEventsUntil([&] { return !sound->isPlaying(); });
    EXPECT_FALSE(sound->isPlaying()) << "the clip never ended";
    // The clip lasts a quarter of a second: it does not stop at once. (How much longer it takes
    // depends on how busy the machine is; a hang is the bound's concern.)
    EXPECT_GT(waited, 0.15);
    // Once it has ended, the clip gives up its output (a stream on the sound server and a block of
    // megabytes), though the sound stays loaded to be played again.
    runEventsUntil([] { return platform::QtSoundLoader::outputsOpen() == 0; });
    EXPECT_EQ(platform::QtSoundLoader::outputsOpen(), 0);
    ASSERT_TRUE(sound->play());
    EXPECT_EQ(platform::QtSoundLoader::outputsOpen(), 1);
    sound->stop();
    EXPECT_EQ(platform::QtSoundLoader::outputsOpen(), 0);
}

TEST(QtSoundOutput, NotStartedWithoutAnAudioOutput) {
    if (std::getenv("TUMBLETOE_EXPECT_NO_AUDIO")) {
        // The child: no audio server can be reached.
        platform::QtSoundLoader loader;
        auto sound = loader.load(audioFolder / "chirp.wav");
        ASSERT_TRUE(sound);
        EXPECT_FALSE(sound->play());
        EXPECT_FALSE(sound->isPlaying());
        return;
    }
    const test_support::TempFolder folder("no-audio");
    const std::filesystem::path& runtime = folder.path();
    const std::string command = "env -u PULSE_SERVER PULSE_SERVER=unix:/nonexistent/socket "
                                "XDG_RUNTIME_DIR=" +
                                runtime.string() + " PULSE_RUNTIME_PATH=" + runtime.string() +
                                " TUMBLETOE_EXPECT_NO_AUDIO=1 '" + selfPath +
                                "' --gtest_filter=QtSoundOutput.NotStartedWithoutAnAudioOutput"
                                " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace

int main(int argc, char** argv) {
    selfPath = std::filesystem::canonical("/proc/self/exe").string();
    runAudioTests(argc, argv);
}
