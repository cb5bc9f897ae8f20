/*
 * Makes the stage's windows and hands each to the caller as its sole owner, typed as the stage's
 * interface. The bulletin panel does not implement that interface itself, so an adapter wraps it
 * and forwards the calls.
 */
#include "app/desktop/DesktopCompanionStage.h"

#include "app/desktop/DepartureBulletin.h"

#include <QSize>

namespace tumbletoe {

namespace {

// Holds the bulletin by value: destroying the adapter hides and destroys the panel and drops an
// acknowledgement still queued.
class PanelBulletin final : public CompanionBulletin {
public:
    PanelBulletin(const std::string& name, std::int64_t revision, std::function<void()> acknowledge)
        : bulletin_(name, revision, std::move(acknowledge)) {}

    std::int64_t revision() const override { return bulletin_.revision(); }
    glm::dvec2 size() const override {
        const QSize size = bulletin_.size();
        return {size.width(), size.height()};
    }
    void setFrame(const DisplayRect& frame) override { bulletin_.setFrame(frame); }
    void orderFront() override { bulletin_.orderFront(); }
    void close() override { bulletin_.close(); }

private:
    desktop::DepartureBulletin bulletin_;
};

} // namespace

std::unique_ptr<DesktopSurfaceWindow> DesktopCompanionStage::makeWindow(const DisplayRect& frame) {
    // The stage keeps its rendering, so later windows get the same one.
    return std::make_unique<DesktopPetWindow>(frame, rendering_);
}

std::unique_ptr<CompanionBulletin> DesktopCompanionStage::makeBulletin(const std::string& name, std::int64_t revision,
                                                                       std::function<void()> acknowledge) {
    return std::make_unique<PanelBulletin>(name, revision, std::move(acknowledge));
}

} // namespace tumbletoe
