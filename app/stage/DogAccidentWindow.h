#pragma once

#include "app/stage/DesktopPetSurface.h"
#include "app/stage/DogAccidentView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tumbletoe {

// The dog's accidents on a display that has no ready pet surface: a desktop pet window of their
// own over the display's visible frame, showing only the accident view, placed like the pet window.
// Main thread only.
class DogAccidentWindow {
public:
    // The window over the display's visible frame; it keeps full opacity. Nothing is shown until
    // show().
    explicit DogAccidentWindow(std::unique_ptr<DesktopSurfaceWindow> window);
    ~DogAccidentWindow();
    DogAccidentWindow(const DogAccidentWindow&) = delete;
    DogAccidentWindow& operator=(const DogAccidentWindow&) = delete;

    // The display's accidents, its visible frame (global points) and the placement text. A new
    // placement is applied and the window ordered again (in front of its level for
    // "above-windows", at the back of it otherwise); with the same placement a visible window
    // only takes the new frame and accidents. The accidents are drawn again only when they changed.
    void show(std::vector<DogAccident> accidents, const DisplayRect& in, const std::string& placement);

    // Orders the window out and closes it for good (no longer needed).
    void close();

    DesktopSurfaceWindow& window() { return *window_; }
    const DogAccidentView& view() const { return view_; }
    // The placement text last applied; none before the first show().
    const std::optional<std::string>& placement() const { return placement_; }

private:
    std::unique_ptr<DesktopSurfaceWindow> window_;
    DogAccidentView view_;
    std::optional<std::string> placement_;
    bool closed_ = false;
};

} // namespace tumbletoe
