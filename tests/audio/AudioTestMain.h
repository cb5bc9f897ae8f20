#pragma once

#include "platform/audio/QtSoundOutput.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

// The main of a test that plays through Qt: the tests inside a Qt core application, then the end
// the program makes too, since a sound server that reports another client's stream during Qt
// Multimedia's teardown would abort the process after the tests passed.
[[noreturn]] inline void runAudioTests(int argc, char** argv) {
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    platform::exitSkippingLibraryTeardown(status);
}
