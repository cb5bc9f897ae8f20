#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "app/behaviour/CompanionAudio.h"
#include "app/care/CareCalendar.h"
#include "app/care/CompanionCareStore.h"
#include "app/care/CompanionNotificationService.h"
#include "app/core/CompanionCatalog.h"
#include "app/core/CompanionSettings.h"
#include "app/core/VantryCompanionPreferences.h"
#include "app/core/controller/AppearanceArtworkCache.h"
#include "app/core/controller/CompanionStage.h"
#include "app/stage/AppResources.h"
#include "app/stage/DesktopIconReader.h"
#include "app/stage/DesktopPetSurface.h"
#include "app/stage/DisplayEnvironment.h"
#include "app/stage/DogAccidentWindow.h"
#include "framework/foundation/VantryLoginItemController.h"
#include "framework/foundation/VantryPreferences.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/core/DesktopOpener.h"
#include "platform/core/DisplayList.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/SessionEvents.h"
#include "platform/core/Uuid.h"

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

// The one coordinator of the running companion: it owns the settings, the two care tracks (the
// animals' and the baby's), the reminders, the login item, the artwork cache, the display
// environment, the sound player, the desktop icon reader and one pet surface for every selected
// display, and it is the only way by which menus, panes and windows change the system.
//
// Main thread only. Every closure it hands out holds it weakly and does nothing once it is gone;
// releasing it only releases what it holds, and all orderly teardown is in stop().
class CompanionController {
public:
    static constexpr std::string_view lastDesktopPositionKey = "VaviVezLastDesktopPosition";
    static constexpr double heartbeatInterval = 60;
    static constexpr double heartbeatTolerance = 2;
    static constexpr double departureTimeLimit = 195;

    // Loads the settings and both care diaries (advancing them to now); starts nothing.
    CompanionController(VantryPreferences& preferences, CompanionControllerServices services);
    ~CompanionController();
    CompanionController(const CompanionController&) = delete;
    CompanionController& operator=(const CompanionController&) = delete;

    // The owner's refresh hook (windows and menus), fired after a visible change.
    std::function<void()> onChange;
    // Opens the care menu; true when it did.
    std::function<bool()> onOpenCareSettings;

    // Construction, start, heartbeat and stop.
    void start();
    void stop(bool discardUnsavedCare);

    // Derived states, computed at every read.
    CompanionCareStore& activeCareStore();
    const CompanionCareStore& activeCareStore() const;
    bool isVaviVezActive() const;
    bool hasDepartedInVaviVezMode() const;
    bool babyMeltdown() const;
    bool desktopPresentationRunning() const;
    bool desktopPresentationVisible() const { return desktopPresentationRunning(); }
    bool isHidden() const;
    bool isPaused() const { return isHidden(); }

    // Care operations, departure and adoption.
    void advanceCare(bool allowReminderDelivery);
    void refreshCareReminders(bool allowDelivery);
    bool canRequestActivity(const CompanionAction& action) const;
    void requestAction(const std::string& actionID, bool careOnly);
    void cleanDesktopMess();
    void setCareEnabled(bool enabled);
    void setHolidayCare(bool enabled);
    void showFarewell();
    std::optional<std::string> careRecoveryTitle() const;
    void askToAdopt();
    void beginDeparture();
    void finishDeparture();
    void reconcileDepartureBulletin();
    void reconcileVaviVezPresentation();

    // Desktop icons.
    std::string iconStatus() const;
    bool canRequestIconAccess() const;
    void requestIconAccess();
    void readDesktopIcons();

    // Settings edits: `change` runs once, synchronously, on a copy that is then normalised, saved
    // key by key and applied.
    void editSettings(const std::function<void(CompanionSettings&)>& change);
    void selectSpecies(const std::string& speciesID);
    void selectAppearance(const std::string& appearanceID);
    void toggleHidden();
    void setInteractionMode(PetInteractionMode mode);
    void setIconCuriosityFromUser(bool enabled);
    void setStartOnLogin(bool enabled);
    void setNotificationsFromUser(bool enabled);

    // Surfaces, playback, renderer configuration and events.
    void reconcileSurfaces();
    void discardPetSurfaces();
    void applyConfiguration();
    PetRendererConfiguration rendererConfiguration(const DesktopPetSurface& surface) const;
    void reconcilePlayback();
    void refreshDogAccidentOverlays();
    std::optional<DogPlacement> dogAccidentPlacement() const;
    void rendererEvent(DesktopPetSurface& source, const PetRendererEvent& event);
    void finishFarewellWhenNoDisplayRemains();
    void environmentChanged(DisplayEnvironment::Change change);
    void configureSeasonalPresentation();

    // What the menus, panes and windows read.
    const CompanionSettings& settings() const { return settings_; }
    // The loop, clock and alerts it runs on, for the windows and menus around it.
    platform::MainLoop& mainLoop() const { return *services_.loop; }
    platform::DisplayList& displayList() const { return *services_.displays; }
    double currentTime() const { return services_.clock->now(); }
    CompanionAlerts* alerts() const { return services_.alerts; }
    int settingsRevision() const { return settingsRevision_; }
    bool isStarted() const { return started_; }
    // Whether the last stop() wrote the active care diary; true when it was told to discard the
    // unsaved care or the diary is unreadable (kept as it is).
    bool lastStopSaved() const { return lastStopSaved_; }
    bool isDeparting() const { return isDeparting_; }
    CompanionCareStore& animalCare() { return *animalCare_; }
    CompanionCareStore& babyCare() { return *babyCare_; }
    const CompanionCareStore& animalCare() const { return *animalCare_; }
    const CompanionCareStore& babyCare() const { return *babyCare_; }
    CompanionNotificationService& notifications() { return *notifications_; }
    VantryLoginItemController& login() { return *login_; }
    AppearanceArtworkCache& artwork() { return artwork_; }
    DisplayEnvironment& environment() { return *environment_; }
    CompanionAudio& audio() { return *audio_; }
    DesktopIconReader& iconReader() { return *iconReader_; }
    const std::vector<std::unique_ptr<DesktopPetSurface>>& surfaces() const { return surfaces_; }
    const std::map<std::string, std::unique_ptr<DogAccidentWindow>>& accidentWindows() const {
        return accidentWindows_;
    }
    const CompanionBulletin* departureBulletin() const { return departureBulletin_.get(); }
    const std::vector<glm::dvec2>& iconPositions() const { return iconPositions_; }
    const std::string& iconMessage() const { return iconMessage_; }
    const platform::Uuid& seasonalOwner() const { return seasonalOwner_; }

private:
    UserCalendar calendar() const;
    double now() const { return services_.clock->now(); }
    void changed() const;

    // Each file of the controller keeps its private helpers and fields in its own block below.

    // Start, heartbeat and stop (CompanionController.cpp).
    bool lastStopSaved_ = true;

    // Surfaces, playback and events (CompanionControllerSurfaces.cpp).
    // The edition reads desktop icons ("development" and "retail").
    bool iconCuriosityAllowed() const;
    // By identity: the surface is one of `surfaces_` (a report may come from one already dropped).
    bool holdsSurface(const DesktopPetSurface* surface) const;
    // The first surface that is ready and whose pet has not left: the one whose statuses and
    // sounds count.
    DesktopPetSurface* speakingSurface() const;
    DesktopPetSurfaceServices petSurfaceServices() const;
    void pushSeasonalState();

    // Desktop icons (CompanionControllerIcons.cpp).
    void iconReadCompleted(std::vector<glm::dvec2> points, std::optional<std::string> message);

    // Care operations and departure (CompanionControllerCare.cpp).
    bool environmentAwake() const;
    // Activates the program and shows a warning with one "OK"; false when the controller went
    // away while the alert was open.
    bool warn(const std::string& message, const std::string& informative);
    // The first ready surface that has not departed, when its pet has a location, as the anchor
    // under "VaviVezLastDesktopPosition"; the write's result is not used.
    void storeLastDesktopPosition();
    // The card's "Acknowledge" button for the diary revision it was made for.
    void acknowledgeDeparture(int revision);
    void closeDepartureBulletin();
    // Where the shown card was last put; none until it is placed.
    std::optional<DisplayRect> departureBulletinFrame_;
    // Closed cards, let go once the loop has run (a card may be closed from its own button).
    std::vector<std::unique_ptr<CompanionBulletin>> closedBulletins_;

    // Settings edits (CompanionControllerSettings.cpp).
    void settingsDidChange(const CompanionSettings& previous);
    std::string distributionChannel() const;
    void resetIconReading(const std::string& message);

    VantryPreferences& preferences_;
    CompanionControllerServices services_;
    VantryCompanionPreferences companionPreferences_;

    AppearanceArtworkCache artwork_;
    CompanionSettings settings_;
    int settingsRevision_ = 0;
    std::unique_ptr<DisplayEnvironment> environment_;
    std::unique_ptr<CompanionAudio> audio_;
    platform::Uuid seasonalOwner_;
    std::unique_ptr<DesktopIconReader> iconReader_;
    std::unique_ptr<CompanionCareStore> animalCare_;
    std::unique_ptr<CompanionCareStore> babyCare_;
    std::unique_ptr<CompanionNotificationService> notifications_;
    std::unique_ptr<VantryLoginItemController> login_;

    std::vector<std::unique_ptr<DesktopPetSurface>> surfaces_;
    std::map<std::string, std::unique_ptr<DogAccidentWindow>> accidentWindows_;
    bool started_ = false;
    bool isDeparting_ = false;
    std::unique_ptr<CompanionBulletin> departureBulletin_;
    std::optional<DisplayRect> primaryDisplayFrame_;
    std::vector<glm::dvec2> iconPositions_;
    std::string iconMessage_;
    platform::ScopedTimer heartbeat_;
    platform::ScopedTimer reconcileTask_;
    platform::ScopedTimer departureDeadline_;

    // Closures hold this weakly: they find it gone once the controller is.
    std::shared_ptr<CompanionController*> self_;
};

} // namespace tumbletoe
