/*
 * Flips y between Qt's coordinates and global points to report the pointer and place it within a
 * window. Both position() and fromGlobal() read the primary screen's geometry anew on each call,
 * so no stale layout is kept. The two conversions are inverses only when given the same geometry.
 */
#include "platform/qt/QtPointer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace platform {
namespace {

std::optional<QRectF> primaryScreenGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return QRectF(screen->geometry());
}

} // namespace

PointerPoint globalPointFromQt(QPointF point, const QRectF& primaryScreen) {
    // With the primary screen at (1920, 0) and 1080 high, Qt's (2000, 100) becomes (80, 980).
    return {point.x() - primaryScreen.x(), primaryScreen.y() + primaryScreen.height() - point.y()};
}

QPointF qtPointFromGlobal(PointerPoint point, const QRectF& primaryScreen) {
    return {point.x + primaryScreen.x(), primaryScreen.y() + primaryScreen.height() - point.y};
}

std::optional<PointerPoint> QtPointerService::position() const {
    const std::optional<QRectF> primary = primaryScreenGeometry();
    if (!primary) return std::nullopt;
    return globalPointFromQt(QPointF(QCursor::pos()), *primary);
}

bool QtWindowPresence::isWindowMinimised() const {
    return window_ && window_->windowStates().testFlag(Qt::WindowMinimized);
}

// A destroyed window counts as hidden, though isWindowMinimised() answers false for it.
bool QtWindowPresence::isHidden() const { return !window_ || !window_->isVisible(); }

// A window's own points, y up from its bottom left corner. Without a window or a screen the point
// stays where it is: nothing samples it then.
PointerPoint QtWindowPresence::fromGlobal(PointerPoint global) const {
    const std::optional<QRectF> primary = primaryScreenGeometry();
    if (!window_ || !primary) return global;
    const QPointF local = window_->mapFromGlobal(qtPointFromGlobal(global, *primary));
    // Qt's local y runs down from the top: 50 in a window 200 high gives 150.
    return {local.x(), static_cast<double>(window_->height()) - local.y()};
}

std::optional<double> QtWindowPresence::screenRefreshRate() const {
    const QScreen* screen = window_ ? window_->screen() : nullptr;
    // The negated comparison turns away NaN as well as zero and negative rates.
    if (!screen || !(screen->refreshRate() > 0)) return std::nullopt;
    return screen->refreshRate();
}

} // namespace platform
