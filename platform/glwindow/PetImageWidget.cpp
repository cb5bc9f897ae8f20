/*
 * Shows a PetImageCanvas as a child widget, painting through Qt's update queue. New content
 * schedules the area covered before and after it, and paintEvent then draws the canvas. Resizes
 * are reported in device pixels through onPixelSizeChanged; until a new image arrives the canvas
 * goes on showing the last one.
 */
#include "platform/glwindow/PetImageWidget.h"

#include "platform/qt/QtPointer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace platform::glwindow {

PetImageWidget::PetImageWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(false);
}

PetImageWidget::~PetImageWidget() = default;

void PetImageWidget::show(std::shared_ptr<const RGBA8Image> image, QPoint offset) {
    // Must be measured before setImage drops the old image, or the pixels it leaves would stay on
    // screen.
    const QRect before = canvas_.imageArea(size(), devicePixelRatioF());
    canvas_.setImage(std::move(image), offset);
    update(QRegion(before) + canvas_.imageArea(size(), devicePixelRatioF()));
}

void PetImageWidget::setLayers(std::vector<PetLayer> layers) {
    const QRegion before = canvas_.layerArea();
    canvas_.setLayers(std::move(layers));
    update(before + canvas_.layerArea());
}

QSize PetImageWidget::pixelSize() const {
    if (width() <= 0 || height() <= 0) return {};
    const qreal ratio = devicePixelRatioF();
    // 101 points at ratio 1.5 make 151.5, rounded to 152.
    const auto side = [&](int points) { return std::max(1, static_cast<int>(std::lround(points * ratio))); };
    return {side(width()), side(height())};
}

// The top-level widget has no window handle until its native window is created.
bool PetImageWidget::isInWindow() const { return window()->windowHandle() != nullptr; }

bool PetImageWidget::isWindowMinimised() const { return window()->isMinimized(); }

// The widget's own points, y up from its bottom left corner.
PointerPoint PetImageWidget::fromGlobal(PointerPoint global) const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return global;
    const QPointF local = mapFromGlobal(qtPointFromGlobal(global, QRectF(primary->geometry())));
    // Qt counts y down: in a widget 200 high, local y 30 becomes 170.
    return {local.x(), static_cast<double>(height()) - local.y()};
}

std::optional<double> PetImageWidget::screenRefreshRate() const {
    const QScreen* current = screen();
    // Written as a negated comparison so that NaN is refused along with zero and negative rates.
    if (!current || !(current->refreshRate() > 0)) return std::nullopt;
    return current->refreshRate();
}

void PetImageWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // No area is passed, as Qt already clips the painter to the region being updated.
    canvas_.paint(painter, size(), devicePixelRatioF(), PetImageCanvas::Background::Keep);
    ++paints_;
}

void PetImageWidget::resizeEvent(QResizeEvent*) {
    const QSize size = pixelSize();
    if (size == lastPixelSize_) return;
    // Stored before the callback, so a resize made inside it compares with the new size. An empty
    // size is remembered but not reported, so growing back to the former size is reported again.
    lastPixelSize_ = size;
    if (onPixelSizeChanged && !size.isEmpty()) onPixelSizeChanged(size);
}

} // namespace platform::glwindow
