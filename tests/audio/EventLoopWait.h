#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Long enough for any clip to end however busy the machine; a sound still going by then has hung.
inline constexpr double kPlaybackDeadlineSeconds = 10;

// Runs the event loop until `done` or `seconds` have passed; gives the seconds waited.
template <typename Condition> double runEventsUntil(Condition done, double seconds = kPlaybackDeadlineSeconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return timer.elapsed() / 1000.0;
}
