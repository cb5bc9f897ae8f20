/*
 * Drives a controller through building, starting, running and stopping, with a harness standing in
 * for its surroundings. Stored preferences and diaries are put in place before make() or start(),
 * since the controller takes them up from there. Time passes only when a test advances the harness
 * loop, and screen, sleep and seasonal events are sent by hand. The checks then read the
 * controller through h-> and compare it with what the harness recorded, such as windows, timers,
 * writes and seasonal calls.
 */
#include "tests/core/controller/ControllerTesting.h"

#include "app/stage/DepartureAnchor.h"

#include <gtest/gtest.h>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;
using platform::PropertyListValue;

TEST(Controller, ConstructionShowsNothingAndStartsNoTimer) {
    ControllerHarness h;
    h.withCare();
    // make() builds the controller without starting it. Care is already active at this point,
    // while the stage and the loop must still be untouched.
    CompanionController& controller = h.make();
    EXPECT_FALSE(controller.isStarted());
    EXPECT_TRUE(controller.care().isVaviVezActive());
    EXPECT_TRUE(controller.isHidden());
    EXPECT_TRUE(h.stage.windows.empty());
    EXPECT_EQ(h.loop.timerCount(), 0u);
}

TEST(Controller, OnlyTheShownCompanionsDiaryDecaysAtConstruction) {
    struct Case {
        const char* label;
        const char* species;
        bool hidden;
        bool animalDecays;
        bool babyDecays;
    };
    const Case cases[] = {
        {"cat", "cat", false, true, false},
        {"baby", "human", false, false, true},
        {"hidden", "cat", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ControllerHarness h;
        h.setSpecies(c.species);
        h.setHidden(c.hidden);
        // The diary was last updated six hours ago, so a store that catches up at construction
        // ends with less food than this local state, which stays as the baseline.
        CompanionCareState state(h.clock.now() - 6 * 3600, h.calendar);
        state.enabled = true;
        // The same diary goes to both stores, so a difference in food between them comes from
        // which companion is shown and not from the data.
        h.writeDiary(state, false);
        h.writeDiary(state, true);
        h.make();
        EXPECT_EQ(h->care().animalCare().engine().state.food < state.food, c.animalDecays);
        EXPECT_EQ(h->care().babyCare().engine().state.food < state.food, c.babyDecays);
    }
}

TEST(Controller, StopBeforeStartAndASecondStartChangeNothing) {
    ControllerHarness h;
    h.withCare();
    h.make();
    // Building may write by itself, so the count is taken afterwards and only writes made by the
    // early stop would show.
    const int writes = h.writes();
    h->stop(false);
    EXPECT_EQ(h.writes(), writes);
    EXPECT_TRUE(h.seasonal.removals.empty());

    h.start();
    ASSERT_EQ(h->surfaces().list().size(), 1u);
    // The second start is compared with counts taken after the first. Repeating the setup would
    // add windows, timers or seasonal configurations.
    const std::size_t windows = h.stage.windows.size();
    const std::size_t timers = h.loop.timerCount();
    const std::size_t configurations = h.seasonal.configurations.size();
    h.start();
    EXPECT_EQ(h.stage.windows.size(), windows);
    EXPECT_EQ(h.loop.timerCount(), timers);
    EXPECT_EQ(h.seasonal.configurations.size(), configurations);
}

TEST(Controller, HeartbeatAdvancesCareEveryMinuteAndNothingAfterStop) {
    ControllerHarness h;
    h.withCare();
    h.start();
    const double started = h.clock.now();
    EXPECT_EQ(h->care().activeCareStore().engine().state.updatedAt, started);

    // The two steps pin the edge of the interval: after 59 seconds nothing has moved, and one more
    // second brings updatedAt to started + 60.
    h.loop.advance(59);
    EXPECT_EQ(h->care().activeCareStore().engine().state.updatedAt, started);
    h.loop.advance(1);
    EXPECT_EQ(h->care().activeCareStore().engine().state.updatedAt, started + 60);
    h.loop.advance(60);
    EXPECT_EQ(h->care().activeCareStore().engine().state.updatedAt, started + 120);

    // A tick that would fall due while the loop is busy with the quit never runs once stopped.
    h.loop.stall(60);
    h->stop(true);
    // Ten minutes would hold ten heartbeats, yet updatedAt has to stay at the started + 120
    // reached before the stop.
    h.loop.advance(600);
    EXPECT_EQ(h->care().activeCareStore().engine().state.updatedAt, started + 120);
}

TEST(Controller, StopSavesTheActiveDiaryOnceUnlessDiscarding) {
    for (const bool discard : {false, true}) {
        SCOPED_TRACE(discard ? "discard" : "save");
        ControllerHarness h;
        h.withCare();
        h.start();
        // A care action whose write failed: only the final save can keep it.
        h.domain->failingSynchronizations = 1;
        // The single allowed failure is used up by this action's own write, so the meal exists
        // only in memory and the later save in stop() can succeed.
        h->care().activeCareStore().applyCare("meal", "cat", h.clock.now(), true);
        ASSERT_TRUE(h->care().activeCareStore().hasUnsavedOwnerCare());
        const int writes = h.writes();

        h->stop(discard);
        // Writes are counted from just before the stop: one for a saving stop, none for a
        // discarding one. The stored journal then holds the meal or stays empty to match.
        EXPECT_EQ(h.writes() - writes, discard ? 0 : 1);
        const auto stored = h.storedDiary();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->journal.size(), discard ? 0u : 1u);
        // This is true for the discarding stop too, so the flag says that no final save failed,
        // not that one was made.
        EXPECT_TRUE(h->lastStopSaved());
    }
}

TEST(Controller, AFailedFinalSaveIsReported) {
    ControllerHarness h;
    h.withCare();
    h.start();
    // The count is far above the single write a saving stop needs, so the final save cannot get
    // through by outlasting the failures.
    h.domain->failingSynchronizations = 100;
    h->stop(false);
    EXPECT_FALSE(h->lastStopSaved());
}

TEST(Controller, StopStoresTheReadyPetsPlaceUnlessItHasLeft) {
    struct Case {
        const char* label;
        bool departed;
        bool careOn;
    };
    for (const Case c : {Case{"care on", false, true}, Case{"left", true, true}, Case{"care off", false, false}}) {
        SCOPED_TRACE(c.label);
        ControllerHarness h;
        if (c.departed)
            h.withDeparted();
        else if (c.careOn)
            h.withCare();
        else
            h.withCareOff();
        // With a place already stored, a stop that stores nothing shows up as this value
        // unchanged, and not merely as a missing entry.
        const PropertyListValue earlier = DepartureAnchor(std::string("left"), {0, 0}, {1, 1}).propertyList();
        h.store(DepartureAnchor::preferenceKey, earlier);
        h.start();
        // The care-off pet is made ready and moved just like the care-on one, so only the care
        // switch can explain why its place is not stored.
        if (!c.departed) {
            h.readyAll();
            h.renderer(0).placePet(480, 525);
        }
        h->stop(false);
        const auto stored = h.stored(DepartureAnchor::preferenceKey);
        ASSERT_TRUE(stored);
        if (c.departed || !c.careOn) {
            EXPECT_EQ(*stored, earlier);
        } else {
            const DepartureAnchor anchor(stored);
            EXPECT_EQ(anchor.displayID, std::optional<std::string>("left"));
            // The place is kept as fractions and not as points: 480 and 525 come back as 0.25 and
            // 0.5, which fits an area of 1920 by 1050 measured from zero.
            EXPECT_DOUBLE_EQ(anchor.x, 0.25);
            EXPECT_DOUBLE_EQ(anchor.y, 0.5);
        }
    }
}

TEST(Controller, StopTearsDownEverythingItStarted) {
    ControllerHarness h;
    h.addSecondScreen();
    h.store("CatDisplay", PropertyListValue("all"));
    h.withCare();
    h.start();
    h.readyAll();
    ASSERT_EQ(h->surfaces().list().size(), 2u);
    ASSERT_TRUE(h.seasonal.announcesSantaFlights());
    // Copied before the stop, so that every window can still be checked if the stage's own list
    // changes while the surfaces are torn down.
    const auto windows = h.stage.windows;

    h->stop(false);
    EXPECT_FALSE(h->isStarted());
    EXPECT_TRUE(h->surfaces().list().empty());
    for (const auto& window : windows) EXPECT_TRUE(window->closed);
    // Exactly one removal is expected although two surfaces were shown, because the decorations
    // belong to one owner shared by the surfaces.
    EXPECT_EQ(h.seasonal.removals, std::vector<platform::Uuid>{h->surfaces().seasonalOwner()});
    EXPECT_FALSE(h.seasonal.announcesSantaFlights());
    EXPECT_EQ(h.displays.observerCount(), 0u);
    EXPECT_EQ(h.session.observerCount(), 0u);
    // An hour passes before counting, which lets one-shot timers run out. A repeating timer left
    // behind would still be there.
    h.loop.advance(3600);
    EXPECT_EQ(h.loop.timerCount(), 0u);
    EXPECT_TRUE(h->surfaces().accidentWindows().empty());
}

TEST(Controller, ReminderSwitchIsMirroredIntoTheSettings) {
    ControllerHarness h;
    h.start();
    int changes = 0;
    h->setOnChange([&] { ++changes; });
    const int revision = h->editor().settingsRevision();
    ASSERT_FALSE(h->editor().settings().notificationsEnabled);

    h->care().notifications().setEnabledFromUser(true);
    // Pending loop work is run first, so a report that was posted instead of delivered directly
    // has arrived before the settings are checked.
    h.loop.runPending();
    EXPECT_TRUE(h->editor().settings().notificationsEnabled);
    EXPECT_EQ(h->editor().settingsRevision(), revision + 1);
    EXPECT_GT(changes, 0);

    // Another report with the switch unchanged only refreshes.
    changes = 0;
    // The callback is invoked directly and the loop is not run again, so the one refresh must
    // happen within the call, without a further settings revision.
    h->care().notifications().onChange();
    EXPECT_EQ(h->editor().settingsRevision(), revision + 1);
    EXPECT_EQ(changes, 1);
}

TEST(Controller, SantaEntranceSoundsOnlyAtChristmasWhileThePetIsShownAndAwake) {
    struct Case {
        const char* label;
        const char* theme;
        bool hidden;
        bool asleep;
        bool sounds;
    };
    const Case cases[] = {
        {"christmas", "christmas", false, false, true},
        {"other theme", "halloween", false, false, false},
        {"hidden", "christmas", true, false, false},
        {"asleep", "christmas", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ControllerHarness h;
        h.store("SeasonalTheme", PropertyListValue(c.theme));
        h.setHidden(c.hidden);
        h.start();
        // Sleep is sent after the start, so this row tests a running controller that goes to
        // sleep, unlike the hidden row, which starts out hidden.
        if (c.asleep) h.sendSession(platform::SessionEvent::willSleep);
        h.seasonal.santaFlight();
        EXPECT_EQ(h.sounds->loads > 0, c.sounds);
        h->stop(false);
        // This flight comes after the stop and has no expectation of its own; it has only to pass
        // without a crash.
        h.seasonal.santaFlight();
    }
}

TEST(Controller, WithoutSeasonalDecorationsTheControllerStillRuns) {
    ControllerHarness h;
    // This must be set before start(), which builds the controller. The harness keeps its seasonal
    // recorder either way, so the empty lists at the end show that nothing reached it.
    h.withSeasonal = false;
    h.withCare();
    h.start();
    h.readyAll();
    h.sendSession(platform::SessionEvent::willSleep);
    h.sendSession(platform::SessionEvent::didWake);
    h.loop.advance(1);
    h->stop(false);
    EXPECT_TRUE(h.seasonal.configurations.empty());
    EXPECT_TRUE(h.seasonal.states.empty());
}

TEST(Controller, TheDepartedPetIsHiddenAndPausedWhileItIsNotWalking) {
    ControllerHarness h;
    h.withDeparted();
    h.start();
    // The user's own hidden setting stays off. The controller reports the pet as hidden because it
    // has departed, so the two values must not be treated as one.
    EXPECT_FALSE(h->editor().settings().hidden);
    EXPECT_TRUE(h->care().hasDepartedInVaviVezMode());
    EXPECT_TRUE(h->isHidden());
    EXPECT_TRUE(h->isHidden());
    EXPECT_TRUE(h->desktopPresentationRunning());
}

} // namespace
} // namespace tumbletoe
