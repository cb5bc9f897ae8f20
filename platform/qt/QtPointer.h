#pragma once

#include "platform/core/PointerService.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWindow>

namespace platform {

// Between Qt's global coordinates (origin at the top left of the virtual desktop, y down) and
// global points (origin at the bottom left of the primary display, y up), given the primary
// screen's geometry in Qt's coordinates.
PointerPoint globalPointFromQt(QPointF point, const QRectF& primaryScreen);
QPointF qtPointFromGlobal(PointerPoint point, const QRectF& primaryScreen);

// The pointer through QCursor (a QGuiApplication must exist); none without a primary screen.
class QtPointerService final : public PointerService {
public:
    std::optional<PointerPoint> position() const override;
};

// A pet view that fills a Qt window. The window may go away first: the view then counts as in no
// window.
class QtWindowPresence final : public PetViewPresence {
public:
    explicit QtWindowPresence(QWindow* window) : window_(window) {}

    bool isInWindow() const override { return !window_.isNull(); }
    bool isWindowMinimised() const override;
    bool isHidden() const override;
    PointerPoint fromGlobal(PointerPoint global) const override;
    std::optional<double> screenRefreshRate() const override;

private:
    QPointer<QWindow> window_;
};

} // namespace platform
