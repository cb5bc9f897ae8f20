#pragma once

#include "app/core/controller/CompanionStage.h"
#include "app/seasonal/coordinator/SeasonalCoordinator.h"
#include "app/seasonal/coordinator/SeasonalSurface.h"

#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"

#include <memory>

namespace platform::glwindow {
class SeasonalWindow;
}

namespace tumbletoe {

// The decoration windows of the desktop: seasonal windows (platform/glwindow) over rectangles of
// global points. The levels go to the pet windows' tiers (below ordinary windows for the two lower
// placements, above them for "above-windows") and are kept in order among the pet windows of a
// tier, so the pet lies between the background and the foreground. Every window is on every
// workspace; the "beside full-screen windows" bit has no counterpart on X11 and changes nothing.
class SeasonalDesktopWindows final : public SeasonalWindowFactory {
public:
    SeasonalDesktopWindows(platform::MainLoop& loop, const platform::Clock& clock) : loop_(loop), clock_(clock) {}
    std::unique_ptr<SeasonalSurfaceWindow> makeWindow(const platform::DisplayRect& frame) override;

private:
    platform::MainLoop& loop_;
    const platform::Clock& clock_;
};

// One such window as the coordinator sees it.
class SeasonalDesktopWindow final : public SeasonalSurfaceWindow {
public:
    SeasonalDesktopWindow(const platform::DisplayRect& frame, platform::MainLoop& loop, const platform::Clock& clock);
    ~SeasonalDesktopWindow() override;

    platform::DisplayRect frame() const override { return frame_; }
    void setFrame(const platform::DisplayRect& frame) override;
    std::int64_t level() const override;
    void setLevel(std::int64_t level) override;
    void setCollectionBehavior(std::uint64_t behavior) override { behavior_ = behavior; }
    bool isVisible() const override;
    void orderFront() override;
    void orderBack() override;
    void orderOut() override;
    void setContent(std::shared_ptr<platform::layers::Layer> root) override;
    void commit() override;
    void close() override;

    platform::glwindow::SeasonalWindow& nativeWindow() { return *window_; }
    std::uint64_t collectionBehavior() const { return behavior_; }

private:
    std::unique_ptr<platform::glwindow::SeasonalWindow> window_;
    platform::DisplayRect frame_;
    std::uint64_t behavior_ = 0;
    bool closed_ = false;
};

// The companion controller's seasonal presentation over the shared coordinator: the owner's
// values handed over as the coordinator reads them (texts as texts, anything else as a value that
// is not one), and the coordinator's flight announcements passed on.
class SeasonalDecorations final : public SeasonalPresentation {
public:
    explicit SeasonalDecorations(SeasonalCoordinator& coordinator);
    ~SeasonalDecorations() override;
    SeasonalDecorations(const SeasonalDecorations&) = delete;
    SeasonalDecorations& operator=(const SeasonalDecorations&) = delete;

    void configure(const platform::Uuid& owner, const platform::PropertyListDictionary& values,
                   std::function<void(const std::string&)> onError) override;
    void setState(const platform::Uuid& owner, bool visible, bool paused) override;
    void remove(const platform::Uuid& owner) override;

    SeasonalCoordinator& coordinator() { return coordinator_; }

private:
    SeasonalCoordinator& coordinator_;
};

} // namespace tumbletoe
