/*
 * Draws a desktop pet and its accidents in one shared pet image window, and flips rectangles
 * between y-up display points and Qt's y-down coordinates. makeRenderer calls the stored maker,
 * which by default puts a PetRenderer on top of a SurfaceRenderView. That view submits snapshots
 * to the render thread and receives the frames in delivered, which passes them to the window only
 * while the renderer is shown. Accidents take another path: the last DogAccidentView is kept, and
 * its layers are rebuilt after a redraw or a changed frame. Once close() has run, the window can
 * no longer be ordered in.
 */
#include "app/desktop/DesktopPetWindow.h"

#include "app/desktop/DogAccidentLayers.h"
#include "app/desktop/PetImageRenderView.h"
#include "app/stage/DesktopWindowPlacement.h"
#include "platform/core/MainLoop.h"
#include "platform/gl/RenderView.h"
#include "platform/qt/QtDisplayList.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <utility>

namespace tumbletoe {
namespace {

// With no primary screen this is an empty rectangle at the origin, and the flip then runs about y
// = 0: a rectangle with maxY 900 gets top -900.
QRectF primaryScreenGeometry() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? QRectF(primary->geometry()) : QRectF();
}

// Where a surface's renderer is: in the window, shown exactly while the renderer shows itself (the
// surface orders the window in after it shows its live renderer, so the window's own visibility
// would still say hidden at that moment).
class SurfaceRendererPresence final : public platform::PetViewPresence {
public:
    explicit SurfaceRendererPresence(const platform::glwindow::PetImageWindow& window) : window_(window) {}

    bool isInWindow() const override { return true; }
    bool isWindowMinimised() const override { return window_.isWindowMinimised(); }
    bool isHidden() const override { return !shown; }
    platform::PointerPoint fromGlobal(platform::PointerPoint global) const override {
        return window_.fromGlobal(global);
    }
    std::optional<double> screenRefreshRate() const override { return window_.screenRefreshRate(); }

    // Set through SurfaceRenderView::setShown and read by delivered. It starts false, so a new
    // renderer's pictures are held back until it is shown.
    bool shown = false;

private:
    const platform::glwindow::PetImageWindow& window_;
};

// One renderer's drawing view in a surface's window: snapshots at the window's pixel size, drawn
// on the render thread only where the pet is (submitPetPicture, in a steady region); a picture
// reaches the window only while the renderer is shown.
class SurfaceRenderView final : public PetRenderView {
public:
    SurfaceRenderView(std::shared_ptr<platform::glwindow::PetImageWindow> window,
                      std::shared_ptr<platform::gl::RenderThread> thread, platform::MainLoop& loop)
        : window_(std::move(window)), presence_(*window_), loop_(loop), thread_(thread),
          view_(std::move(thread), loop, [this](const platform::gl::RenderedFrame& frame) { delivered(frame); }) {}

    const platform::PetViewPresence& presence() const override { return presence_; }
    // True only when submit answers replaced. After a failure, or while the window has no pixels,
    // nothing is submitted and the answer is false.
    bool drawFrame(const platform::Entity& stage, const platform::PerspectiveCamera& camera) override {
        if (failed_) return false;
        const QSize size = window_->pixelSize();
        if (size.isEmpty()) return false;
        return submitPetPicture(view_, stage, camera, size, region_) == platform::gl::Submission::replaced;
    }
    void setShown(bool shown) override { presence_.shown = shown; }
    void setSize(double, double) override {}
    std::string rendererName() const override { return thread_->rendererName(); }

private:
    void delivered(const platform::gl::RenderedFrame& frame) {
        if (failed_) return;
        if (!frame.error.empty()) {
            // Set before posting, so later frames return at the top of delivered and drawFrame
            // submits no more; onFailure is therefore posted at most once.
            failed_ = true;
            std::weak_ptr<SurfaceRenderView*> weak = self_;
            // Posted, not called here, because the handler may destroy the renderer and this view
            // while the frame is still being delivered. The weak pointer fails to lock once the
            // view is gone, and the error is copied because the frame is only borrowed.
            loop_.post([weak, error = frame.error] {
                if (const auto self = weak.lock(); self && (*self)->onFailure) (*self)->onFailure(error);
            });
            return;
        }
        // A picture that arrives while hidden is dropped, not kept for later, so a renderer that
        // has just been shown needs another delivered frame before the window changes.
        if (frame.image && presence_.shown) window_->show(frame.image, imageOffset(frame));
    }

    // Declared before presence_, which is built from *window_ and keeps a reference to it.
    std::shared_ptr<platform::glwindow::PetImageWindow> window_;
    SurfaceRendererPresence presence_;
    platform::MainLoop& loop_;
    std::shared_ptr<platform::gl::RenderThread> thread_;
    bool failed_ = false;
    std::shared_ptr<SurfaceRenderView*> self_ = std::make_shared<SurfaceRenderView*>(this);
    SteadyRegion region_;
    // Last: its callback never runs once it is gone, and it goes first.
    platform::gl::RenderView view_;
};

} // namespace

// The top edge is the primary screen's bottom minus maxY: on a screen 1080 points high at y = 0, a
// rectangle with maxY 400 gets top 680.
QRectF qtRectFromDisplay(const DisplayRect& rect, const QRectF& primaryScreen) {
    const double top = primaryScreen.y() + primaryScreen.height() - rect.maxY();
    return {primaryScreen.x() + rect.x, top, rect.width, rect.height};
}

// The maker holds its own copy of the rendering, so the caller's may go away; the loop inside is
// still a plain pointer.
DesktopPetWindow::DesktopPetWindow(const DisplayRect& frame, DesktopPetRendering rendering)
    : DesktopPetWindow(
          frame, [rendering = std::move(rendering)](const std::shared_ptr<platform::glwindow::PetImageWindow>& window,
                                                    glm::dvec2 viewport, DesktopSurfaceRenderer::EventSink onEvent) {
              return petRenderer(rendering, window, viewport, std::move(onEvent));
          }) {}

DesktopPetWindow::DesktopPetWindow(const DisplayRect& frame, RendererMaker makeRenderer)
    : window_(std::make_shared<platform::glwindow::PetImageWindow>()), makeRenderer_(std::move(makeRenderer)) {
    window_->setTitle(QStringLiteral("Pemberfold Tumbletoe"));
    setFrame(frame);
}

// Renderers' views may still share the window object, so the native window is closed here and not
// left to the last owner.
DesktopPetWindow::~DesktopPetWindow() { close(); }

DisplayRect DesktopPetWindow::frame() const {
    return platform::displayRectFromQt(QRectF(window_->geometry()), primaryScreenGeometry());
}

void DesktopPetWindow::setFrame(const DisplayRect& frame) {
    const QRectF wanted = qtRectFromDisplay(frame, primaryScreenGeometry());
    // Position and size are rounded separately, so moving by a fraction of a point does not change
    // the size: a width of 100.5 becomes 101 at any x. frame() afterwards reports the rounded
    // rectangle.
    const QRect rounded(static_cast<int>(std::lround(wanted.x())), static_cast<int>(std::lround(wanted.y())),
                        static_cast<int>(std::lround(wanted.width())), static_cast<int>(std::lround(wanted.height())));
    if (rounded == window_->geometry()) return;
    window_->setGeometry(rounded);
    // Runs after setGeometry because the layers are cut and painted for the window's new size.
    relayAccidents();
}

void DesktopPetWindow::applyPlacement(const std::string& placement) {
    placement_ = placement;
    window_->setLevel(DesktopWindowPlacement::forPlacement(placement).level);
}

void DesktopPetWindow::setAlpha(double alpha) { window_->setOpacity(alpha); }

bool DesktopPetWindow::isVisible() const { return window_->isVisible(); }

void DesktopPetWindow::orderFront() {
    if (!closed_) window_->orderFront();
}

void DesktopPetWindow::orderBack() {
    if (!closed_) window_->orderBack();
}

void DesktopPetWindow::orderOut() { window_->hide(); }

// closed_ makes a second call harmless, such as the destructor's after an explicit close, and
// stops orderFront and orderBack from acting on the destroyed window.
void DesktopPetWindow::close() {
    if (closed_) return;
    closed_ = true;
    window_->hide();
    window_->show(nullptr);
    window_->destroy();
}

void DesktopPetWindow::redrawAccidents(const DogAccidentView& view) {
    // A copy is kept because setFrame repaints the accidents later without being given the view
    // again.
    accidents_ = view;
    relayAccidents();
}

void DesktopPetWindow::relayAccidents() {
    // Both must be empty to skip: when the last accident is removed, the old layers are still on
    // the canvas and an empty list has to replace them.
    if (accidents_.accidents().empty() && window_->canvas().layers().empty()) return;
    window_->setLayers(desktop::dogAccidentLayers(accidents_, window_->size(), window_->devicePixelRatio()));
}

std::unique_ptr<DesktopSurfaceRenderer> DesktopPetWindow::makeRenderer(glm::dvec2 viewport,
                                                                       DesktopSurfaceRenderer::EventSink onEvent) {
    return makeRenderer_(window_, viewport, std::move(onEvent));
}

std::unique_ptr<DesktopSurfaceRenderer>
DesktopPetWindow::petRenderer(const DesktopPetRendering& rendering,
                              const std::shared_ptr<platform::glwindow::PetImageWindow>& window, glm::dvec2 viewport,
                              DesktopSurfaceRenderer::EventSink onEvent) {
    // The loop is dereferenced here, so rendering.loop must be set before a pet renderer is made.
    auto view = std::make_unique<SurfaceRenderView>(window, rendering.thread, *rendering.loop);
    auto renderer = std::make_unique<PetRenderer>(std::move(view), viewport, rendering.services, std::move(onEvent));
    return DesktopSurfaceRenderer::of(std::move(renderer));
}

std::unique_ptr<DesktopPetSurface> makeDesktopPetSurface(const CompanionDisplay& display,
                                                         const DesktopPetRendering& rendering,
                                                         DesktopPetSurfaceServices services) {
    // An identifier supplied by the caller wins. Otherwise one is built from the preparation,
    // copied so that it outlives the rendering reference: the configuration is normalized first if
    // that function is set, and without an identifier function species "dog" and coat "brown" give
    // "dog/brown".
    if (!services.appearanceIdentifier) {
        const PetAppearancePreparation preparation = rendering.services.preparation;
        services.appearanceIdentifier = [preparation](const PetRendererConfiguration& configuration) {
            if (!preparation.identifier) return configuration.species + "/" + configuration.coat;
            return preparation.identifier(preparation.normalized ? preparation.normalized(configuration)
                                                                 : configuration);
        };
    }
    return std::make_unique<DesktopPetSurface>(
        display, std::make_unique<DesktopPetWindow>(display.visibleFrame, rendering), std::move(services));
}

} // namespace tumbletoe
