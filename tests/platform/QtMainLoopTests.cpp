// What the Qt loop adds to every loop's promises (MainLoopContractTests): its timers run inside
// nested event loops too.
#include "platform/qt/QtMainLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

using namespace platform;

namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs a nested event loop until quit() or the time runs out; returns whether it was quit.
bool runNested(QEventLoop& nested, int timeoutMilliseconds) {
    bool timedOut = false;
    QTimer::singleShot(timeoutMilliseconds, &nested, [&] {
        timedOut = true;
        nested.quit();
    });
    nested.exec();
    return !timedOut;
}

} // namespace

TEST(QtMainLoop, TimersFireInsideANestedEventLoop) {
    application();
    QtMainLoop loop;
    QEventLoop nested; // as a menu or modal dialog would run
    int ticks = 0;
    TimerId repeating = 0;
    repeating = loop.scheduleRepeating(0.01, [&] {
        if (++ticks == 3) {
            loop.cancel(repeating);
            loop.scheduleOnce(0.01, [&] { nested.quit(); });
        }
    });
    EXPECT_TRUE(runNested(nested, 5000));
    EXPECT_EQ(ticks, 3);
}
