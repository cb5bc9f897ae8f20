#pragma once

// The main() of a test program whose windows need no display: Qt's offscreen platform.
#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace test_support {

// Makes this process use Qt's offscreen platform, makes the application (QGuiApplication, or
// QApplication for widgets) before any test and runs the tests.
template <class Application> int runTestsOffscreen(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    Application application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace test_support
