#pragma once

// What the window tests share: waiting on the application's events. Each test program makes its
// application object in its own main(), so that it goes before the program's statics do.
#include <QApplication>
#include <QElapsedTimer>

#include <functional>

namespace windowtesting {

// Runs the event loop until condition holds or 5 s have passed; returns the condition.
inline bool waitFor(const std::function<bool()>& condition) {
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

} // namespace windowtesting
