/*
 * Runs the seasonal decorations: owners lease a theme, and their combined state decides which
 * displays get a surface, when time moves and when the sleigh flies. State changes and environment
 * notices lead to reconcileActivity(), which builds or tears down surfaces, observers and the
 * layout timer. Time is driven by an animation timer, the sleigh's own paced clock or the
 * one-second layout timer, and ends in advanceSeasonalScene(), which adds a capped step and
 * commits the surfaces. Deferred callbacks hold a weak reference to self_, so they do nothing once
 * the coordinator is gone.
 */
#include "app/seasonal/coordinator/SeasonalCoordinator.h"

#include "app/seasonal/artwork/SeasonalSpriteImages.h"
#include "app/stage/PetPerformanceCapture.h"
#include "platform/core/MemoryRetention.h"
#include "framework/foundation/TextCut.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tumbletoe {
namespace {

constexpr double layoutInterval = 1.0;
constexpr double layoutTolerance = 0.1;
constexpr double animationTolerance = 0.004;
// The longest step one ordinary frame may add. A frame that comes 0.5 s late moves the scene by
// about 0.067 s, so things do not jump.
constexpr double frameClockCap = 1.0 / 15.0;
// The longest step when no frame clock is running or a stalled one is made up for. It has to
// exceed the layout interval plus its tolerance, 1.1 s, or the once-a-second ticks would lose
// time.
constexpr double catchUpCap = 1.5;
constexpr double staleFrameClock = 0.25;
constexpr double sleighInterval = 1.0 / 30.0;
constexpr char sleighFailure[] = "The Christmas sleigh could not be displayed. ";

// Uniform in 1 ... 2^64 - 1: 64 bits from the kernel, drawn again on 0.
std::uint64_t secureSeed() {
    for (;;) {
        std::uint64_t seed = 0;
        std::size_t filled = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(&seed);
        // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop fills the seed piece by piece and goes on after EINTR. Any other error is thrown.
        while (filled < sizeof seed) {
            const ssize_t got = ::getrandom(bytes + filled, sizeof seed - filled, 0);
            if (got < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "getrandom");
            }
            filled += static_cast<std::size_t>(got);
        }
        if (seed != 0) return seed;
    }
}

std::uint64_t drawSeed(const SeasonalCoordinatorServices& services) {
    const std::uint64_t seed = services.seed ? services.seed() : secureSeed();
    // A supplied seed function may return 0. It is turned into 1, so the scheduler is not seeded
    // with 0 from either source.
    return seed == 0 ? 1 : seed;
}

bool intersects(const SeasonalRect& a, const SeasonalRect& b) {
    // Empty rectangles and mere contact do not count. A frame at x = -100 with width 100 ends at 0
    // and does not yet meet a viewport that starts there.
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width && b.x < a.x + a.width &&
           a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

// The seed is drawn from the member, because the parameter has been moved from by then, so
// services_ must be declared before scheduler_. self_ holds a pointer to this object, and
// callbacks keep weak references to it. The sleigh scene and the seed function may be left out;
// the five services checked below may not.
SeasonalCoordinator::SeasonalCoordinator(SeasonalCoordinatorServices services)
    : services_(std::move(services)), scheduler_(drawSeed(services_)),
      self_(std::make_shared<SeasonalCoordinator*>(this)) {
    if (!services_.loop || !services_.clock || !services_.displays || !services_.session || !services_.windows)
        throw std::invalid_argument("the seasonal coordinator needs a loop, a clock, displays, a session and windows");
    if (!services_.levels) services_.levels = [] { return SeasonalWindowLevels::standard(); };
}

SeasonalCoordinator::~SeasonalCoordinator() {
    // Visuals and observers go while the services can still be called. self_ is then reset before
    // the members are destroyed, so a callback still queued on the loop finds nothing to lock.
    tearDownVisuals();
    removeObservers();
    self_.reset();
}

bool SeasonalCoordinator::shown() const {
    // Decides whether surfaces exist, while live() decides whether their time moves. The two
    // differ in the lease they ask for, so a scene can stay on screen with its clock stopped.
    return leases_.visible() && !sleeping_ && !screensSleeping_ && !inactiveSession_;
}

bool SeasonalCoordinator::live() const {
    return leases_.running() && !sleeping_ && !screensSleeping_ && !inactiveSession_;
}

bool SeasonalCoordinator::santaIsVisiblePacedClock() const {
    // While this holds, the sleigh's own clock calls tick() through the advance callback, and the
    // animation timer is not needed.
    return santa_ && santa_->running && santa_->isPaced() && !santa_->isHidden();
}

bool SeasonalCoordinator::hasFrameClock() const { return animationTimer_ != 0 || santaIsVisiblePacedClock(); }

std::string SeasonalCoordinator::cutError(const std::string& message) {
    return TextCut::prefixGraphemes(message, errorLimit);
}

// ---- Owners -------------------------------------------------------------------------------------

void SeasonalCoordinator::configure(const platform::Uuid& owner, const PetModelValues& values,
                                    std::function<void(const std::string&)> onError) {
    // Read before the lease book takes the new values, since its settings are overwritten by the
    // next call.
    const SeasonalTheme previous = leases_.settings.theme;
    const bool changed = leases_.configure(owner, values);
    if (onError) callbacks_[owner] = std::move(onError);
    if (leases_.settings.theme != previous) {
        // The surfaces go before the sprite cache, so that their layers have let go of the
        // pictures by the time the cache drops its references and the freed memory is offered
        // back.
        tearDownVisuals();
        if (services_.santa) services_.santa->release();
        // What the old theme painted goes with it, and the memory it held back to the system.
        SeasonalSpriteImages::releaseAll();
        platform::askToGiveBackFreedMemory();
        clock_.time = 0;
        particleClock_ = 0;
        scheduler_.drop();
        announcedIdentifier_.reset();
        // A failed sleigh stays failed for as long as the theme lasts. A change of theme gives it
        // another chance, and clearing reported_ lets the same message reach the owners again.
        santaFailed_ = false;
        lastError_.reset();
        reported_.clear();
    }
    if (changed) reconcileActivity();
    // An owner that joins after a failure still hears of it. deliver() stays silent if this owner
    // has already been told the same text.
    if (lastError_) deliver(*lastError_, owner);
}

void SeasonalCoordinator::setState(const platform::Uuid& owner, bool visible, bool paused) {
    const auto found = leases_.owners.find(owner);
    // Unknown owners and unchanged states are ignored, so callers may repeat a state without cost.
    if (found == leases_.owners.end() || found->second == SeasonalLeaseBook::State{visible, paused}) return;
    const bool wasLive = live();
    const bool wasShown = shown();
    // Counts the time up to this moment while the scene is still live. After the change,
    // advanceSeasonalScene() would return without adding it. A lastTick_ of 0 means the clock is
    // not running.
    if (wasLive && lastTick_ > 0) tick();
    leases_.setState(owner, visible, paused);
    // One owner's change often leaves the combined result alone, for instance when a second owner
    // keeps the scene running, and then nothing is rebuilt.
    if (live() != wasLive || shown() != wasShown) reconcileActivity();
}

void SeasonalCoordinator::remove(const platform::Uuid& owner) {
    leases_.remove(owner);
    callbacks_.erase(owner);
    reported_.erase(owner);
    // Comes before the release below: with no owner left it closes the surfaces and removes the
    // observers, so the sleigh scene and the pictures are no longer on show when they are given
    // up.
    reconcileActivity();
    if (leases_.owners.empty()) {
        if (services_.santa) services_.santa->release();
        SeasonalSpriteImages::releaseAll();
        platform::askToGiveBackFreedMemory();
        scheduler_.drop();
        announcedIdentifier_.reset();
        clock_.time = 0;
        particleClock_ = 0;
        santaFailed_ = false;
        lastError_.reset();
    }
}

// ---- Activity -----------------------------------------------------------------------------------

void SeasonalCoordinator::reconcileActivity() {
    // There are three outcomes: no owner or no theme removes everything, a hidden theme keeps its
    // observers alone, and a shown theme gets surfaces and the layout timer.
    if (!leases_.owners.empty() && leases_.settings.theme != SeasonalTheme::off) {
        // Installed even while hidden, because the notice that ends sleep or brings the session
        // back arrives through these observers.
        installObservers();
        if (!shown()) {
            tearDownVisuals();
            return;
        }
        reconcileDisplays();
        // Without a usable display nothing needs a clock. The observers stay, and a notice about
        // changed screens leads back here.
        if (surfaces_.empty()) {
            stopTimers();
            return;
        }
        if (!layoutTimer_)
            layoutTimer_ = services_.loop->scheduleRepeating(
                layoutInterval,
                [weak = std::weak_ptr(self_)] {
                    if (const auto self = weak.lock()) (*self)->refreshDisplays();
                },
                layoutTolerance);
        return;
    }
    tearDownVisuals();
    removeObservers();
}

void SeasonalCoordinator::tearDownVisuals() {
    // The order matters. Preparation is cancelled first so that its completion is ignored, then
    // the timers stop, and the sleigh goes before the surface that holds it. The scene clock and
    // the scheduler are left alone, so a theme that was hidden goes on from where it stood.
    cancelSantaPreparation();
    stopTimers();
    destroySanta();
    // Closed before they leave the dictionary, so nothing a window does meanwhile finds it half gone.
    for (auto& [id, surface] : surfaces_) surface->close();
    surfaces_.clear();
    activeDisplayIDs_.clear();
}

void SeasonalCoordinator::stopTimers() {
    if (animationTimer_) services_.loop->cancel(animationTimer_);
    if (layoutTimer_) services_.loop->cancel(layoutTimer_);
    animationTimer_ = 0;
    layoutTimer_ = 0;
    // Marks the clock as stopped. The next start takes the current uptime as its base, so the time
    // spent hidden is not added to the scene.
    lastTick_ = 0;
}

void SeasonalCoordinator::installObservers() {
    // Keeps repeated calls from registering twice, as reconcileActivity() comes through here on
    // each pass with an active theme.
    if (hasObservers()) return;
    // Each notice is handed to the main loop again, so it never runs inside a reconcile.
    const auto post = [loop = services_.loop, weak = std::weak_ptr(self_)](Environment change) {
        loop->post([weak, change] {
            if (const auto self = weak.lock()) (*self)->environmentChanged(change);
        });
    };
    displaysObserver_ = services_.displays->addObserver([post] { post(Environment::screenParameters); });
    sessionObserver_ = services_.session->addObserver([post](platform::SessionEvent event) {
        switch (event) {
        case platform::SessionEvent::willSleep: return post(Environment::willSleep);
        case platform::SessionEvent::didWake: return post(Environment::didWake);
        case platform::SessionEvent::displaysDidSleep: return post(Environment::screensDidSleep);
        case platform::SessionEvent::displaysDidWake: return post(Environment::screensDidWake);
        case platform::SessionEvent::sessionDidResignActive: return post(Environment::sessionDidResignActive);
        case platform::SessionEvent::sessionDidBecomeActive: return post(Environment::sessionDidBecomeActive);
        case platform::SessionEvent::workspaceDidChange: return post(Environment::activeSpaceDidChange);
        }
    });
}

void SeasonalCoordinator::removeObservers() {
    if (displaysObserver_) services_.displays->removeObserver(displaysObserver_);
    if (sessionObserver_) services_.session->removeObserver(sessionObserver_);
    displaysObserver_ = 0;
    sessionObserver_ = 0;
    // With the observers gone, no waking notice could clear these flags, and one left set would
    // keep a later theme hidden.
    sleeping_ = false;
    screensSleeping_ = false;
    inactiveSession_ = false;
}

void SeasonalCoordinator::environmentChanged(Environment change) {
    // The flags below may end the live state, so the elapsed time is added first.
    if (live() && lastTick_ > 0) tick();
    // A notice queued before removeObservers() can still arrive after it. It must not set a flag
    // that nobody would clear.
    if (leases_.owners.empty() || leases_.settings.theme == SeasonalTheme::off) return;
    switch (change) {
    case Environment::willSleep: sleeping_ = true; break;
    case Environment::didWake: sleeping_ = false; break;
    case Environment::screensDidSleep: screensSleeping_ = true; break;
    case Environment::screensDidWake: screensSleeping_ = false; break;
    case Environment::sessionDidResignActive: inactiveSession_ = true; break;
    case Environment::sessionDidBecomeActive: inactiveSession_ = false; break;
    // These change no flag. The reconcile that follows reads the displays anew.
    case Environment::screenParameters:
    case Environment::activeSpaceDidChange: break;
    }
    reconcileActivity();
}

// ---- Time ---------------------------------------------------------------------------------------

void SeasonalCoordinator::refreshDisplays() {
    if (!shown()) {
        reconcileActivity();
        return;
    }
    // Without a frame clock, as between two sleigh flights, this once-a-second call is what moves
    // time. The larger cap then applies, so the full second counts.
    if (live() && !hasFrameClock()) {
        tick();
        reconcileDisplays();
        return;
    }
    // The sleigh's clock should be ticking but has been silent for more than a quarter of a
    // second. The scene is moved on here with the catch-up cap, since the frame cap would count
    // only 1/15 s of the gap.
    if (live() && santaIsVisiblePacedClock() && services_.clock->uptime() - lastTick_ > staleFrameClock)
        PetPerformanceCapture::measure(PetPerformanceCapture::Section::seasonalTick,
                                       [this] { advanceSeasonalScene(true); });
    reconcileDisplays();
}

void SeasonalCoordinator::tick() {
    PetPerformanceCapture::measure(PetPerformanceCapture::Section::seasonalTick,
                                   [this] { advanceSeasonalScene(false); });
}

void SeasonalCoordinator::advanceSeasonalScene(bool catchingUp) {
    // A tick can come after the scene has stopped being live. Reconciling then stops the timers
    // instead of moving time.
    if (!live()) {
        reconcileActivity();
        return;
    }
    const double now = services_.clock->uptime();
    double delta = now - lastTick_;
    // Written as a negation so that NaN is caught along with zero and negative steps. Such a step
    // only sets the base for the next one.
    if (!(delta > 0) || !std::isfinite(delta)) {
        lastTick_ = now;
        return;
    }
    const double cap = hasFrameClock() && !catchingUp ? frameClockCap : catchUpCap;
    // What exceeds the cap is dropped for good, because lastTick_ moves to now. After a gap of 0.5
    // s under a frame clock, about 0.43 s are not made up later.
    delta = std::min(delta, cap);
    clock_.time += delta;
    lastTick_ = now;
    particleClock_ += delta;
    if (leases_.settings.theme != SeasonalTheme::christmas) {
        for (auto& [id, surface] : surfaces_) {
            // A surface already brought to this time, for instance by reconcileDisplays(), is not
            // advanced twice.
            if (surface->lastTime && *surface->lastTime == clock_.time) continue;
            surface->lastTime = clock_.time;
            surface->particles().advance(clock_.time, particleClock_);
            surface->touchForeground();
        }
        commitSurfaces();
        return;
    }
    // The scheduler's time stands still until the sleigh can be shown, so a flight does not pass
    // unseen during preparation. The calls after it depend on this order: the sleigh follows the
    // new flight, the timer follows the sleigh, and the commit comes last.
    if (services_.santa && services_.santa->isPrepared()) scheduler_.advance(delta, activeDisplayIDs_, true, cap);
    updateSanta();
    reconcileAnimationTimer();
    commitSurfaces();
}

void SeasonalCoordinator::reconcileAnimationTimer() {
    const bool isLive = live();
    if (isLive && lastTick_ == 0) lastTick_ = services_.clock->uptime();
    if (!isLive) lastTick_ = 0;
    if (santa_) {
        // Must be set before notNeeded is worked out, because santaIsVisiblePacedClock() reads it.
        // A paced sleigh that is stopped or hidden has its interval taken away.
        santa_->running = isLive && !surfaces_.empty();
        if (santa_->isPaced())
            santa_->setInterval(santa_->running && !santa_->isHidden() ? std::optional<double>(sleighInterval)
                                                                       : std::nullopt);
    }
    const SeasonalTheme theme = leases_.settings.theme;
    // At Christmas the timer is needed only while a flight is under way that the sleigh's own
    // clock does not drive. Other themes need it whenever they are live and have a surface.
    const bool notNeeded =
        !isLive || surfaces_.empty() ||
        (theme == SeasonalTheme::christmas && (!scheduler_.flight || santaFailed_ || santaIsVisiblePacedClock()));
    if (notNeeded) {
        if (animationTimer_) services_.loop->cancel(animationTimer_);
        animationTimer_ = 0;
        return;
    }
    // A running timer keeps its interval. That depends on the theme alone, and a change of theme
    // stops the timers first.
    if (animationTimer_) return;
    animationInterval_ = theme == SeasonalTheme::christmas || theme == SeasonalTheme::newYear ? 1.0 / 30.0 : 1.0 / 24.0;
    animationTimer_ = services_.loop->scheduleRepeating(
        animationInterval_,
        [weak = std::weak_ptr(self_)] {
            if (const auto self = weak.lock()) (*self)->tick();
        },
        animationTolerance);
}

// ---- Errors -------------------------------------------------------------------------------------

void SeasonalCoordinator::report(const std::string& message) {
    // Kept so that configure() can pass it to owners that join later.
    lastError_ = cutError(message);
    // Text and owners are copied before the first delivery, since a callback may add or remove
    // owners or replace the last error during the loop.
    const std::string text = *lastError_;
    std::vector<platform::Uuid> owners;
    for (const auto& [owner, state] : leases_.owners) owners.push_back(owner);
    for (const platform::Uuid& owner : owners) deliver(text, owner);
}

void SeasonalCoordinator::deliver(const std::string& text, const platform::Uuid& owner) {
    const auto told = reported_.find(owner);
    if (told != reported_.end() && told->second == text) return;
    const auto callback = callbacks_.find(owner);
    // Nothing is recorded for an owner without a callback, so one supplied later through
    // configure() still receives the message.
    if (callback == callbacks_.end() || !callback->second) return;
    // Recorded before the call, so a callback that leads back here with the same text is not
    // called again.
    reported_[owner] = text;
    const auto call = callback->second; // the callback may change the owners
    call(text);
}

// ---- Displays -----------------------------------------------------------------------------------

SeasonalSurfaceLevels SeasonalCoordinator::currentLevels() const {
    return SeasonalSurfaceLevels::forPlacement(leases_.settings.placement, services_.levels());
}

void SeasonalCoordinator::reconcileDisplays() {
    if (!shown()) return;
    const SeasonalSurfaceLevels levels = currentLevels();
    std::map<std::uint32_t, platform::DisplayRect> kept;
    std::map<std::uint32_t, std::optional<std::string>> identities;
    std::map<std::uint32_t, double> scales;
    const std::vector<platform::DisplayDescription> screens = services_.displays->displays();
    for (std::size_t index = 0; index < screens.size(); ++index) {
        const platform::DisplayDescription& screen = screens[index];
        const std::uint32_t id = SeasonalLayout::displayID(screen, index);
        const platform::DisplayRect usable =
            SeasonalLayout::usableFrame(screen.frame, screen.visibleFrame, screen.topInset);
        // The negated form also turns away NaN sizes. A display dropped here loses its surface
        // further down.
        if (!(usable.width >= 1 && usable.height >= 1)) continue;
        kept[id] = usable;
        identities[id] = screen.persistentIdentifier;
        scales[id] = screen.scale;
    }
    std::vector<std::uint32_t> ids;
    for (const auto& [id, frame] : kept) ids.push_back(id);
    // The persistent identities of the kept displays, for the renumbering.
    std::map<std::uint32_t, std::string> current;
    for (const auto& [id, identity] : identities)
        if (identity && !identity->empty()) current[id] = *identity;
    // Has to run before surfaces are looked up by number. Otherwise a renumbered display would get
    // a new surface and lose the one it had.
    preserveRenumberedDisplays(ids, std::move(current));

    const bool isLive = live();
    const SeasonalSettings& settings = leases_.settings;
    for (const auto& [id, frame] : kept) {
        auto found = surfaces_.find(id);
        if (found != surfaces_.end()) {
            found->second->configure(frame, settings, levels);
        } else {
            auto surface = std::make_unique<SeasonalSurface>(id, frame, settings, *services_.windows, *services_.clock);
            surface->configure(frame, settings, levels);
            found = surfaces_.emplace(id, std::move(surface)).first;
        }
        SeasonalSurface& surface = *found->second;
        // The still picture is painted at the display's pixels a point (again only when that changes).
        const double scale = scales[id];
        // A scale that is zero, negative or not finite is compared as 1.
        if (surface.background().contentsScale() != (std::isfinite(scale) && scale > 0 ? scale : 1)) {
            surface.background().setContentsScale(scale);
            surface.touchBackground();
        }
        if (SeasonalLightPresentation* lights = surface.background().lightPresentation()) {
            // The surface is marked only when the running state really changes, so the
            // once-a-second pass does not cause a redraw by itself. The snow below follows the
            // same pattern on the particle clock.
            const std::optional<bool> before = lights->timeline().isRunning();
            lights->timeline().setRunning(isLive, clock_.time);
            if (lights->timeline().isRunning() != before) surface.touchBackground();
        }
        if (SeasonalAnimationLayer* snow = surface.particles().snowTimeline()) {
            const std::optional<bool> before = snow->isRunning();
            snow->setRunning(isLive, particleClock_);
            if (snow->isRunning() != before) surface.touchForeground();
        }
        // Brings a new or lagging surface to the present time even when the scene is not live, so
        // it shows the right moment without waiting for a tick.
        if (!surface.lastTime || *surface.lastTime != clock_.time) {
            surface.lastTime = clock_.time;
            surface.particles().advance(clock_.time, particleClock_);
            surface.touchForeground();
        }
    }
    for (auto it = surfaces_.begin(); it != surfaces_.end();) {
        if (kept.count(it->first)) {
            ++it;
            continue;
        }
        // The sleigh sits in this surface's foreground, so it goes first. The surface then leaves
        // the map before it is closed, and lookups made meanwhile do not find it.
        if (santa_ && santa_->displayID == it->first) destroySanta();
        std::unique_ptr<SeasonalSurface> gone = std::move(it->second);
        it = surfaces_.erase(it);
        gone->close();
    }
    activeDisplayIDs_ = ids;
    // The scheduler learns of the new displays before updateSanta() reads its flight, and the
    // commit comes last to carry all changes together.
    scheduler_.reconcile(activeDisplayIDs_);
    updateSanta();
    reconcileAnimationTimer();
    commitSurfaces();
}

void SeasonalCoordinator::preserveRenumberedDisplays(const std::vector<std::uint32_t>& ids,
                                                     std::map<std::uint32_t, std::string> current) {
    // Compared as sets, so displays listed in another order do not count as a change. After a
    // teardown the active list is empty, and the identities are recorded afresh.
    if (std::set<std::uint32_t>(ids.begin(), ids.end()) ==
        std::set<std::uint32_t>(activeDisplayIDs_.begin(), activeDisplayIDs_.end()))
        return;
    for (auto it = current.begin(); it != current.end();)
        it = std::find(ids.begin(), ids.end(), it->first) == ids.end() ? current.erase(it) : std::next(it);
    // A display known as 3 that comes back as 7 keeps its surface, which is moved from key 3 to
    // key 7 instead of being closed and built again.
    for (const auto& [old, renumbered] : SeasonalLayout::renumberedDisplays(displayUUIDs_, current)) {
        const auto moved = surfaces_.find(old);
        if (moved != surfaces_.end()) {
            std::unique_ptr<SeasonalSurface> surface = std::move(moved->second);
            surfaces_.erase(moved);
            // A surface already under the new number (the display had no identity before) is closed
            // before the moved one takes its place; left there it would stay on screen, unowned.
            const auto existing = surfaces_.find(renumbered);
            if (existing != surfaces_.end()) {
                if (santa_ && santa_->displayID == renumbered) destroySanta();
                existing->second->close();
                surfaces_.erase(existing);
            }
            surfaces_.emplace(renumbered, std::move(surface));
        }
        // The sleigh and its flight must take the new number too, or updateSanta() would find no
        // surface for the flight and end the sleigh in mid-air.
        if (santa_ && santa_->displayID == old) santa_->displayID = renumbered;
        if (scheduler_.flight && scheduler_.flight->displayID == old) scheduler_.flight->displayID = renumbered;
    }
    displayUUIDs_ = std::move(current);
}

void SeasonalCoordinator::commitSurfaces() {
    for (auto& [id, surface] : surfaces_) surface->commit();
}

// ---- The sleigh ---------------------------------------------------------------------------------

void SeasonalCoordinator::destroySanta() {
    if (!santa_) return;
    // Taken out of the member before destroy(), so a callback made during it finds no sleigh and
    // returns. The surface is marked but not committed here.
    std::unique_ptr<SeasonalSantaPresentation> santa = std::move(santa_);
    santa->destroy();
    const auto surface = surfaces_.find(santa->displayID);
    if (surface != surfaces_.end()) surface->second->touchForeground();
}

void SeasonalCoordinator::redrawSanta() {
    if (!santa_) return;
    const auto surface = surfaces_.find(santa_->displayID);
    if (surface == surfaces_.end()) return;
    // Commits at once, because the sleigh asks for this redraw by itself and no tick need follow.
    surface->second->touchForeground();
    surface->second->commit();
}

void SeasonalCoordinator::santaDidFail(std::uint64_t presentation, const std::string& error) {
    // The number tells which sleigh the queued failure belongs to. A late notice from an earlier
    // one must not take down its successor.
    if (!santa_ || santaFailed_ || presentation != santaPresentation_) return;
    destroySanta();
    santaFailed_ = true;
    report(sleighFailure + error);
    reconcileAnimationTimer();
    commitSurfaces();
}

void SeasonalCoordinator::cancelSantaPreparation() {
    if (!santaPreparation_) return;
    santaPreparation_->request_stop();
    santaPreparation_.reset();
    // A completion that still arrives carries the old number and is ignored, even if another
    // preparation has begun by then.
    ++santaGeneration_;
}

void SeasonalCoordinator::updateSanta() {
    if (!shown() || leases_.settings.theme != SeasonalTheme::christmas || santaFailed_ || surfaces_.empty() ||
        !services_.santa) {
        destroySanta();
        return;
    }
    SeasonalSantaScene& scene = *services_.santa;
    if (!scene.isPrepared()) {
        if (live() && !santaPreparation_) {
            // Both the stop source and the new number are in place before prepare() is called, so
            // a completion made within that call would already match.
            santaPreparation_.emplace();
            const std::uint64_t generation = ++santaGeneration_;
            scene.prepare(santaPreparation_->get_token(),
                          [weak = std::weak_ptr(self_), generation](std::optional<std::string> error) {
                              const auto self = weak.lock();
                              if (!self) return;
                              SeasonalCoordinator& coordinator = **self;
                              // Cancelled, or overtaken by a later preparation: nothing changes.
                              if (!coordinator.santaPreparation_ || coordinator.santaGeneration_ != generation) return;
                              coordinator.santaPreparation_.reset();
                              if (!error) {
                                  coordinator.updateSanta();
                                  return;
                              }
                              coordinator.santaFailed_ = true;
                              coordinator.report(sleighFailure + *error);
                          });
        }
        return;
    }
    const std::optional<SeasonalFlight>& flight = scheduler_.flight;
    // No flight and a flight on a display without a surface both give the end iterator, and so end
    // the sleigh in the same way.
    const auto surface = flight ? surfaces_.find(flight->displayID) : surfaces_.end();
    if (surface == surfaces_.end()) {
        destroySanta();
        return;
    }
    // A presentation belongs to one display's foreground, so a flight on another display needs a
    // new one.
    if (santa_ && santa_->displayID != flight->displayID) destroySanta();
    if (!santa_) {
        SeasonalSantaPlacement placement;
        placement.displayID = flight->displayID;
        placement.parent = surface->second->foreground();
        placement.below = surface->second->particles().layer();
        // The step offered by the sleigh's clock is ignored. tick() measures the time itself, so
        // all time sources share one base and one cap.
        placement.advance = [weak = std::weak_ptr(self_)](double) {
            if (const auto self = weak.lock()) (*self)->tick();
        };
        placement.clockDidChange = [weak = std::weak_ptr(self_)] {
            if (const auto self = weak.lock()) (*self)->reconcileAnimationTimer();
        };
        placement.redraw = [weak = std::weak_ptr(self_)] {
            if (const auto self = weak.lock()) (*self)->redrawSanta();
        };
        // Handed to the main loop again: the sleigh is not destroyed inside its own call.
        placement.failed = [loop = services_.loop, weak = std::weak_ptr(self_),
                            presentation = ++santaPresentation_](const std::string& error) {
            loop->post([weak, presentation, error] {
                if (const auto self = weak.lock()) (*self)->santaDidFail(presentation, error);
            });
        };
        // An exception counts as a failure that lasts for the theme and is reported, while a null
        // result is not recorded, so the next update tries again.
        try {
            santa_ = scene.present(std::move(placement));
        } catch (const std::exception& error) {
            santa_.reset();
            santaFailed_ = true;
            report(sleighFailure + std::string(error.what()));
            return;
        }
        if (!santa_) return;
    }
    const SeasonalSize viewport = surface->second->size();
    santa_->update(*flight, viewport);
    surface->second->touchForeground();
    // The flight is announced once, when its sleigh first overlaps the viewport in a live scene,
    // and not when the flight is scheduled.
    if (live() && intersects(santa_->frame(), {0, 0, viewport.width, viewport.height}) &&
        announcedIdentifier_ != flight->identifier) {
        // Stored before the call, and the handler is copied, so one that leads back here or
        // replaces itself does not cause a second announcement.
        announcedIdentifier_ = flight->identifier;
        if (onSantaFlightStarted_) {
            const auto announce = onSantaFlightStarted_;
            announce();
        }
    }
}

} // namespace tumbletoe
