#pragma once

#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/VantryProduct.h"
#include "framework/online/VantryAnnouncementService.h"
#include "framework/online/VantryRecommendation.h"
#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Uuid.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Decides which of a list of recommendations is shown: the one at the stored position first, then
// the next one every 30 seconds of uptime while one is shown, until the user switches news and
// recommendations off ("WebNoticesCheckDisabled", the announcement service's switch too) or
// dismisses them for the session. The position after the one shown is stored at every new
// selection, so the next launch continues the rotation.
//
// Main thread only. The rotation is a repeating main-loop timer (30 s, tolerance 0.5 s) measured
// against a deadline on the clock's uptime; each firing is posted to the loop and runs only while
// the rotation it belongs to is still the current one. Start and stop move a lifecycle generation
// on, so a checks observer registered for an earlier start removes itself.
class VantryRecommendationService {
public:
    using Observer = std::function<void(const std::optional<VantryRecommendation>&)>;

    static constexpr const char* disabledKey = VantryAnnouncementService::disabledKey;
    static constexpr const char* nextKey = "VantryNextRecommendation";
    static constexpr double rotationInterval = 30;
    static constexpr double rotationTolerance = 0.5;
    static constexpr std::size_t maximumRecommendations = 64;
    static constexpr const char* invalidCatalogMessage =
        "The recommendation catalog is too large or contains duplicate items.";
    static constexpr const char* saveFailureLine = "The next local recommendation could not be saved.";

    // Throws VantryError (invalid) when catalog holds more than 64 recommendations or two with the
    // same id. announcements: told when the switch changes here, and tells of changes made there;
    // held weakly, so it may go away first.
    VantryRecommendationService(platform::MainLoop& loop, const VantryProduct& product,
                                std::vector<VantryRecommendation> catalog, VantryPreferences& preferences,
                                VantryAnnouncementService* announcements = nullptr,
                                const platform::Clock& clock = platform::SystemClock::shared());
    ~VantryRecommendationService();
    VantryRecommendationService(const VantryRecommendationService&) = delete;
    VantryRecommendationService& operator=(const VantryRecommendationService&) = delete;

    void start();
    void stop();

    const std::optional<VantryRecommendation>& currentRecommendation() const { return current_; }
    // The product allows recommendations and its channel is "retail" or "development".
    bool allowsRecommendations() const { return allowsRecommendations_; }
    // Allowed, and not switched off.
    bool isEnabled() const;
    // Stores the switch (shared with the announcement checks); false when recommendations are not
    // allowed or the write failed, and nothing else happens then.
    bool setEnabled(bool enabled);
    // Shows nothing more for this service's life, across stop and start.
    bool dismissForSession();
    // Re-reads the preferences after they changed behind the service's back.
    void preferencesDidReload();

    // Called at once with the current recommendation, then at every change.
    platform::Uuid addObserver(Observer observer);
    void removeObserver(const platform::Uuid& identifier);

    std::size_t selectedIndex() const { return selectedIndex_; }
    bool isStarted() const { return started_; }
    bool isRotating() const { return rotationTimer_.isActive(); }
    const std::optional<double>& rotationDeadline() const { return rotationDeadline_; }

private:
    void refresh();
    void tellObservers();
    void startRotation();
    void cancelRotation();
    void rotationTick();
    bool switchedOff() const;
    // The announcement service while it exists.
    VantryAnnouncementService* announcements() const;

    platform::MainLoop& loop_;
    const platform::Clock& clock_;
    VantryPreferences& preferences_;
    std::weak_ptr<VantryAnnouncementService*> announcements_;
    std::vector<VantryRecommendation> catalog_;
    bool allowsRecommendations_;
    std::size_t selectedIndex_ = 0;
    std::optional<VantryRecommendation> current_;
    bool started_ = false;
    std::uint64_t lifecycleGeneration_ = 0;
    bool dismissedThisSession_ = false;
    bool advancedForSelection_ = false;
    bool refreshedOnce_ = false;
    std::optional<platform::Uuid> checksObserver_;
    std::map<platform::Uuid, Observer> observers_;
    platform::ScopedTimer rotationTimer_;
    std::optional<double> rotationDeadline_;
    std::uint64_t rotationGeneration_ = 0;
    // Timers, posted work and observers reach the service through this; null once it is gone.
    std::shared_ptr<VantryRecommendationService*> self_;
};
