#pragma once

// The main() of a test program whose tests run on a private display of their own.
#include "tests/support/PrivateDisplay.h"

#include <QByteArray>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>

namespace test_support {

// Starts a private display with `options`, makes this process use it (Qt's X11 platform), makes the
// application (QGuiApplication, or QApplication for widgets) and runs the tests. `display`, when
// given, points at the display while they run. A display that does not start fails the program.
template <class Application>
int runTestsOnPrivateDisplay(int argc, char** argv, const PrivateDisplayOptions& options,
                             const PrivateDisplay** display = nullptr) {
    PrivateDisplay privateDisplay(options);
    if (!privateDisplay.ok()) {
        std::fprintf(stderr, "no private display: %s\n", privateDisplay.error().c_str());
        return 1;
    }
    privateDisplay.useInThisProcess();
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    if (display) *display = &privateDisplay;
    int result = 1;
    {
        Application application(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    if (display) *display = nullptr;
    return result;
}

} // namespace test_support
