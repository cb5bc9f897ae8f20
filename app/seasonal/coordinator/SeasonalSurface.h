#pragma once

#include "app/seasonal/SeasonalGeometry.h"
#include "app/seasonal/SeasonalSettings.h"
#include "app/seasonal/artwork/SeasonalDecorationView.h"
#include "app/seasonal/coordinator/SeasonalLayout.h"
#include "app/seasonal/effects/SeasonalParticleView.h"

#include "platform/core/Clock.h"
#include "platform/core/DisplayList.h"
#include "platform/layers/Layer.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace tumbletoe {

// One decoration window as the coordinator sees it: borderless, transparent, click-through, never
// focused, out of the taskbar and the pager. The program backs it with a window of the platform;
// tests give fakes. Main thread only.
class SeasonalSurfaceWindow {
public:
    virtual ~SeasonalSurfaceWindow() = default;

    // Global points, y up.
    virtual platform::DisplayRect frame() const = 0;
    virtual void setFrame(const platform::DisplayRect& frame) = 0;
    // A level in the desktop's integer order (SeasonalWindowLevels).
    virtual std::int64_t level() const = 0;
    virtual void setLevel(std::int64_t level) = 0;
    // SeasonalSurfaceLevels' bits.
    virtual void setCollectionBehavior(std::uint64_t behavior) = 0;
    virtual bool isVisible() const = 0;
    // Shows the window at the front or at the back of its level, or hides it.
    virtual void orderFront() = 0;
    virtual void orderBack() = 0;
    virtual void orderOut() = 0;
    // The layer tree the window shows (its root fills the window); null shows nothing.
    virtual void setContent(std::shared_ptr<platform::layers::Layer> root) = 0;
    // The layers changed (one configuration or one tick): the window shows them from now on.
    virtual void commit() = 0;
    // For good; a closed window does nothing more.
    virtual void close() = 0;
};

class SeasonalWindowFactory {
public:
    virtual ~SeasonalWindowFactory() = default;
    // A hidden window over the frame (global points).
    virtual std::unique_ptr<SeasonalSurfaceWindow> makeWindow(const platform::DisplayRect& frame) = 0;
};

// The pair of decoration windows of one display: the background window shows the theme's still
// decoration view, the foreground window a clear container holding the particle view (and, during
// a flight there, the sleigh beneath the particles).
class SeasonalSurface {
public:
    // Makes both windows over the usable frame and the views for the settings' theme and the
    // frame's size, seeded with the display's identifier; nothing is shown until configure().
    SeasonalSurface(std::uint32_t identifier, const platform::DisplayRect& frame, const SeasonalSettings& settings,
                    SeasonalWindowFactory& windows, const platform::Clock& clock);
    ~SeasonalSurface();
    SeasonalSurface(const SeasonalSurface&) = delete;
    SeasonalSurface& operator=(const SeasonalSurface&) = delete;

    // Moves both windows to the frame; configures the views anew when the size or the theme
    // changed; and unless the placement is the same and both windows are shown at the wanted
    // levels already, sets the levels and the workspace behaviour and orders the windows in (the
    // background to the front of its level, or to the back for the desktop placement; the
    // foreground to the front).
    void configure(const platform::DisplayRect& frame, const SeasonalSettings& settings,
                   const SeasonalSurfaceLevels& levels);
    // Hides both windows, takes their contents away and closes them, background first each time.
    void close();
    // Ends the transaction of both windows when their layers changed since the last one.
    void commit();
    // The layers of both windows changed, or those of the foreground or the background alone.
    void touch() { backgroundChanged_ = foregroundChanged_ = true; }
    void touchForeground() { foregroundChanged_ = true; }
    void touchBackground() { backgroundChanged_ = true; }

    SeasonalSurfaceWindow& backgroundWindow() { return *backgroundWindow_; }
    SeasonalSurfaceWindow& foregroundWindow() { return *foregroundWindow_; }
    SeasonalDecorationView& background() { return *background_; }
    // The foreground window's root: clear, masking to its bounds.
    const std::shared_ptr<platform::layers::Layer>& foreground() const { return foreground_; }
    SeasonalParticleView& particles() { return *particles_; }
    std::uint32_t identifier() const { return identifier_; }
    const SeasonalSettings& settings() const { return settings_; }
    SeasonalSize size() const { return size_; }

    // The scene time the particle view was last advanced to; none forces the next advance.
    std::optional<double> lastTime;

private:
    void layOut(SeasonalSize size);

    std::unique_ptr<SeasonalSurfaceWindow> backgroundWindow_;
    std::unique_ptr<SeasonalSurfaceWindow> foregroundWindow_;
    std::unique_ptr<SeasonalDecorationView> background_;
    std::shared_ptr<platform::layers::Layer> backgroundRoot_;
    std::shared_ptr<platform::layers::Layer> foreground_;
    std::unique_ptr<SeasonalParticleView> particles_;
    std::uint32_t identifier_;
    SeasonalSettings settings_;
    SeasonalSize size_{};
    bool backgroundChanged_ = true;
    bool foregroundChanged_ = true;
    bool closed_ = false;
};

} // namespace tumbletoe
