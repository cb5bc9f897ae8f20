#pragma once

// Waiting in tests that run Qt's event loop: until a condition holds, never for a fixed time. To
// show that something did not happen, wait for a marker that comes after it instead.
#include "tests/support/Polling.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <functional>

namespace test_support {

// Runs the event loop until `condition` holds; false when it still does not after `milliseconds`.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = kHangBoundMilliseconds) {
    return runUntil([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }, condition,
                    std::chrono::milliseconds(milliseconds), std::chrono::microseconds(0));
}

} // namespace test_support
