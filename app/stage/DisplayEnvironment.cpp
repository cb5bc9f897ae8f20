/*
 * Folds sleep, display and session notices into one active or inactive state and reports changes
 * to the owner through a single callback. start() takes a baseline of the screens and flags and
 * then registers two observers; their notices end in setFlag() or screensChanged(). While no flag
 * is set, a repeating timer also compares the screens with the last known layout, which both paths
 * share. Observers and timer hold a weak handle and a number, so a call that arrives after stop()
 * or destruction finds a mismatch and returns.
 */
#include "app/stage/DisplayEnvironment.h"

#include <utility>

namespace tumbletoe {

DisplayEnvironment::DisplayEnvironment(platform::MainLoop& loop, platform::DisplayList& displays,
                                       platform::SessionEvents& session)
    : loop_(loop), displays_(displays), session_(session), self_(std::make_shared<DisplayEnvironment*>(this)) {}

// stop() needs the loop and both sources, so they must outlive this object. Resetting the handle
// afterwards makes a late callback's lock() fail.
DisplayEnvironment::~DisplayEnvironment() {
    stop();
    self_.reset();
}

// Every screen, unfiltered, after the checks that make its numbers safe to compare: a scale that is
// not a number would otherwise differ from itself and report a change at every tick.
std::vector<DisplayEnvironment::ScreenLayout> DisplayEnvironment::currentLayout() const {
    std::vector<ScreenLayout> layout;
    for (const platform::DisplayDescription& screen : displays_.displays()) {
        const platform::DisplayDescription checked = platform::checkedDisplay(screen);
        layout.push_back({checked.number, checked.frame, checked.visibleFrame, checked.scale});
    }
    return layout;
}

void DisplayEnvironment::start() {
    if (started()) return;
    // The baseline is taken before the timer exists, so the first tick has something to compare
    // with and does not report the starting layout as a change.
    lastLayout_ = currentLayout();

    // With no numbered screen, allAsleep would stay true for want of a counterexample, so
    // anyNumber is needed too. Screens 1 and 2 with just 1 asleep give false; both asleep give
    // true.
    bool anyNumber = false;
    bool allAsleep = true;
    for (const ScreenLayout& screen : lastLayout_) {
        if (!screen.number) continue;
        anyNumber = true;
        if (!session_.isDisplayAsleep(*screen.number)) allAsleep = false;
    }
    displaysAsleep_ = anyNumber && allAsleep;
    const std::optional<bool> onConsole = session_.sessionOnConsole();
    // An unknown console state counts as active, so a missing answer does not hold back the screen
    // comparison.
    sessionInactive_ = onConsole ? !*onConsole : false;
    computerAsleep_ = false;

    const std::weak_ptr<DisplayEnvironment*> weak = self_;
    const std::uint64_t observation = observationID_;
    sessionObserver_ = session_.addObserver([weak, observation](platform::SessionEvent event) {
        const std::shared_ptr<DisplayEnvironment*> self = weak.lock();
        if (!self || (*self)->observationID_ != observation) return;
        (*self)->handle(event);
    });
    displaysObserver_ = displays_.addObserver([weak, observation] {
        const std::shared_ptr<DisplayEnvironment*> self = weak.lock();
        if (!self || (*self)->observationID_ != observation) return;
        (*self)->screensChanged();
    });
    updateLayoutPoll();
}

void DisplayEnvironment::stop() {
    // Renewed before the observers are removed, so a notice already queued with the old number is
    // dropped by the check in its lambda.
    ++observationID_;
    layoutTimer_.reset();
    if (sessionObserver_ != 0) session_.removeObserver(sessionObserver_);
    if (displaysObserver_ != 0) displays_.removeObserver(displaysObserver_);
    sessionObserver_ = 0;
    displaysObserver_ = 0;
    onChange = nullptr;
}

void DisplayEnvironment::handle(platform::SessionEvent event) {
    using platform::SessionEvent;
    switch (event) {
    case SessionEvent::willSleep: setFlag(Flag::computerAsleep, true); break;
    case SessionEvent::didWake: setFlag(Flag::computerAsleep, false); break;
    case SessionEvent::displaysDidSleep: setFlag(Flag::displaysAsleep, true); break;
    case SessionEvent::displaysDidWake: setFlag(Flag::displaysAsleep, false); break;
    case SessionEvent::sessionDidResignActive: setFlag(Flag::sessionInactive, true); break;
    case SessionEvent::sessionDidBecomeActive: setFlag(Flag::sessionInactive, false); break;
    case SessionEvent::workspaceDidChange: report(Change::space); break;
    }
}

// The system's notice of changed screens is reported whether or not the layout differs.
void DisplayEnvironment::screensChanged() {
    lastLayout_ = currentLayout();
    report(Change::layout);
}

// Reports the combined state, not the single flag. If the displays sleep and then the computer
// does, the second notice changes a flag but reports nothing; activity is reported again when the
// last set flag clears.
void DisplayEnvironment::setFlag(Flag flag, bool value) {
    const bool wasInactive = inactive();
    switch (flag) {
    case Flag::computerAsleep: computerAsleep_ = value; break;
    case Flag::displaysAsleep: displaysAsleep_ = value; break;
    case Flag::sessionInactive: sessionInactive_ = value; break;
    }
    if (inactive() == wasInactive) return;
    // The timer is settled before the callback runs: an owner that calls stop() from it would
    // otherwise have the timer started again behind its back.
    updateLayoutPoll();
    report(Change::activity);
}

void DisplayEnvironment::updateLayoutPoll() {
    if (inactive()) {
        layoutTimer_.reset();
        return;
    }
    // A running timer is kept, so its rhythm is not restarted. After a pause, lastLayout_ is still
    // the old one, and the first tick finds what changed meanwhile.
    if (layoutTimer_.isActive()) return;
    const std::uint64_t poll = ++layoutPoll_;
    const std::weak_ptr<DisplayEnvironment*> weak = self_;
    layoutTimer_ =
        platform::ScopedTimer(loop_, loop_.scheduleRepeating(
                                         layoutPollInterval,
                                         [weak, poll] {
                                             if (const std::shared_ptr<DisplayEnvironment*> self = weak.lock())
                                                 (*self)->pollLayout(poll);
                                         },
                                         layoutPollTolerance));
}

void DisplayEnvironment::pollLayout(std::uint64_t poll) {
    if (poll != layoutPoll_ || !layoutTimer_.isActive()) return;
    std::vector<ScreenLayout> layout = currentLayout();
    if (layout == lastLayout_) return;
    // Stored before reporting, so one change is reported once.
    lastLayout_ = std::move(layout);
    report(Change::layout);
}

// The callback may stop the environment, which drops it: call a copy.
void DisplayEnvironment::report(Change change) {
    if (!onChange) return;
    const std::function<void(Change)> callback = onChange;
    callback(change);
}

} // namespace tumbletoe
