#pragma once

#include "app/core/controller/CompanionStage.h"
#include "app/desktop/DesktopPetWindow.h"

#include <memory>

namespace tumbletoe {

// The program's stage: desktop pet windows drawing pet renderers, and the "Pet News" card as a
// departure bulletin panel. Main thread only; needs a QApplication.
class DesktopCompanionStage final : public CompanionStage {
public:
    explicit DesktopCompanionStage(DesktopPetRendering rendering) : rendering_(std::move(rendering)) {}

    std::unique_ptr<DesktopSurfaceWindow> makeWindow(const DisplayRect& frame) override;
    std::unique_ptr<CompanionBulletin> makeBulletin(const std::string& name, std::int64_t revision,
                                                    std::function<void()> acknowledge) override;

    const DesktopPetRendering& rendering() const { return rendering_; }

private:
    DesktopPetRendering rendering_;
};

} // namespace tumbletoe
