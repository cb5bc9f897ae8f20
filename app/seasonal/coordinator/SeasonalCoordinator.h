#pragma once

#include "app/seasonal/SeasonalFlight.h"
#include "app/seasonal/SeasonalSettings.h"
#include "app/seasonal/coordinator/SeasonalLayout.h"
#include "app/seasonal/coordinator/SeasonalSantaStage.h"
#include "app/seasonal/coordinator/SeasonalSurface.h"

#include "platform/core/Clock.h"
#include "platform/core/DisplayList.h"
#include "platform/core/MainLoop.h"
#include "platform/core/SessionEvents.h"
#include "platform/core/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tumbletoe {

// What the coordinator runs on. Everything but `santa` is required; the loop, the clock, the
// displays, the session and the windows must outlive it.
struct SeasonalCoordinatorServices {
    platform::MainLoop* loop = nullptr;
    const platform::Clock* clock = nullptr;
    platform::DisplayList* displays = nullptr;
    platform::SessionEvents* session = nullptr;
    SeasonalWindowFactory* windows = nullptr;
    // None: no sleigh, and the flight schedule never advances.
    std::shared_ptr<SeasonalSantaScene> santa;
    // Read afresh at every layout.
    std::function<SeasonalWindowLevels()> levels = [] { return SeasonalWindowLevels::standard(); };
    // The flight schedule's seed, 1 ... 2^64 - 1; by default from the kernel's secure random source.
    std::function<std::uint64_t()> seed;
};

// The coordinator of the seasonal decorations. The program makes one in main over its services and
// hands it to every owner; tests make their own. Owners (each part of the program
// that shows the pet on the desktop) lease it: they hand over the theme and the placement, say
// whether they are visible and paused, and receive error texts. From the leases and the machine's
// sleep, the displays' sleep and the login session the coordinator decides whether the decoration
// windows exist (two per usable display), whether they move, and whether the sleigh flies.
//
// The decorations are *shown* while some owner is visible and the machine, its displays and the
// session are awake and active; they are *live* while some visible owner is also not paused. The
// scene clock advances only while live, by at most 1.5 s a step (1/15 s while a frame clock runs).
// Timers: a one-second layout timer (tolerance 0.1 s) while shown, and an animation timer (1/30 s
// at Christmas and New Year, 1/24 s otherwise, tolerance 0.004 s) while live and nothing else
// drives the scene. Main thread only.
class SeasonalCoordinator {
public:
    explicit SeasonalCoordinator(SeasonalCoordinatorServices services);
    ~SeasonalCoordinator();
    SeasonalCoordinator(const SeasonalCoordinator&) = delete;
    SeasonalCoordinator& operator=(const SeasonalCoordinator&) = delete;

    // ---- Owners -------------------------------------------------------------------------------
    // A new owner enters hidden and paused. An owner's error callback replaces its earlier one; none
    // keeps it. A new theme resets the scene (windows, clocks, flight, errors) first. The last
    // error, if any, is told to this owner unless it was told already.
    void configure(const platform::Uuid& owner, const PetModelValues& values,
                   std::function<void(const std::string&)> onError);
    // Unknown owners, and a state the owner is in already, are ignored.
    void setState(const platform::Uuid& owner, bool visible, bool paused);
    // Forgets the owner and what was told it; the last one leaving resets the scene.
    void remove(const platform::Uuid& owner);
    // Called when a flight's sleigh first comes into view while the scene runs; replaces the
    // earlier announcement (none: flights are not announced).
    void setOnSantaFlightStarted(std::function<void()> announce) { onSantaFlightStarted_ = std::move(announce); }

    // ---- What it keeps, for its owners' tests and its own --------------------------------------
    struct SceneClock {
        double time = 0;
    };
    const SeasonalLeaseBook& leases() const { return leases_; }
    double sceneTime() const { return clock_.time; }
    double particleTime() const { return particleClock_; }
    const SeasonalFlightScheduler& scheduler() const { return scheduler_; }
    SeasonalFlightScheduler& scheduler() { return scheduler_; }
    std::optional<std::uint64_t> announcedFlight() const { return announcedIdentifier_; }
    const std::map<std::uint32_t, std::unique_ptr<SeasonalSurface>>& surfaces() const { return surfaces_; }
    const std::vector<std::uint32_t>& activeDisplayIDs() const { return activeDisplayIDs_; }
    const std::map<std::uint32_t, std::string>& displayUUIDs() const { return displayUUIDs_; }
    SeasonalSantaPresentation* santa() const { return santa_.get(); }
    bool hasObservers() const { return displaysObserver_ != 0 || sessionObserver_ != 0; }
    bool hasAnimationTimer() const { return animationTimer_ != 0; }
    bool hasLayoutTimer() const { return layoutTimer_ != 0; }
    double animationInterval() const { return animationInterval_; }
    double lastTick() const { return lastTick_; }
    bool sleeping() const { return sleeping_; }
    bool screensSleeping() const { return screensSleeping_; }
    bool inactiveSession() const { return inactiveSession_; }
    bool isPreparingSanta() const { return santaPreparation_.has_value(); }
    bool santaFailed() const { return santaFailed_; }
    const std::optional<std::string>& lastError() const { return lastError_; }

    // Some visible owner, and nothing asleep or inactive.
    bool shown() const;
    // Some visible owner that is not paused, and nothing asleep or inactive.
    bool live() const;
    // The animation timer runs, or a visible paced sleigh that runs is the frame clock.
    bool hasFrameClock() const;

    // The longest error text kept and told, in characters.
    static constexpr std::size_t errorLimit = 1'024;
    // The first errorLimit characters (grapheme clusters) of the text, never splitting one.
    static std::string cutError(const std::string& message);

    // ---- Steps the timers and the environment take; public for tests --------------------------
    enum class Environment {
        screenParameters,
        willSleep,
        didWake,
        screensDidSleep,
        screensDidWake,
        sessionDidResignActive,
        sessionDidBecomeActive,
        activeSpaceDidChange,
    };
    void environmentChanged(Environment change);
    void refreshDisplays();
    void tick();
    void report(const std::string& message);

private:
    void reconcileActivity();
    void tearDownVisuals();
    void stopTimers();
    void installObservers();
    void removeObservers();
    void advanceSeasonalScene(bool catchingUp);
    void reconcileAnimationTimer();
    void deliver(const std::string& text, const platform::Uuid& owner);
    void reconcileDisplays();
    // `current`: the persistent identity of each of the ids that has one.
    void preserveRenumberedDisplays(const std::vector<std::uint32_t>& ids,
                                    std::map<std::uint32_t, std::string> current);
    void updateSanta();
    void destroySanta();
    void redrawSanta();
    // The sleigh cannot be drawn: no sleigh, and no Christmas animation timer, until a reset.
    // A failure of the sleigh presented as `presentation`; one told by a sleigh replaced since
    // changes nothing.
    void santaDidFail(std::uint64_t presentation, const std::string& error);
    void cancelSantaPreparation();
    void resetScene();
    void commitSurfaces();
    bool santaIsVisiblePacedClock() const;
    SeasonalSurfaceLevels currentLevels() const;

    SeasonalCoordinatorServices services_;
    SeasonalLeaseBook leases_;
    SceneClock clock_;
    double particleClock_ = 0;
    SeasonalFlightScheduler scheduler_;
    std::optional<std::uint64_t> announcedIdentifier_;
    std::function<void()> onSantaFlightStarted_;
    std::map<std::uint32_t, std::unique_ptr<SeasonalSurface>> surfaces_;
    std::vector<std::uint32_t> activeDisplayIDs_;
    std::map<std::uint32_t, std::string> displayUUIDs_;
    std::unique_ptr<SeasonalSantaPresentation> santa_;
    std::map<platform::Uuid, std::function<void(const std::string&)>> callbacks_;
    std::map<platform::Uuid, std::string> reported_;
    platform::DisplayList::ObserverId displaysObserver_ = 0;
    platform::SessionEvents::ObserverId sessionObserver_ = 0;
    platform::TimerId animationTimer_ = 0;
    double animationInterval_ = 0;
    platform::TimerId layoutTimer_ = 0;
    double lastTick_ = 0;
    bool sleeping_ = false;
    bool screensSleeping_ = false;
    bool inactiveSession_ = false;
    // The running preparation of the Santa scene: its stop and its generation (a finished
    // preparation whose generation is no longer the current one changes nothing).
    std::optional<std::stop_source> santaPreparation_;
    std::uint64_t santaGeneration_ = 0;
    std::uint64_t santaPresentation_ = 0; // of the sleigh presented last
    bool santaFailed_ = false;
    std::optional<std::string> lastError_;
    // Held weakly by the observers, the posted notices, the timers and the sleigh's callbacks.
    std::shared_ptr<SeasonalCoordinator*> self_;
};

} // namespace tumbletoe
