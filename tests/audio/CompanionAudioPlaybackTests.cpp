#include "app/behaviour/CompanionAudio.h"
#include "app/core/CompanionSettings.h"
#include "app/stage/AppResources.h"
#include "platform/audio/QtSoundOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The player over the real sound output and the generated clips: a cue holds its channel while
// it is heard and frees it when it has played to its end.
TEST(CompanionAudioPlayback, ChannelIsHeldWhileTheClipSounds) {
    double now = 500;
    CompanionAudio audio({std::make_shared<platform::QtSoundLoader>(),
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
    now += 20;
    audio.play("dog-pant", std::nullopt, settings, false);
    EXPECT_FALSE(audio.soundPolicy().cueStarts.contains("dog-pant"));

    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 900) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    audio.play("dog-pant", std::nullopt, settings, false);
    EXPECT_TRUE(audio.soundPolicy().cueStarts.contains("dog-pant"));
    audio.stop();
    EXPECT_FALSE(audio.hasVoice(CompanionSoundCue::Channel::pet));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
