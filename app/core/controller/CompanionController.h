#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/behaviour/CompanionAudio.h"
#include "app/care/CareCalendar.h"
#include "app/core/VantryCompanionPreferences.h"
#include "app/core/controller/AppearanceArtworkCache.h"
#include "app/core/controller/CompanionCare.h"
#include "app/core/controller/CompanionDesktopIcons.h"
#include "app/core/controller/CompanionRuntime.h"
#include "app/core/controller/CompanionSettingsEditor.h"
#include "app/core/controller/CompanionStage.h"
#include "app/core/controller/CompanionSurfaces.h"
#include "app/stage/DesktopIconReader.h"
#include "app/stage/DesktopPetSurface.h"
#include "app/stage/DisplayEnvironment.h"
#include "framework/foundation/VantryLoginItemController.h"
#include "framework/foundation/VantryPreferences.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/core/DesktopOpener.h"
#include "platform/core/DisplayList.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/SessionEvents.h"

namespace tumbletoe {

// Everything the controller runs on. All must outlive it.
struct CompanionControllerServices {
    platform::MainLoop* loop = nullptr;
    const platform::Clock* clock = nullptr;
    platform::BackgroundWork* work = nullptr;
    platform::DisplayList* displays = nullptr;
    platform::SessionEvents* session = nullptr;
    platform::NotificationCenter* notifications = nullptr;
    platform::DesktopOpener* opener = nullptr;
    CompanionStage* stage = nullptr;
    CompanionAlerts* alerts = nullptr;
    SeasonalPresentation* seasonal = nullptr;
    // Sound: clips, time and chance.
    CompanionAudio::Services audio;
    // The desktop's icon files; none: the session's own.
    std::shared_ptr<const DesktopItemSource> desktopItems;
    // The edition's distribution channel at each call; none: the build's.
    std::function<std::string()> channel;
    // The user's calendar at each call; none: the system's current one.
    std::function<UserCalendar()> calendar;
    // Where the launch-at-login entry lives; none: the session's own.
    std::optional<VantryLoginItemController::Location> loginLocation;
    // Makes a surface's renderers; none: pet renderers in the surface's window.
    DesktopPetSurfaceServices surfaceServices;
};

// The one coordinator of the running companion and the owner of its parts: the settings editor
// (the settings record and the login item), the care (both care tracks, the reminders and the life
// of a departed pet), the surfaces (one pet surface for every selected display, the accident
// overlays and the seasonal decorations), the desktop icons and the artwork cache, besides the
// display environment and the sound player they share. It starts, beats and stops them; menus,
// panes and windows change the system only through its parts' interfaces.
//
// Main thread only. Every closure it or a part hands out holds it weakly and does nothing once it
// is gone; releasing it only releases what it holds, and all orderly teardown is in stop().
class CompanionController final : public CompanionRuntime {
public:
    // Seconds between two heartbeats (each advances the care), and the timer's tolerance.
    static constexpr double heartbeatInterval = 60;
    static constexpr double heartbeatTolerance = 2;

    // Loads the settings and both care diaries (advancing them to now); starts nothing.
    CompanionController(VantryPreferences& preferences, CompanionControllerServices services);
    ~CompanionController() override;
    CompanionController(const CompanionController&) = delete;
    CompanionController& operator=(const CompanionController&) = delete;

    // Sets the owner's refresh hook (windows and menus), fired after a visible change.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
    // Sets how the care menu is opened (the hook answers true when it did), for the reminders.
    void setOnOpenCareSettings(std::function<bool()> open) { onOpenCareSettings_ = std::move(open); }
    // How the care menu is opened; empty until set.
    const std::function<bool()>& onOpenCareSettings() const { return onOpenCareSettings_; }

    // Hooks up the parts, starts the environment, the reminders and the heartbeat, and shows the
    // surfaces; nothing when already started.
    void start();
    // Stops everything in order and writes the active care diary unless told to discard the unsaved
    // care; nothing when not started.
    void stop(bool discardUnsavedCare);
    // Whether start() ran without a stop() since.
    bool isStarted() const { return started_; }
    // Whether the last stop() wrote the active care diary; true when it was told to discard the
    // unsaved care or the diary is unreadable (kept as it is).
    bool lastStopSaved() const { return lastStopSaved_; }

    // Started, not hidden, and the computer, the displays and the session awake: the pet is on stage.
    bool desktopPresentationRunning() const override;
    // The surfaces show nothing: the presentation is not running, or the pet has left and its walk
    // is over.
    bool isHidden() const;

    // The loop it runs on.
    platform::MainLoop& mainLoop() const override { return *services_.loop; }
    // The screens it places surfaces on.
    platform::DisplayList& displayList() const override { return *services_.displays; }
    // The clock's time now, in seconds.
    double currentTime() const override { return services_.clock->now(); }
    // The alerts it shows; none in a program without them.
    CompanionAlerts* alerts() const override { return services_.alerts; }
    // The appearance pictures for menus, panes and windows.
    AppearanceArtworkCache& artwork() override { return artwork_; }

    // Its parts.
    // The care operations, the reminders and the departure.
    CompanionCare& care() { return *care_; }
    const CompanionCare& care() const { return *care_; }
    // The pet surfaces, playback, accident overlays and seasonal decorations.
    CompanionSurfaces& surfaces() { return *surfaces_; }
    const CompanionSurfaces& surfaces() const { return *surfaces_; }
    // The settings record and its edits.
    CompanionSettingsEditor& editor() { return *editor_; }
    const CompanionSettingsEditor& editor() const { return *editor_; }
    // Desktop icon curiosity.
    CompanionDesktopIcons& icons() { return *icons_; }
    const CompanionDesktopIcons& icons() const { return *icons_; }
    // Sleep, wake, session and screen changes.
    DisplayEnvironment& environment() { return *environment_; }
    // The sound player.
    CompanionAudio& audio() { return *audio_; }

private:
    // The parts reach the runtime they share (services, preferences, the change hook) here.
    friend class CompanionCare;
    friend class CompanionSurfaces;
    friend class CompanionSettingsEditor;
    friend class CompanionDesktopIcons;

    // The user's calendar now.
    UserCalendar calendar() const;
    // Fires the owner's refresh hook.
    void changed() const;
    // Neither the computer nor the displays asleep, and the session active.
    bool environmentAwake() const;
    // Activates the program and shows a warning with one "OK"; false when the controller went
    // away while the alert was open.
    bool warn(const std::string& message, const std::string& informative);
    // The edition's distribution channel.
    std::string distributionChannel() const;
    // The edition reads desktop icons ("development" and "retail").
    bool iconCuriosityAllowed() const;
    // Held weakly by every closure of the controller and its parts.
    std::weak_ptr<CompanionController*> weak() const { return self_; }

    VantryPreferences& preferences_;
    CompanionControllerServices services_;
    VantryCompanionPreferences companionPreferences_;
    std::function<void()> onChange_;
    std::function<bool()> onOpenCareSettings_;

    AppearanceArtworkCache artwork_;
    std::unique_ptr<DisplayEnvironment> environment_;
    std::unique_ptr<CompanionAudio> audio_;
    std::unique_ptr<CompanionDesktopIcons> icons_;
    std::unique_ptr<CompanionSettingsEditor> editor_;
    std::unique_ptr<CompanionCare> care_;
    std::unique_ptr<CompanionSurfaces> surfaces_;
    bool started_ = false;
    bool lastStopSaved_ = true;
    platform::ScopedTimer heartbeat_;

    // Closures hold this weakly: they find it gone once the controller is.
    std::shared_ptr<CompanionController*> self_;
};

} // namespace tumbletoe
