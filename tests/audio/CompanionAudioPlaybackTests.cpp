#include "app/behaviour/CompanionAudio.h"
#include "app/core/CompanionSettings.h"
#include "app/stage/AppResources.h"
#include "platform/audio/QtSoundOutput.h"
#include "tests/audio/AudioTestMain.h"
#include "tests/audio/EventLoopWait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tumbletoe {

namespace {

// The Qt loader, keeping what it loads so a test can tell when a clip has ended.
class KeepingLoader final : public platform::SoundLoader {
public:
    std::shared_ptr<platform::Sound> load(const std::filesystem::path& file) override {
        auto sound = qt.load(file);
        if (sound) loaded.push_back(sound);
        return sound;
    }

    std::vector<std::shared_ptr<platform::Sound>> loaded;

private:
    platform::QtSoundLoader qt;
};

// The player over the real sound output and the generated clips: a cue holds its channel while
// it is heard and frees it when it has played to its end.
TEST(CompanionAudioPlayback, ChannelIsHeldWhileTheClipSounds) {
    double now = 500;
    auto loader = std::make_shared<KeepingLoader>();
    CompanionAudio audio({loader,
                          [](std::string_view directory, std::string_view filename) {
                              return AppResources::url(directory, filename, TUMBLETOE_RESOURCE_DIR);
                          },
                          [&] { return now; }, [] { return std::int64_t(0); }});
    CompanionSettings settings;
    settings.speciesID = "dog";
    settings.audioEnabled = true;
    settings.volume = 0.5;

    audio.play("dog-huff", std::nullopt, settings, false);
    ASSERT_TRUE(audio.soundPolicy().cueStarts.contains("dog-huff")) << "run inside scripts/headless";
    ASSERT_EQ(loader->loaded.size(), 1u);
    const std::shared_ptr<platform::Sound> huff = loader->loaded.front();
    now += 20;
    audio.play("dog-pant", std::nullopt, settings, false);
    EXPECT_FALSE(audio.soundPolicy().cueStarts.contains("dog-pant"));

    runEventsUntil([&] { return !huff->isPlaying(); });
    ASSERT_FALSE(huff->isPlaying()) << "the huff never ended";
    audio.play("dog-pant", std::nullopt, settings, false);
    EXPECT_TRUE(audio.soundPolicy().cueStarts.contains("dog-pant"));
    audio.stop();
    EXPECT_FALSE(audio.hasVoice(CompanionSoundCue::Channel::pet));
}

} // namespace

} // namespace tumbletoe

int main(int argc, char** argv) { runAudioTests(argc, argv); }
