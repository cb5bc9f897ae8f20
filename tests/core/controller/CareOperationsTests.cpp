/*
 * Checks what the controller's care side allows, changes, saves and says, from menu actions and
 * desktop cleanup through the care switches to departure and adoption. The tests write preferences
 * and a care diary into a `ControllerHarness`, make or start the controller, call `care()`, and
 * then compare three things: the state in memory, the stored diary, and what the fake renderers,
 * windows, cards and alerts recorded. State that startup should read has to be written before
 * `make()` or `start()`, while `countChanges()` needs an existing controller. Failing writes are
 * switched on after startup, so that only the operation under test meets them. Changes that arrive
 * while a question is open are played through the `whileShown` callback of the alerts.
 */
#include "tests/core/controller/ControllerTesting.h"

#include "app/stage/DepartureAnchor.h"

#include <gtest/gtest.h>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;
using controller_testing::FakeAlerts;
using Style = CompanionAlerts::Style;

// The harness clock and the diary's times count seconds, so the hours in a case are multiplied by
// this before being taken off the present: 2.9 hours becomes 10,440 seconds.
constexpr double hour = 3'600;

// The lookup result is dereferenced without a check, so the species and identifier must name an
// entry the catalog finds with the care flag set to true.
CompanionAction careAction(const std::string& species, const std::string& identifier) {
    return *CompanionCatalog::action(species, identifier, true);
}

// ---- What may run now ---------------------------------------------------------------------

TEST(CareOperations, MealAndMedicineWaitForTheirSpacingOnlyInCareMode) {
    // One diary and one question put to it. An "ago" of 0 leaves the fresh diary's own value in
    // place instead of writing a time equal to now.
    struct Case {
        const char* what;
        bool care;
        std::string action;
        double health;
        double mealAgo;     // hours; 0: never
        double medicineAgo; // hours; 0: never
        bool allowed;
    };
    // The rows sit on both sides of each limit. A meal is refused at 2.9 hours and allowed at
    // exactly 3; medicine is refused at health 40 and allowed at 39, then refused again until a
    // full 12 hours have passed. With care mode off the two differ: a meal passes one hour after
    // the last, but medicine is refused even at health 10.
    const Case cases[] = {
        {"second meal within 3 hours", true, "meal", 90, 2.9, 0, false},
        {"meal after 3 hours", true, "meal", 90, 3, 0, true},
        {"first meal", true, "meal", 90, 0, 0, true},
        {"meal with care mode off", false, "meal", 90, 1, 0, true},
        {"medicine at health 40", true, "medicine", 40, 0, 0, false},
        {"medicine below 40, never given", true, "medicine", 39, 0, 0, true},
        {"medicine below 40 within 12 hours", true, "medicine", 39, 0, 11.9, false},
        {"medicine below 40 after 12 hours", true, "medicine", 39, 0, 12, true},
        {"medicine with care mode off", false, "medicine", 10, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh harness for each row keeps the diary and preferences of one case out of the
        // next.
        ControllerHarness h;
        auto state = h.diary(c.care);
        state.health = c.health;
        if (c.mealAgo > 0) state.lastMeal = h.clock.now() - c.mealAgo * hour;
        if (c.medicineAgo > 0) state.lastMedicine = h.clock.now() - c.medicineAgo * hour;
        h.writeDiary(state);
        // The controller is made but not started, so the answer must already follow from the diary
        // written above, without any renderer having reported ready.
        EXPECT_EQ(h.make().care().canRequestActivity(careAction("cat", c.action)), c.allowed);
    }
}

TEST(CareOperations, NothingRunsWhileHiddenGoneOrInAMeltdown) {
    // An ordinary action, looked up with the care flag false, so that the spacing rules for meals
    // and medicine can't be what refuses it below.
    const auto play = *CompanionCatalog::action("cat", "yarn", false);
    {
        // The control case: the same action is allowed for a visible, living pet, which ties the
        // refusals that follow to the one thing each block changes.
        ControllerHarness h;
        h.withCare();
        EXPECT_TRUE(h.make().care().canRequestActivity(play));
    }
    {
        ControllerHarness h;
        h.withCare();
        h.setHidden(true);
        EXPECT_FALSE(h.make().care().canRequestActivity(play));
    }
    {
        ControllerHarness h;
        h.withDeparted();
        EXPECT_FALSE(h.make().care().canRequestActivity(play));
    }
    {
        // `withMeltdown()` also selects the human species and writes the baby's diary, so the
        // action has to come from the human part of the catalog rather than reuse `play`.
        ControllerHarness h;
        h.withMeltdown();
        EXPECT_FALSE(h.make().care().canRequestActivity(*CompanionCatalog::action("human", "baby-toy", false)));
    }
}

// ---- Menu actions -------------------------------------------------------------------------

TEST(CareOperations, ACareActionFeedsThePetAndPlaysOnEverySurface) {
    ControllerHarness h;
    h.withCare();
    // An action is recorded by a renderer, so the surfaces must exist and have reported ready
    // before the request is made.
    h.startReady();
    // Counting begins after startup because the callback is set on an existing controller; changes
    // announced by startup itself are therefore left out.
    int* changes = h.countChanges();

    h->care().requestAction("meal", true);
    EXPECT_EQ(h->care().animalCare().engine().state.lastMeal, h.clock.now());
    // The harness begins with one screen, so renderer 0 stands for the whole stage here. Comparing
    // the entire list also shows that the action was sent once and that nothing else was.
    EXPECT_EQ(h.renderer(0).actions, std::vector<std::string>{"meal"});
    EXPECT_GE(*changes, 1);

    // A second meal within three hours is refused without a word.
    h.loop.advance(60);
    // Only 60 of the 10,800 seconds have passed, so the list of actions must stay at one entry.
    h->care().requestAction("meal", true);
    EXPECT_EQ(h.renderer(0).actions.size(), 1u);
    EXPECT_TRUE(h.alerts.alerts.empty());
}

TEST(CareOperations, ACareOnlyActionWithCareModeOffDoesNothing) {
    ControllerHarness h;
    h.withCareOff();
    h.startReady();
    int* changes = h.countChanges();
    // Taken after startup, so that writes made while starting don't count against the refused
    // action.
    const int writes = h.writes();

    h->care().requestAction("meal", true);
    EXPECT_EQ(*changes, 0);
    // Zero is the value for "never fed": the refused meal must not leave a time behind.
    EXPECT_EQ(h->care().animalCare().engine().state.lastMeal, 0);
    EXPECT_TRUE(h.renderer(0).actions.empty());
    EXPECT_EQ(h.writes(), writes);
}

TEST(CareOperations, AnActionInCursorOrStayModeSwitchesToAutomaticFirst) {
    ControllerHarness h;
    h.withCare();
    h.store("PetInteractionMode", "stay");
    h.startReady();
    // Makes sure the stored mode was really read. If startup had ignored it and begun in
    // automatic, the expectation after the action would pass without any switch having happened.
    ASSERT_EQ(h->editor().settings().interactionMode, PetInteractionMode::stay);

    h->care().requestAction("yarn", false);
    EXPECT_EQ(h->editor().settings().interactionMode, PetInteractionMode::automatic);
    // The switch has to reach the preferences as well as the settings in memory, or the next start
    // would bring back "stay".
    EXPECT_EQ(h.stored("PetInteractionMode"), platform::PropertyListValue("automatic"));
    EXPECT_EQ(h.renderer(0).actions.back(), "yarn");
}

TEST(CareOperations, AnActionWhoseModeSwitchCannotBeSavedDoesNotRun) {
    ControllerHarness h;
    h.withCare();
    h.store("PetInteractionMode", "cursor");
    h.startReady();
    // Set after startup so that the controller starts normally. The default of 1,000 failures is
    // far more than one action needs, so a repeated attempt would fail too.
    h.failWrites();

    h->care().requestAction("yarn", false);
    EXPECT_EQ(h->editor().settings().interactionMode, PetInteractionMode::cursor);
    // The mode is saved before the action goes out, so a failed save must stop the request before
    // it reaches the renderer; otherwise the pet would play while still in cursor mode.
    EXPECT_TRUE(h.renderer(0).actions.empty());
}

// ---- Desktop cleanup ----------------------------------------------------------------------

TEST(CareOperations, TheCatCleansTheDogsMessesDirectly) {
    ControllerHarness h;
    h.withDogMess({"left"});
    // Must come after `withDogMess()`, which selects the dog. Both animals share one diary, so the
    // cat finds the dog's mess there.
    h.setSpecies("cat");
    h.start();

    h->care().cleanDesktopMess();
    EXPECT_TRUE(h->care().animalCare().engine().state.dogAccidents.empty());
    // The stored diary is decoded afresh, which shows that the cleanup was saved and not merely
    // applied in memory.
    EXPECT_TRUE(h.storedDiary()->dogAccidents.empty());
    EXPECT_TRUE(h.alerts.alerts.empty());
}

TEST(CareOperations, ACleanupThatCannotBeSavedKeepsTheMessesAndSaysSo) {
    ControllerHarness h;
    h.withDogMess({"left"});
    h.setSpecies("cat");
    h.start();
    h.failWrites();

    h->care().cleanDesktopMess();
    // The mess has to come back in memory when the save fails, or the desktop would look clean
    // until the next start read the old diary again.
    EXPECT_EQ(h->care().animalCare().engine().state.dogAccidents.size(), 1u);
    ASSERT_EQ(h.alerts.alerts.size(), 1u);
    EXPECT_EQ(h.alerts.alerts[0].style, Style::warning);
    EXPECT_EQ(h.alerts.alerts[0].message, "Could not save desktop cleanup");
    EXPECT_EQ(h.alerts.alerts[0].informative, "Check your saved care diary and try cleaning the desktop again.");
    // The application is brought to the front exactly once for the warning.
    EXPECT_EQ(h.alerts.activations, 1);
}

TEST(CareOperations, ALivingDogInCareModeCleansUpAsItsOwnCareAction) {
    ControllerHarness h;
    h.withDogMess({"left"});
    h.start();
    // Startup may have written entries of its own, so the count is taken after it and only growth
    // is checked. It is kept as a number because the journal is about to change.
    const int journal = static_cast<int>(h->care().animalCare().engine().state.journal.size());

    h->care().cleanDesktopMess();
    const CompanionCareState& state = h->care().animalCare().engine().state;
    EXPECT_TRUE(state.dogAccidents.empty());
    // The care action, not the direct clearing, writes the owner's care into the journal.
    EXPECT_GT(static_cast<int>(state.journal.size()), journal);
}

// ---- Care mode and holiday care -----------------------------------------------------------

TEST(CareOperations, SwitchingCareModeAndHolidayCareSavesTheDiary) {
    ControllerHarness h;
    h.withCareOff();
    h.startReady();
    int* changes = h.countChanges();

    h->care().setCareEnabled(true);
    EXPECT_TRUE(h->care().isVaviVezActive());
    EXPECT_TRUE(h.storedDiary()->enabled);
    EXPECT_GE(*changes, 1);
    // The pet on screen has to learn of the switch too: the newest configuration its renderer
    // received carries the new mode.
    EXPECT_TRUE(h.renderer(0).configurations.back().careMode);

    // Holiday care is switched on in a diary whose care mode was enabled just above, so this also
    // covers the two switches following one another.
    h->care().setHolidayCare(true);
    EXPECT_TRUE(h->care().animalCare().engine().state.holiday);
    EXPECT_TRUE(h.storedDiary()->holiday);
    EXPECT_TRUE(h.alerts.alerts.empty());
}

TEST(CareOperations, ACareSwitchThatCannotBeSavedKeepsThePreviousSettingAndSaysWhich) {
    struct Case {
        bool holiday;
        std::string informative;
    };
    // Both switches share one alert title, so only the informative text tells the owner which
    // setting was kept.
    const Case cases[] = {
        {false, "The previous Real Tumbletoe setting is still in effect. Check available disk space and try again."},
        {true, "The previous Holiday Care setting is still in effect. Check available disk space and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holiday ? "holiday care" : "care mode");
        ControllerHarness h;
        h.withCare();
        h.start();
        // Stays at -1 if no alert is shown, which keeps "no alert" apart from "an alert before any
        // change was announced".
        int changesAtAlert = -1;
        int* changes = h.countChanges();
        // Runs inside `show()`, so it captures the number of changes announced up to that moment.
        // Reading the counter after the call could not tell whether the menus were updated before
        // or after the alert.
        h.alerts.whileShown = [&](const FakeAlerts::Alert&) { changesAtAlert = *changes; };
        h.failWrites();

        if (c.holiday)
            h->care().setHolidayCare(true);
        else
            h->care().setCareEnabled(false);
        // Both cases begin with care mode on and holiday care off and try to flip one of them, so
        // the same two expectations describe "nothing changed" for either.
        const CompanionCareState& state = h->care().animalCare().engine().state;
        EXPECT_TRUE(state.enabled);
        EXPECT_FALSE(state.holiday);
        ASSERT_EQ(h.alerts.alerts.size(), 1u);
        EXPECT_EQ(h.alerts.alerts[0].message, "Could not save care settings");
        EXPECT_EQ(h.alerts.alerts[0].informative, c.informative);
        // The menus show the unchanged setting before the alert comes up.
        EXPECT_GE(changesAtAlert, 1);
    }
}

// ---- Farewell and recovery ----------------------------------------------------------------

TEST(CareOperations, TheFarewellNoteIsTheDepartedPetsLetter) {
    ControllerHarness h;
    h.withDeparted();
    h.store("CatName", "Biscuit");
    // The note is asked for on a controller that was never started, so the single alert below can
    // only come from this call.
    h.make().care().showFarewell();
    ASSERT_EQ(h.alerts.alerts.size(), 1u);
    const auto& note = h.alerts.alerts[0];
    EXPECT_EQ(note.style, Style::informational);
    EXPECT_EQ(note.message, "A note from Biscuit");
    EXPECT_EQ(
        note.informative,
        "A note from Biscuit:\n\nI have packed my imaginary suitcase and wandered off to find a family with better "
        "room service and more belly rubs. No hard feelings. Well\u2026 a tiny bit of pet feelings.\n\nYour pet "
        "is safe and looking for a new home. When you are ready, you can adopt a new companion. Holiday care is "
        "available whenever real life gets busy.");
    EXPECT_EQ(h.alerts.activations, 1);

    // A second harness with a living pet: there is no letter to show, so the same call must stay
    // silent.
    ControllerHarness living;
    living.withCare();
    living.make().care().showFarewell();
    EXPECT_TRUE(living.alerts.alerts.empty());
}

// One state that offers a recovery, with the wording that belongs to it. `setUp` writes the state
// and must run before the controller starts; `title` is optional so that it compares directly with
// what `careRecoveryTitle()` returns, and `confirm` is the second button, answered with 1.
struct AdoptionCase {
    const char* what;
    std::function<void(ControllerHarness&)> setUp;
    std::optional<std::string> title;
    std::string message;
    std::string informative;
    std::string confirm;
};

// Shared by the pet's and the baby's case, where only the question itself names whose diary is
// replaced.
const std::string unreadableText =
    "The saved diary could not be read. Starting fresh replaces it and may erase journal entries and care progress. "
    "Cancel to keep the existing diary and try restoring a backup or contacting support.";

// The four states that offer a recovery. They are used twice, once cancelled and once confirmed,
// so a new row is checked for both answers.
std::vector<AdoptionCase> adoptionCases() {
    return {
        {"unreadable pet diary", [](ControllerHarness& h) { h.withUnreadableDiary(); }, "Start Fresh Diary\u2026",
         "Replace the pet\u2019s diary?", unreadableText, "Replace Diary"},
        {"unreadable baby diary",
         [](ControllerHarness& h) {
             // The selected species and the broken diary have to match: `true` puts the unreadable
             // text under the baby's key, and selecting the human makes that diary the active one.
             h.setSpecies("human");
             h.withUnreadableDiary(true);
         },
         "Start Fresh Diary\u2026", "Replace the baby\u2019s diary?", unreadableText, "Replace Diary"},
        {"baby in a meltdown", [](ControllerHarness& h) { h.withMeltdown(); }, "Reset Baby\u2026", "Reset Baby?",
         "Your baby\u2019s needs will start fresh and their Family Love points will return to zero. Earlier entries "
         "stay in your Care Journal.",
         "Reset Baby"},
        {"acknowledged departure",
         [](ControllerHarness& h) {
             // Both flags are needed. A pet that has left without the owner's acknowledgment gets
             // no recovery title.
             auto state = h.diary(true);
             state.left = true;
             state.departureAcknowledged = true;
             h.writeDiary(state);
         },
         "Adopt a New Pet\u2026", "Welcome a new companion?",
         "Your new pet will use the name, species and appearance selected in Your Tumbletoe. Their needs start fresh "
         "and their Family Love starts at zero. Earlier entries stay in your Care Journal.",
         "Adopt New Pet"},
    };
}

TEST(CareOperations, EachRecoveryAsksItsOwnQuestionAndCancelChangesNothing) {
    for (const AdoptionCase& c : adoptionCases()) {
        SCOPED_TRACE(c.what);
        ControllerHarness h;
        c.setUp(h);
        h.start();
        EXPECT_EQ(h->care().careRecoveryTitle(), c.title);
        // A copy of the whole preference domain, so the comparison after the answer catches a
        // change to any key and not just to the diary.
        const auto before = h.domain->values;
        int* changes = h.countChanges();

        // Answers are indexes into the question's buttons: 0 is "Cancel" and 1 the confirming one.
        h.alerts.answers = {0};
        h->care().askToAdopt();
        ASSERT_EQ(h.alerts.alerts.size(), 1u);
        const auto& question = h.alerts.alerts[0];
        EXPECT_TRUE(question.question);
        EXPECT_EQ(question.style, Style::warning);
        EXPECT_EQ(question.message, c.message);
        EXPECT_EQ(question.informative, c.informative);
        EXPECT_EQ(question.buttons, (std::vector<std::string>{"Cancel", c.confirm}));
        EXPECT_EQ(h.domain->values, before);
        EXPECT_EQ(*changes, 0);
    }
}

TEST(CareOperations, NoRecoveryIsOfferedForALivingOrUnacknowledgedPet) {
    // Asking anyway must do nothing when no recovery is offered, even though the call was made
    // directly rather than through a menu.
    ControllerHarness living;
    living.withCare();
    living.start();
    EXPECT_EQ(living->care().careRecoveryTitle(), std::nullopt);
    living->care().askToAdopt();
    EXPECT_TRUE(living.alerts.alerts.empty());

    // Here `left` is set but `departureAcknowledged` is not, which is the state in which the news
    // card still waits for the owner.
    ControllerHarness gone;
    gone.withDeparted();
    gone.start();
    EXPECT_EQ(gone->care().careRecoveryTitle(), std::nullopt);
}

TEST(CareOperations, EachRecoveryConfirmedStartsAFreshDiary) {
    for (const AdoptionCase& c : adoptionCases()) {
        SCOPED_TRACE(c.what);
        ControllerHarness h;
        c.setUp(h);
        // Gives every case a stored departure position before startup, so that its absence
        // afterwards proves the adoption removed it.
        h.store(DepartureAnchor::preferenceKey, DepartureAnchor("left", {100, 100}, {1920, 1050}).propertyList());
        h.start();
        int* changes = h.countChanges();

        h.alerts.answers = {1};
        h->care().askToAdopt();
        // The active store is asked because two of the cases are about the baby and two about an
        // animal; `animalCare()` would look at the wrong diary for the baby.
        const CompanionCareStore& store = h->care().activeCareStore();
        EXPECT_TRUE(store.readable());
        EXPECT_FALSE(store.engine().state.left);
        // The flag is an optional bool, and a fresh diary may hold either no value or false.
        // Comparing against true accepts both.
        EXPECT_NE(store.engine().state.babyMeltdown, std::optional<bool>(true));
        EXPECT_EQ(h->care().careRecoveryTitle(), std::nullopt);
        EXPECT_FALSE(h.stored(DepartureAnchor::preferenceKey).has_value());
        EXPECT_FALSE(h->audio().hasVoice(CompanionSoundCue::Channel::babyDistress));
        EXPECT_FALSE(h->care().isDeparting());
        EXPECT_FALSE(h->surfaces().list().empty());
        EXPECT_GE(*changes, 1);
        // The question is the only alert: a successful adoption adds no second message.
        EXPECT_EQ(h.alerts.alerts.size(), 1u);
    }
}

TEST(CareOperations, AnAdoptionAnsweredAfterTheOwnerPickedTheOtherTrackChangesNothing) {
    ControllerHarness h;
    auto state = h.diary(true);
    state.left = true;
    state.departureAcknowledged = true;
    h.writeDiary(state);
    // Gives the baby a living diary of its own, so that there is a valid other track to switch to
    // while the question is open.
    h.withCare(true);
    h.start();
    // The species changes inside `ask()`, before the answer 1 is returned. The confirmation was
    // given for the animal's diary, so it must replace neither that one nor the baby's.
    h.alerts.whileShown = [&](const FakeAlerts::Alert&) { h->editor().selectSpecies("human"); };
    h.alerts.answers = {1};

    h->care().askToAdopt();
    EXPECT_EQ(h->editor().settings().speciesID, "human");
    EXPECT_TRUE(h->care().animalCare().engine().state.left);
    EXPECT_TRUE(h.storedDiary()->left);
    EXPECT_EQ(h.alerts.alerts.size(), 1u);
}

TEST(CareOperations, AnAdoptionAnsweredAfterTheControllerStoppedChangesNothing) {
    ControllerHarness h;
    h.withUnreadableDiary();
    h.start();
    // Stops the controller while the question is still open. The confirming answer then returns
    // into a stopped controller and must not write a fresh diary.
    h.alerts.whileShown = [&](const FakeAlerts::Alert&) { h->stop(true); };
    h.alerts.answers = {1};

    h->care().askToAdopt();
    EXPECT_FALSE(h->care().animalCare().readable());
    EXPECT_EQ(h.stored(ControllerHarness::diaryKey(false)), platform::PropertyListValue("not json"));
}

TEST(CareOperations, AnAdoptionThatCannotBeSavedKeepsTheOldDiary) {
    ControllerHarness h;
    h.withUnreadableDiary();
    h.start();
    h.alerts.answers = {1};
    // Only the fresh diary's write is meant to fail; reading the question's answer needs no write.
    h.failWrites();
    int* changes = h.countChanges();

    h->care().askToAdopt();
    EXPECT_FALSE(h->care().animalCare().readable());
    EXPECT_EQ(h.stored(ControllerHarness::diaryKey(false)), platform::PropertyListValue("not json"));
    // The question comes first and the failure second. Only the question takes an answer from the
    // queue, so the single 1 is enough.
    ASSERT_EQ(h.alerts.alerts.size(), 2u);
    EXPECT_EQ(h.alerts.alerts[1].message, "Could not adopt a companion");
    EXPECT_EQ(h.alerts.alerts[1].informative,
              "Your existing care diary is safe. Check available disk space and try again.");
    EXPECT_EQ(*changes, 0);
}

TEST(CareOperations, AnAdoptionAfterTheDiaryWasRestoredKeepsTheRestoredDiary) {
    ControllerHarness h;
    auto gone = h.diary(true);
    gone.left = true;
    gone.departureAcknowledged = true;
    h.writeDiary(gone);
    h.start();
    // While the question is up a backup brings the living pet back.
    auto restored = h.diary(true);
    // A recognizable value: finding 77 in both the store and memory shows that the restored diary
    // was kept and loaded, not replaced by a fresh one.
    restored.health = 77;
    h.alerts.whileShown = [&](const FakeAlerts::Alert& alert) {
        // The callback also runs for the message that follows the question. Without this check the
        // diary would be written a second time behind that message.
        if (alert.question) h.writeDiary(restored);
    };
    h.alerts.answers = {1};

    h->care().askToAdopt();
    EXPECT_EQ(h.storedDiary()->health, 77);
    EXPECT_FALSE(h->care().animalCare().engine().state.left);
    EXPECT_EQ(h->care().animalCare().engine().state.health, 77);
    ASSERT_EQ(h.alerts.alerts.size(), 2u);
    EXPECT_EQ(h.alerts.alerts[1].message, "The saved care diary changed");
    EXPECT_EQ(h.alerts.alerts[1].informative,
              "Your restored diary has been kept. Review it before adopting another companion.");
    // The living pet is back on the desktop.
    EXPECT_FALSE(h->surfaces().list().empty());
}

// ---- Departure ----------------------------------------------------------------------------

TEST(CareOperations, ANeglectedPetWalksOffAndTheWalkEndsAtTheLatestAfterItsTimeLimit) {
    ControllerHarness h;
    h.withNearlyLeaving();
    h.startReady(480, 210);
    ASSERT_EQ(h->surfaces().list().size(), 1u);
    // The record is held by shared pointer and outlives its renderer, so its last action can still
    // be read whatever happens to the surface.
    auto walker = h.window(0).latestRenderer();

    // The diary stands 60 seconds short of the leaving limit. Advancing the loop moves the clock
    // with it, and the direct call then applies the elapsed time to the diary.
    h.loop.advance(CompanionController::heartbeatInterval);
    h->care().advanceCare(true);
    ASSERT_TRUE(h->care().hasDepartedInVaviVezMode());
    EXPECT_TRUE(h->care().isDeparting());
    EXPECT_EQ(walker->actions.back(), "leave");
    // The anchor keeps the display's identity, the pet's place in the view and the size of the
    // visible frame, which is 1050 high rather than the screen's full 1080.
    EXPECT_EQ(DepartureAnchor(h.stored(DepartureAnchor::preferenceKey)),
              DepartureAnchor("left", {480, 210}, {1920, 1050}));
    EXPECT_EQ(h->care().departureBulletin(), nullptr); // no card while the pet is still walking

    // The renderer never reports that the pet has departed, so only the time limit can end this
    // walk. It must still be running one second before the limit and be over once that last second
    // passes.
    h.loop.advance(CompanionCare::departureTimeLimit - 1);
    EXPECT_TRUE(h->care().isDeparting());
    h.loop.advance(1);
    EXPECT_FALSE(h->care().isDeparting());
    EXPECT_TRUE(h->surfaces().list().empty());
    EXPECT_TRUE(h->isHidden());
    // The walk is over: the card comes up where the pet was.
    ASSERT_EQ(h.stage.bulletins.size(), 1u);
    const auto& card = *h.stage.bulletins[0];
    EXPECT_EQ(card.frames.back(),
              DepartureAnchor("left", {480, 210}, {1920, 1050}).panelFrame({0, 0, 1920, 1050}, card.size));
    EXPECT_EQ(card.orderFronts, 1);
}

TEST(CareOperations, ADepartureOnTwoDisplaysWalksOffOnlyWhereThePetIsReady) {
    ControllerHarness h;
    h.addSecondScreen();
    h.store("CatDisplay", "all");
    h.withNearlyLeaving();
    h.start();
    ASSERT_EQ(h->surfaces().list().size(), 2u);
    // The references stay valid after a surface is gone because the fake stage keeps the record of
    // each window it made.
    auto& firstWindow = h.window(0);
    auto& secondWindow = h.window(1);
    // Only the first display's renderer reports ready; the second has a surface but no pet that
    // could walk.
    h.renderer(0).ready();
    h.loop.runPending();

    h.loop.advance(CompanionController::heartbeatInterval);
    h->care().advanceCare(true);
    ASSERT_TRUE(h->care().isDeparting());
    ASSERT_EQ(h->surfaces().list().size(), 1u);
    // Compares the records' addresses: the surface that remains must be the original one from the
    // first display, not a new one made for the walk.
    EXPECT_EQ(&h.window(0), &firstWindow);
    EXPECT_TRUE(secondWindow.closed);
    EXPECT_EQ(firstWindow.latestRenderer()->actions.back(), "leave");
}

TEST(CareOperations, APetThatLeftWithNoSurfaceShowsOnlyTheCard) {
    ControllerHarness h;
    h.withDeparted();
    h.store("CatName", "Biscuit");
    h.start();
    EXPECT_TRUE(h->surfaces().list().empty());
    EXPECT_FALSE(h->care().isDeparting());
    ASSERT_EQ(h.stage.bulletins.size(), 1u);
    const auto& card = *h.stage.bulletins[0];
    EXPECT_EQ(card.name, "Biscuit");
    ASSERT_FALSE(card.frames.empty());
    // No stored position: the middle of the selected display's visible frame.
    EXPECT_EQ(card.frames.back(),
              (DisplayRect{(1920 - card.size.x) / 2, (1050 - card.size.y) / 2, card.size.x, card.size.y}));
    EXPECT_EQ(card.orderFronts, 1);
    EXPECT_FALSE(card.closed);
}

TEST(CareOperations, TheCardFollowsTheStoredPositionOrFallsBackToTheSelectedDisplay) {
    // The position belongs to the display with the identity "right". One block below has that
    // display and the other doesn't.
    const DepartureAnchor onRight("right", {0, 0}, {1280, 1000});
    {
        ControllerHarness h;
        h.addSecondScreen();
        h.withDeparted();
        h.store(DepartureAnchor::preferenceKey, onRight.propertyList());
        h.start();
        ASSERT_EQ(h.stage.bulletins.size(), 1u);
        const auto& card = *h.stage.bulletins[0];
        // The card is placed within the second screen's visible frame, which begins at x 1920 and
        // is 1000 high, not its full 1024.
        EXPECT_EQ(card.frames.back(), onRight.panelFrame({1920, 0, 1280, 1000}, card.size));
    }
    {
        // The right display is gone: the card goes to the selected (first) display.
        ControllerHarness h;
        h.withDeparted();
        h.store(DepartureAnchor::preferenceKey, onRight.propertyList());
        h.start();
        ASSERT_EQ(h.stage.bulletins.size(), 1u);
        const auto& card = *h.stage.bulletins[0];
        EXPECT_EQ(card.frames.back(), onRight.panelFrame({0, 0, 1920, 1050}, card.size));
    }
}

TEST(CareOperations, AcknowledgingTheCardClosesItAndOffersAnAdoption) {
    ControllerHarness h;
    h.withDeparted();
    h.start();
    ASSERT_EQ(h.stage.bulletins.size(), 1u);
    // Holds the card's record itself, since the controller drops its card during the test and the
    // closing and release are checked afterwards.
    auto card = h.stage.bulletins[0];
    int* changes = h.countChanges();

    // Calls the function the controller gave the card when it was made, just as pressing the
    // card's button would.
    card->acknowledge();
    EXPECT_TRUE(h->care().animalCare().engine().state.departureAcknowledged);
    EXPECT_TRUE(h.storedDiary()->departureAcknowledged);
    EXPECT_TRUE(card->closed);
    EXPECT_EQ(h->care().departureBulletin(), nullptr);
    EXPECT_GE(*changes, 1);
    EXPECT_EQ(h->care().careRecoveryTitle(), "Adopt a New Pet\u2026");
    EXPECT_TRUE(h.alerts.alerts.empty());
    // The card was closed from its own button: it is let go only once that press is over.
    EXPECT_FALSE(card->released);
    h.loop.runPending();
    EXPECT_TRUE(card->released);
}

TEST(CareOperations, AnAcknowledgmentThatCannotBeSavedKeepsTheCard) {
    ControllerHarness h;
    h.withDeparted();
    h.start();
    ASSERT_EQ(h.stage.bulletins.size(), 1u);
    auto card = h.stage.bulletins[0];
    h.failWrites();

    card->acknowledge();
    // The flag must fall back to false when the save fails. Otherwise an adoption could be offered
    // for a departure that is still unacknowledged in the stored diary.
    EXPECT_FALSE(h->care().animalCare().engine().state.departureAcknowledged);
    EXPECT_FALSE(card->closed);
    EXPECT_NE(h->care().departureBulletin(), nullptr);
    ASSERT_EQ(h.alerts.alerts.size(), 1u);
    EXPECT_EQ(h.alerts.alerts[0].message, "Could not save your acknowledgment");
    EXPECT_EQ(h.alerts.alerts[0].informative,
              "Pet News will stay on your desktop. Check available disk space and try again.");
}

TEST(CareOperations, AnAcknowledgmentOfAnOlderDiaryIsRefusedWithoutAnAlert) {
    ControllerHarness h;
    h.withDeparted();
    h.start();
    ASSERT_EQ(h.stage.bulletins.size(), 1u);
    auto oldCard = h.stage.bulletins[0];
    // Another departed diary arrives from outside and is taken over at the next heartbeat.
    auto replaced = h.diary(true);
    // The new diary is departed as well, so the refusal below can't be explained by the pet being
    // back. The different health sets its stored text apart from the first diary's.
    replaced.left = true;
    replaced.health = 50;
    h.writeDiary(replaced);
    h.loop.advance(CompanionController::heartbeatInterval);
    h->care().advanceCare(true);
    // Makes sure the outside diary was really taken over. The old card was made before that, so
    // its acknowledgment belongs to a diary that is no longer the current one.
    ASSERT_EQ(h->care().animalCare().storageRevision(), 1);

    // The kept record still holds the old callback, so a late press can be played here whether or
    // not the card is still on screen.
    oldCard->acknowledge();
    EXPECT_FALSE(h->care().animalCare().engine().state.departureAcknowledged);
    EXPECT_TRUE(h.alerts.alerts.empty());
}

} // namespace
} // namespace tumbletoe
