#pragma once

#include "app/core/controller/AppearanceArtworkCache.h"
#include "app/core/controller/CompanionStage.h"
#include "platform/core/DisplayList.h"
#include "platform/core/MainLoop.h"

namespace tumbletoe {

// What the menus, panes and windows read of the running companion itself: the loop, the screens,
// the time, the alerts, the appearance pictures and whether the pet is on stage. The controller
// implements it.
class CompanionRuntime {
public:
    virtual ~CompanionRuntime() = default;

    // The loop the companion runs on.
    virtual platform::MainLoop& mainLoop() const = 0;
    // The screens the companion places surfaces on.
    virtual platform::DisplayList& displayList() const = 0;
    // The companion's clock now, in seconds.
    virtual double currentTime() const = 0;
    // The alerts the companion shows; none in a program without them.
    virtual CompanionAlerts* alerts() const = 0;
    // The appearance pictures.
    virtual AppearanceArtworkCache& artwork() = 0;
    // Started, not hidden, and the computer, the displays and the session awake.
    virtual bool desktopPresentationRunning() const = 0;
};

} // namespace tumbletoe
