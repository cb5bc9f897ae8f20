/*
 * Puts the seasonal decorations on the desktop and links the companion controller to the shared
 * coordinator. The factory makes windows that each wrap a native one, turn frames of global points
 * into Qt pixels and pass on no further changes once closed. The presentation converts an owner's
 * values, forwards its calls, and keeps a flight callback registered with the coordinator for as
 * long as it lives.
 */
#include "app/ui/SeasonalDecorations.h"

#include "platform/glwindow/SeasonalWindow.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

#include <cmath>

namespace tumbletoe {
namespace {

QRectF primaryScreenGeometry() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? QRectF(primary->geometry()) : QRectF();
}

// Global points (y up from the primary display's bottom) to Qt's pixels of the virtual desktop.
QRect qtGeometry(const platform::DisplayRect& frame) {
    const QRectF primary = primaryScreenGeometry();
    // Qt's y grows downwards, so the frame's upper edge is measured from the primary display's
    // bottom. With a primary at y 0 and 1080 high, a frame with maxY 300 gets top 780.
    const double top = primary.y() + primary.height() - frame.maxY();
    const auto round = [](double value) { return static_cast<int>(std::lround(value)); };
    return {round(primary.x() + frame.x), round(top), round(frame.width), round(frame.height)};
}

} // namespace

std::unique_ptr<SeasonalSurfaceWindow> SeasonalDesktopWindows::makeWindow(const platform::DisplayRect& frame) {
    return std::make_unique<SeasonalDesktopWindow>(frame, loop_, clock_);
}

SeasonalDesktopWindow::SeasonalDesktopWindow(const platform::DisplayRect& frame, platform::MainLoop& loop,
                                             const platform::Clock& clock)
    : window_(std::make_unique<platform::glwindow::SeasonalWindow>(loop, clock)), frame_(frame) {
    window_->setTitle(QStringLiteral("Pemberfold Tumbletoe seasonal decorations"));
    window_->setGeometry(qtGeometry(frame));
}

SeasonalDesktopWindow::~SeasonalDesktopWindow() { close(); }

void SeasonalDesktopWindow::setFrame(const platform::DisplayRect& frame) {
    // Kept even after closing, so frame() returns the last frame asked for, unrounded, while the
    // native window is left alone.
    frame_ = frame;
    if (closed_) return;
    const QRect wanted = qtGeometry(frame);
    if (wanted != window_->geometry()) window_->setGeometry(wanted);
}

std::int64_t SeasonalDesktopWindow::level() const { return window_->level(); }

void SeasonalDesktopWindow::setLevel(std::int64_t level) {
    if (!closed_) window_->setLevel(level);
}

bool SeasonalDesktopWindow::isVisible() const { return !closed_ && window_->isVisible(); }

void SeasonalDesktopWindow::orderFront() {
    if (!closed_) window_->orderFront();
}

void SeasonalDesktopWindow::orderBack() {
    if (!closed_) window_->orderBack();
}

void SeasonalDesktopWindow::orderOut() {
    if (!closed_) window_->hide();
}

void SeasonalDesktopWindow::setContent(std::shared_ptr<platform::layers::Layer> root) {
    if (!closed_) window_->setContent(std::move(root));
}

void SeasonalDesktopWindow::commit() {
    if (!closed_) window_->commit();
}

void SeasonalDesktopWindow::close() {
    if (closed_) return;
    // Set first, so a second call returns at once; the destructor calls close() again after an
    // explicit one. The window_ object itself stays, which level() relies on because it reads
    // without checking closed_.
    closed_ = true;
    window_->hide();
    window_->setContent(nullptr);
    window_->destroy();
}

SeasonalDecorations::SeasonalDecorations(SeasonalCoordinator& coordinator) : coordinator_(coordinator) {
    // The callback captures this, so the destructor has to clear it, or the coordinator would keep
    // a pointer to a dead object. The coordinator must therefore outlive this one.
    coordinator_.setOnSantaFlightStarted([this] { announceSantaFlight(); });
}

SeasonalDecorations::~SeasonalDecorations() { coordinator_.setOnSantaFlightStarted(nullptr); }

void SeasonalDecorations::configure(const platform::Uuid& owner, const platform::PropertyListDictionary& values,
                                    std::function<void(const std::string&)> onError) {
    PetModelValues converted;
    // Each key is carried over, even when its value is not a text.
    for (const auto& [key, value] : values)
        converted[key] = value.isText() ? PetModelValue(value.asText()) : PetModelValue();
    coordinator_.configure(owner, converted, std::move(onError));
}

void SeasonalDecorations::setState(const platform::Uuid& owner, bool visible, bool paused) {
    coordinator_.setState(owner, visible, paused);
}

void SeasonalDecorations::remove(const platform::Uuid& owner) { coordinator_.remove(owner); }

} // namespace tumbletoe
