/*
 * Shows a live baby preview by running a pet renderer inside a small widget, but only while that
 * widget can be seen. Show and resize events and a changed profile lead to refreshPreview(), which
 * makes, configures or drops the renderer to match the current state; a hide by the program drops
 * it directly. The renderer comes from a maker function, normally the one installed at start,
 * which may return none. The image widget is a child of the preview yet is deleted by the renderer
 * that draws into it.
 */
#include "app/ui/BabyPreview.h"

#include "app/desktop/DesktopPetWindow.h"
#include "app/desktop/PetImageRenderView.h"
#include "app/stage/PetRenderer.h"
#include "platform/glwindow/PetImageWidget.h"

#include <QHideEvent>
#include <QPointer>
#include <QResizeEvent>

#include <utility>

namespace tumbletoe {

namespace {

// A pet renderer drawing into a pet image widget that covers the host. The widget goes with the
// renderer.
class PetPreviewRenderer final : public BabyPreviewRenderer {
public:
    PetPreviewRenderer(QWidget& host, double width, double height, const DesktopPetRendering& rendering)
        : widget_(new platform::glwindow::PetImageWidget(&host)) {
        widget_->setGeometry(0, 0, host.width(), host.height());
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        widget_->show();
        auto view = std::make_unique<PetImageRenderView>(*widget_, rendering.thread, *rendering.loop);
        // Whatever the renderer reports (loading, errors, sounds) is of no use to a preview.
        renderer_ = std::make_unique<PetRenderer>(std::move(view), glm::dvec2(width, height), rendering.services,
                                                  [](const PetRendererEvent&) {});
        renderer_->setPaused(false);
    }

    // The renderer must go first, because its view draws into the widget. The host may have
    // deleted its child already; widget_ is then null and the delete does nothing.
    ~PetPreviewRenderer() override {
        renderer_->destroy();
        renderer_.reset();
        delete widget_.data();
    }

    void configure(const PetRendererConfiguration& configuration) override { renderer_->configure(configuration); }

    void resize(double width, double height) override {
        if (widget_) widget_->setGeometry(0, 0, static_cast<int>(width), static_cast<int>(height));
        renderer_->resize(width, height);
    }

private:
    QPointer<platform::glwindow::PetImageWidget> widget_;
    std::unique_ptr<PetRenderer> renderer_;
};

// A local static is built on first use, so installing does not depend on the order in which
// globals are initialised.
BabyPreviewRendererMaker& installed() {
    static BabyPreviewRendererMaker maker;
    return maker;
}

} // namespace

BabyPreviewRendererMaker petPreviewRenderers(const DesktopPetRendering& rendering) {
    // The rendering is captured by value, so the maker may outlive the argument it was built from.
    return [rendering](QWidget& host, double width, double height) -> std::unique_ptr<BabyPreviewRenderer> {
        if (!rendering.thread || !rendering.loop) return nullptr;
        return std::make_unique<PetPreviewRenderer>(host, width, height, rendering);
    };
}

void installPreviewRenderers(BabyPreviewRendererMaker maker) { installed() = std::move(maker); }

const BabyPreviewRendererMaker& installedPreviewRenderers() { return installed(); }

BabyAppearanceView::BabyAppearanceView(BabyPreviewRendererMaker maker, QWidget* parent)
    : QWidget(parent), maker_(std::move(maker)) {
    setAccessibleName(QStringLiteral("Baby appearance preview"));
}

// The renderer goes here, before QWidget's destructor deletes the children it may be drawing into.
BabyAppearanceView::~BabyAppearanceView() { renderer_.reset(); }

// Only the baby comes from the caller; the rest is fixed, with sound, cursor play and automatic
// play off.
PetRendererConfiguration BabyAppearanceView::configuration(const BabyProfile& profile) {
    PetRendererConfiguration c;
    c.name = "Mochi";
    c.species = "human";
    c.breed = "golden-retriever";
    c.coat = "orange-tabby";
    c.cursorPlay = false;
    c.automaticActivities = std::nullopt;
    c.activityRestSeconds = 15;
    c.size = 0.87;
    c.energy = 0.55;
    c.autoPlay = false;
    c.audio = false;
    c.volume = 0.3;
    c.quality = "high";
    c.careMode = false;
    c.careMood = "happy";
    c.baby = profile;
    c.babyMeltdown = false;
    c.babyDiaperSoiled = false;
    c.seasonalPlacement = "above-icons";
    c.iconTargets.clear();
    return c;
}

// Passing none is a change too when a baby was shown: refreshPreview() then drops the renderer.
void BabyAppearanceView::show(const std::optional<BabyProfile>& profile) {
    if (profile == profile_) return;
    profile_ = profile;
    refreshPreview();
}

void BabyAppearanceView::refreshPreview() {
    // Seen: shown on screen, not merely inside a window (the settings window stays when closed).
    if (isVisible() && profile_ && width() > 1 && height() > 1) {
        // An existing renderer is kept and just reconfigured below. If the maker gave none, the
        // next refresh tries again.
        if (!renderer_ && maker_) {
            renderer_ = maker_(*this, width(), height());
            if (renderer_) ++made_;
        }
        if (renderer_) renderer_->configure(configuration(*profile_));
    } else {
        renderer_.reset();
    }
}

void BabyAppearanceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt marks the widget visible before it sends this event, so the isVisible() test in
    // refreshPreview() already holds.
    refreshPreview();
}

void BabyAppearanceView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The window closed or the pane was switched (a minimised window's is the system's own hide,
    // which the renderer's presence already pauses for).
    if (!event->spontaneous()) renderer_.reset();
}

void BabyAppearanceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Resized to 120 by 1, the preview falls to refreshPreview() and loses its renderer; back at
    // 120 by 80 it has none to resize, so the same branch makes a new one at that size.
    if (renderer_ && width() > 1 && height() > 1)
        renderer_->resize(width(), height());
    else
        refreshPreview();
}

} // namespace tumbletoe
