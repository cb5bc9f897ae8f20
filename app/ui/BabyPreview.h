#pragma once

#include "app/core/CompanionSettings.h"
#include "app/stage/PetRendererConfiguration.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tumbletoe {

struct DesktopPetRendering;

// What the preview needs of its renderer. The program's is a pet renderer drawing into a pet image
// widget inside the preview; tests give their own.
class BabyPreviewRenderer {
public:
    virtual ~BabyPreviewRenderer() = default;
    virtual void configure(const PetRendererConfiguration& configuration) = 0;
    virtual void resize(double width, double height) = 0;
};

// Makes the renderer inside `host` for a drawing area of `size` points; none when it cannot.
using BabyPreviewRendererMaker =
    std::function<std::unique_ptr<BabyPreviewRenderer>(QWidget& host, double width, double height)>;

// The program's renderers for previews: a pet renderer on the shared render thread, drawing into a
// pet image widget that fills the host. Without an OpenGL 3.3 context the renderer fails on its
// first frame and the widget stays empty.
BabyPreviewRendererMaker petPreviewRenderers(const DesktopPetRendering& rendering);
// The makers the program installs once at its start for the settings window's previews; until
// then (and in tests that install none) a preview makes no renderer and shows nothing.
void installPreviewRenderers(BabyPreviewRendererMaker maker);
const BabyPreviewRendererMaker& installedPreviewRenderers();

// The small live preview of the baby beside its appearance choices: a renderer of its own showing
// the profile it was given in a calm, fixed configuration. The renderer lives only while the
// preview can be seen: shown (its window open and its pane the selected one), with a profile, and
// more than a point wide and high; otherwise it is destroyed, and made again when all three hold.
// The settings window is kept when it closes, so hiding, not leaving the window, is what ends it.
// Main thread only.
class BabyAppearanceView : public QWidget {
public:
    explicit BabyAppearanceView(BabyPreviewRendererMaker maker = installedPreviewRenderers(),
                                QWidget* parent = nullptr);
    ~BabyAppearanceView() override;

    // The profile to show; none when there is no baby. The same profile again changes nothing.
    void show(const std::optional<BabyProfile>& profile);
    using QWidget::show;

    // The fixed configuration the preview shows a profile in.
    static PetRendererConfiguration configuration(const BabyProfile& profile);

    const std::optional<BabyProfile>& profile() const { return profile_; }
    bool hasRenderer() const { return renderer_ != nullptr; }
    // Renderers made so far (tests).
    int renderersMade() const { return made_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshPreview();

    BabyPreviewRendererMaker maker_;
    std::optional<BabyProfile> profile_;
    std::unique_ptr<BabyPreviewRenderer> renderer_;
    int made_ = 0;
};

} // namespace tumbletoe
