#pragma once

// Waiting in tests that run Qt's event loop: until a condition holds, never for a fixed time. To
// show that something did not happen, wait for a marker that comes after it instead.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <functional>

namespace test_support {

// The bound of a wait that only keeps a broken test from hanging, for Qt's own waits too
// (QTest::qWaitForWindowExposed): generous, since a machine whose every core is busy with other work
// may take many seconds for what an idle one does at once.
inline constexpr int kHangBoundMilliseconds = 30000;

// Runs the event loop until `condition` holds; false when it still does not after `milliseconds`.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = kHangBoundMilliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace test_support
