/*
 * Runs the settings editor of a whole controller inside a test harness that stores preferences in
 * memory, moves its own clock and records windows, renderer configurations and alerts. Most cases
 * follow one order: prepare stored preferences and diaries, start the controller, note counters,
 * make one edit, then compare settings, stored values and the running companion. Writes are made
 * to fail after the start, so that the failure meets the edit and not the loading. Several edits
 * touch more than one place, such as a diary and a settings key, or a key and a login entry. Those
 * cases check which part is done first and what is put back when a later part fails.
 */
#include "tests/core/controller/ControllerTesting.h"

#include "app/stage/DepartureAnchor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;
using Channel = CompanionSoundCue::Channel;
using platform::PropertyListValue;

// In seconds, the unit of the harness clock: hour / 2 + 30 advances it by 1,830.
constexpr double hour = 3'600;

// The reminder service withdrew its reminder (pending and on screen).
std::size_t withdrawals(const ControllerHarness& h) { return h.notificationCenter.pendingRemovals.size(); }

// ---- Edits that change nothing or little --------------------------------------------------

TEST(SettingsEdits, AnEditThatNormalisesToTheSameRecordDoesNothing) {
    ControllerHarness h;
    // Stores the upper bound of the size beforehand, so that both an equal value and one cut down
    // to the bound give the record already held.
    h.store("CatSize", 1.8);
    h.start();
    // The counters are taken after the start, which keeps whatever the start itself writes or
    // reports out of the comparison.
    int* changes = h.countChanges();
    const int writes = h.writes();
    const int revision = h->editor().settingsRevision();

    h->editor().editSettings([](CompanionSettings& settings) { settings.size = 1.8; });
    h->editor().editSettings([](CompanionSettings& settings) { settings.size = 3; }); // bounded to 1.8
    EXPECT_EQ(h.writes(), writes);
    EXPECT_EQ(h->editor().settingsRevision(), revision);
    EXPECT_EQ(*changes, 0);
}

// A name is used outside the settings too: renderers are configured with it and the reminder is
// withdrawn when it changes. Neither needs a new window.
TEST(SettingsEdits, ANameChangeWritesOnlyTheNameAndWithdrawsTheReminder) {
    ControllerHarness h;
    h.withCare();
    h.startReady();
    const std::size_t windows = h.stage.windows.size();
    const std::size_t configurations = h.renderer(0).configurations.size();
    const std::size_t withdrawn = withdrawals(h);
    // A copy, not a reference, because the domain goes on changing. Both copies are left non-const
    // for the lookup and the erase below.
    auto before = h.domain->values;
    // What the menus see when they are told to refresh.
    std::string nameAtChange;
    // Reads the newest renderer configuration at the moment of the callback. Were the menus told
    // first, this would still catch the former name, although the end state would look the same.
    h->setOnChange([&] { nameAtChange = h.renderer(0).configurations.back().name; });

    h->editor().editSettings([](CompanionSettings& settings) { settings.name = "Biscuit"; });
    // The revision starts at 0 and the start does not raise it, so one accepted edit makes it 1.
    EXPECT_EQ(h->editor().settingsRevision(), 1);
    auto after = h.domain->values;
    EXPECT_EQ(after["CatName"], PropertyListValue("Biscuit"));
    // With the name taken out of both maps, equality shows that no other key was added, removed or
    // changed. Erasing a key that is absent does nothing, so it does not matter whether a name was
    // stored before.
    after.erase("CatName");
    before.erase("CatName");
    EXPECT_EQ(after, before);
    EXPECT_GT(withdrawals(h), withdrawn);
    EXPECT_EQ(h.stage.windows.size(), windows);
    EXPECT_GT(h.renderer(0).configurations.size(), configurations);
    EXPECT_EQ(nameAtChange, "Biscuit"); // the refresh comes after the reconfiguration
}

// The level reaches two receivers, the seasonal decoration and the pet's renderer. Both must get
// it while the number of windows stays the same.
TEST(SettingsEdits, TheWindowLevelAloneReconfiguresWithoutRebuilding) {
    ControllerHarness h;
    h.startReady();
    const std::size_t windows = h.stage.windows.size();
    const std::size_t seasonal = h.seasonal.configurations.size();

    h->editor().editSettings([](CompanionSettings& settings) { settings.windowLevel = "above-windows"; });
    EXPECT_EQ(h.stage.windows.size(), windows);
    // Stops the test here if no new configuration came; the next line would otherwise judge the
    // one left from the start.
    ASSERT_GT(h.seasonal.configurations.size(), seasonal);
    EXPECT_EQ(h.seasonal.configurations.back().values.at("seasonalPlacement"), PropertyListValue("above-windows"));
    EXPECT_EQ(h.renderer(0).configurations.back().seasonalPlacement, "above-windows");
}

// Follows the icon positions through four edits: an unrelated one that keeps them, a change of
// display that drops them, switching curiosity off, and switching it on again, which reads them
// anew.
TEST(SettingsEdits, IconPositionsAreResetForANewDisplayAndWhileCuriosityIsOff) {
    ControllerHarness h;
    h.addSecondScreen();
    h.store("CatIconCuriosity", true);
    h.desktopItems->points = {{100, 100}, {200, 120}};
    h.start();
    h->icons().readDesktopIcons();
    // A read passes between the work queue and the loop, and neither runs by itself here. Each
    // round drains the queue first and then the loop, so a result handed over in one round can
    // lead to further work in the next.
    for (int round = 0; round < 3; ++round) {
        h.work.runAll();
        h.loop.runPending();
    }
    // Without positions to begin with, the checks for an emptied list below would prove nothing.
    ASSERT_FALSE(h->icons().positions().empty());

    h->editor().editSettings([](CompanionSettings& settings) { settings.energy = 0.9; });
    EXPECT_FALSE(h->icons().positions().empty()); // same display, curiosity on: left alone

    // Positions belong to one display, so those read for the former display may not be used on the
    // new one. They are emptied within the edit, and the message already names the update although
    // neither the queue nor the loop has run.
    h->editor().editSettings([](CompanionSettings& settings) { settings.displayID = "right"; });
    EXPECT_TRUE(h->icons().positions().empty());
    EXPECT_EQ(h->icons().message(), "Updating icon positions for your display\u2026");

    // The list is empty already at this point, so the message is what tells this reset from the
    // one before.
    h->editor().editSettings([](CompanionSettings& settings) { settings.iconCuriosity = false; });
    EXPECT_EQ(h->icons().message(), "Desktop curiosity is off.");

    // Turned on by the user, curiosity reads the icons at once.
    const int reads = h.desktopItems->reads;
    // Takes the entry point of the user's switch instead of editSettings. The read counter must
    // rise, which tells a fresh read from positions that were merely kept.
    h->editor().setIconCuriosityFromUser(true);
    EXPECT_TRUE(h->editor().settings().iconCuriosity);
    for (int round = 0; round < 3; ++round) {
        h.work.runAll();
        h.loop.runPending();
    }
    EXPECT_GT(h.desktopItems->reads, reads);
    EXPECT_FALSE(h->icons().positions().empty());
}

// The stored setting is true, yet the icons are reset on an edit of the energy alone: in this
// edition the channel decides, not the setting.
TEST(SettingsEdits, AnEditionWithoutIconCuriosityAlwaysResetsIt) {
    ControllerHarness h;
    // Set before the start, since the controller is built with it.
    h.channel = "store";
    h.store("CatIconCuriosity", true);
    h.start();
    h->editor().editSettings([](CompanionSettings& settings) { settings.energy = 0.9; });
    EXPECT_EQ(h->icons().message(), "Desktop curiosity is off.");

    // The request is false while the stored value is true, so a setting that is still true shows
    // that the call was ignored. Asking for true could not show that.
    h->editor().setIconCuriosityFromUser(false);
    EXPECT_TRUE(h->editor().settings().iconCuriosity); // not an edit in this edition
}

// ---- Species --------------------------------------------------------------------------------

TEST(SettingsEdits, CatToDogKeepsTheCareTrackButStopsThePetsVoice) {
    ControllerHarness h;
    // The animal diary must exist with care on, or the switch would have nothing to save.
    h.withCare();
    h.startReady();
    const std::size_t windows = h.stage.windows.size();
    const std::size_t withdrawn = withdrawals(h);
    // Starts a cue on the pet's own channel, which lets the check below see the switch stop it.
    // The assertion after it makes sure that the voice was really there.
    h->audio().play("cat-meow", std::nullopt, h->editor().settings(), false);
    ASSERT_TRUE(h->audio().hasVoice(Channel::pet));
    h.loop.advance(hour / 2 + 30); // half a minute after the last heartbeat: only the switch saves now

    h->editor().selectSpecies("dog");
    EXPECT_EQ(h->editor().settings().speciesID, "dog");
    // Cat and dog share the animal track: the same store goes on under the new species, with no
    // second diary.
    EXPECT_EQ(h->care().animalCare().speciesID, "dog");
    // The last heartbeat lies 30 seconds back, so a diary saved by it would carry an older time.
    // Equality with the clock means that the switch itself saved.
    EXPECT_EQ(h.storedDiary()->updatedAt, h.clock.now());
    EXPECT_FALSE(h->audio().hasVoice(Channel::pet));
    EXPECT_GT(withdrawals(h), withdrawn);
    EXPECT_EQ(h.stage.windows.size(), windows); // no surface rebuilt
}

// Unlike a change from cat to dog, this one moves to the other care track. Both diaries are saved
// with the present time and the surface is made anew with another window.
TEST(SettingsEdits, CatToBabySavesBothTracksAndRebuildsTheSurfaces) {
    ControllerHarness h;
    // Without an argument the animal diary is written, with true the baby's. storedDiary and
    // diaryKey choose in the same way.
    h.withCare();
    h.withCare(true);
    h.startReady();
    // Kept by the test so that its closed flag can still be read after the surface that used it is
    // gone.
    auto oldWindow = h.stage.windows.back();
    // Starts the distress cue by hand while the cat is still shown, so that its end can only come
    // from the switch.
    h->audio().setBabyDistress(true, h->editor().settings());
    ASSERT_TRUE(h->audio().hasVoice(Channel::babyDistress));
    h.loop.advance(2 * hour + 30);
    // Taken after two hours in which the cat was shown and before the switch. Had the switch
    // charged the baby for those hours, the food would differ afterwards.
    const double babyFood = h->care().babyCare().engine().state.food;

    h->editor().selectSpecies("human");
    EXPECT_EQ(h->editor().settings().speciesID, "human");
    // The baby's care stood still while it was not shown; it moves on only from now.
    EXPECT_EQ(h->care().babyCare().engine().state.food, babyFood);
    EXPECT_EQ(h.storedDiary(true)->updatedAt, h.clock.now());
    EXPECT_EQ(h.storedDiary(false)->updatedAt, h.clock.now());
    EXPECT_FALSE(h->audio().hasVoice(Channel::babyDistress));
    EXPECT_TRUE(oldWindow->closed);
    // The count is one before and after, so it is the different window below that shows the
    // rebuild.
    ASSERT_EQ(h->surfaces().list().size(), 1u);
    EXPECT_NE(h.stage.windows.back(), oldWindow);
}

// A meltdown pins the species to the baby. Both ways of asking, a general edit and the species
// choice, must meet the same refusal.
TEST(SettingsEdits, ASpeciesChangeDuringAMeltdownIsRefused) {
    ControllerHarness h;
    h.withMeltdown();
    h.start();
    ASSERT_TRUE(h->care().babyMeltdown());
    int* changes = h.countChanges();
    // Counted after the start, so equality later means that the refusal wrote nothing, not even
    // the old value again.
    const int writes = h.writes();

    h->editor().editSettings([](CompanionSettings& settings) { settings.speciesID = "cat"; });
    EXPECT_EQ(h->editor().settings().speciesID, "human");
    EXPECT_EQ(h.stored("PetSpecies"), PropertyListValue("human"));
    EXPECT_EQ(h.writes(), writes);
    // One refresh is reported although nothing changed, so a menu that already shows the refused
    // choice can go back to the kept one.
    EXPECT_EQ(*changes, 1);

    h->editor().selectSpecies("cat");
    EXPECT_EQ(h->editor().settings().speciesID, "human");
}

// Leaving the animal track normally saves its diary first. A diary that could not be read is left
// out of that save, and the switch still goes through.
TEST(SettingsEdits, AnUnreadableAnimalDiaryIsNeverWrittenBySwitchingTracks) {
    ControllerHarness h;
    h.withUnreadableDiary();
    h.withCare(true);
    h.start();

    h->editor().selectSpecies("human");
    EXPECT_EQ(h->editor().settings().speciesID, "human");
    // The text must come back exactly as stored. Writing a fresh diary over it would destroy what
    // might still be recovered.
    EXPECT_EQ(h.stored(ControllerHarness::diaryKey(false)), PropertyListValue("not json"));
    EXPECT_TRUE(h.storedDiary(true).has_value());
}

// The diary is saved before the species is stored, so a failed save ends the change while the
// settings are still untouched.
TEST(SettingsEdits, ASpeciesChangeWhoseDiaryCannotBeSavedKeepsTheSpecies) {
    ControllerHarness h;
    h.withCareOff(); // the animal diary needs no save: the baby's is the first write
    h.withCare(true);
    h.start();
    int* changes = h.countChanges();
    const int revision = h->editor().settingsRevision();
    // Comes after the start, so loading is undisturbed and the first write to fail is one made by
    // the switch.
    h.failWrites();

    h->editor().selectSpecies("human");
    EXPECT_EQ(h->editor().settings().speciesID, "cat");
    // The key was absent from the beginning, the cat being the default, and a refused change must
    // not create it.
    EXPECT_EQ(h.stored("PetSpecies"), std::nullopt);
    EXPECT_EQ(h->editor().settingsRevision(), revision);
    EXPECT_GE(*changes, 1);
}

// Covers the step after the one above: the diaries are on disk already when the species key fails.
// The settings go back to the cat, but the diaries keep their new time.
TEST(SettingsEdits, AFailedSettingsWriteAfterTheDiariesWereSavedRestoresTheSpeciesInMemory) {
    ControllerHarness h;
    h.withCare();
    h.withCare(true);
    h.start();
    // Moves the clock past the last heartbeat, so that the diary time checked below must come from
    // the switch.
    h.loop.advance(hour + 30);
    // Only the species key fails its verification; the diaries are written as they should be.
    h.domain->readBackOverrides["PetSpecies"] = PropertyListValue("dog");

    // The store is written and then read back. For this key the answer is dog where human was
    // written, so the write counts as failed.
    h->editor().selectSpecies("human");
    EXPECT_EQ(h->editor().settings().speciesID, "cat");
    EXPECT_NE(h.stored("PetSpecies"), PropertyListValue("human"));
    EXPECT_EQ(h.storedDiary(false)->updatedAt, h.clock.now());
    // The revision counts accepted edits, and a restored one is not among them.
    EXPECT_EQ(h->editor().settingsRevision(), 0);
}

// A refused species change leaves the whole companion on the former species, not only the record:
// its care track, its meltdown and what its renderers are configured with.
TEST(SettingsEdits, ARefusedSpeciesChangeKeepsTheCompanionOnTheFormerSpecies) {
    // The three rows are refused at different points: before anything is saved, at the diary, and
    // at the settings key. The fields after the two species say what must still hold for the
    // former one: its care track, its meltdown and its coat.
    struct Case {
        const char* refusal;
        std::function<void(ControllerHarness&)> setUp;
        const char* wanted;
        const char* former;
        bool babyTrack;
        bool meltdown;
        const char* coat;
    };
    const std::vector<Case> cases{
        {"a meltdown", [](ControllerHarness& h) { h.withMeltdown(); }, "cat", "human", true, true, "baby"},
        {"a diary that cannot be saved",
         [](ControllerHarness& h) {
             h.withCareOff(); // the animal diary needs no save: the baby's is the first write
             h.withCare(true);
         },
         "human", "cat", false, false, "orange-tabby"},
        // Not the first of the cat's coats, which a dog's breed and coat on a cat would fall back to.
        {"a settings write that fails", [](ControllerHarness& h) { h.store("CatCoat", PropertyListValue("black")); },
         "dog", "cat", false, false, "black"},
    };
    // Each row gets a harness of its own, since failing writes and stored diaries would carry over
    // to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        ControllerHarness h;
        c.setUp(h);
        h.startReady();
        // The meltdown row would be refused without this as well; the other two depend on it.
        h.failWrites();

        // Asks through the general edit, so the refusal must hold for species changes that do not
        // come from the species menu.
        h->editor().editSettings([&c](CompanionSettings& settings) { settings.speciesID = c.wanted; });
        ASSERT_EQ(h->editor().settings().speciesID, c.former);
        // Compares addresses, because activeCareStore returns one of the two stores by reference.
        // Equal contents would not show which track is active.
        EXPECT_EQ(&h->care().activeCareStore(), c.babyTrack ? &h->care().babyCare() : &h->care().animalCare());
        EXPECT_EQ(h->care().babyMeltdown(), c.meltdown);
        // Builds the configuration afresh from the present state instead of taking the last one
        // recorded, so a species left half switched would show here.
        const PetRendererConfiguration configuration = h->surfaces().rendererConfiguration(h.surface(0));
        EXPECT_EQ(configuration.species, c.former);
        // Neither a cat nor a baby has a breed, so a name here could only have stayed from the
        // refused dog.
        EXPECT_EQ(configuration.breed, "");
        EXPECT_EQ(configuration.coat, c.coat);
        EXPECT_EQ(configuration.babyMeltdown, c.meltdown);
    }
}

// One appearance id stands for three settings at once. In this one the coat has a hyphen of its
// own: husky is the breed and red-white the coat.
TEST(SettingsEdits, AnAppearanceSetsItsSpeciesBreedAndCoat) {
    ControllerHarness h;
    h.start();
    h->editor().selectAppearance("dog-husky-red-white");
    EXPECT_EQ(h->editor().settings().speciesID, "dog");
    EXPECT_EQ(h->editor().settings().dogBreedID, "husky");
    EXPECT_EQ(h->editor().settings().dogCoatID, "red-white");
    EXPECT_EQ(h.stored("DogBreed"), PropertyListValue("husky"));

    const int revision = h->editor().settingsRevision();
    // An unknown id must leave the record alone and not fall back to some default look.
    h->editor().selectAppearance("no-such-look");
    EXPECT_EQ(h->editor().settingsRevision(), revision);
}

// ---- Hiding -------------------------------------------------------------------------------

TEST(SettingsEdits, HidingThePetStopsCareFromDecaying) {
    ControllerHarness h;
    h.withCare();
    h.start();
    h->editor().toggleHidden();
    ASSERT_TRUE(h->editor().settings().hidden);
    EXPECT_EQ(h.stored("CatHidden"), PropertyListValue(true));
    // Read after the pet was hidden, so that whatever care charged up to that moment is included
    // already.
    const double food = h->care().animalCare().engine().state.food;

    h.loop.advance(3 * hour);
    EXPECT_EQ(h->care().animalCare().engine().state.food, food);

    // Shown again for the same three hours, the pet does get hungrier. This proves that the equal
    // food above came from hiding and not from a diary that would not have moved anyway.
    h->editor().toggleHidden();
    EXPECT_FALSE(h->editor().settings().hidden);
    h.loop.advance(3 * hour);
    EXPECT_LT(h->care().animalCare().engine().state.food, food);
}

// Hiding stops the care clock, so the diary is saved first. If that fails the pet stays visible,
// its key is not written, and the user is told.
TEST(SettingsEdits, HidingRefusesWhenTheDiaryCannotBeSaved) {
    ControllerHarness h;
    h.withCare();
    h.start();
    h.failWrites();

    h->editor().toggleHidden();
    EXPECT_FALSE(h->editor().settings().hidden);
    EXPECT_EQ(h.stored("CatHidden"), std::nullopt);
    // An assertion and not an expectation, since the lines below index the first alert.
    ASSERT_EQ(h.alerts.alerts.size(), 1u);
    EXPECT_EQ(h.alerts.alerts[0].style, CompanionAlerts::Style::warning);
    EXPECT_EQ(h.alerts.alerts[0].message, "Could not save pet care");
    EXPECT_EQ(h.alerts.alerts[0].informative,
              "Your pet's visibility has been kept. Try again after checking available disk space.");
    EXPECT_EQ(h.alerts.activations, 1);
}

// With care off there is nothing to save, so hiding must neither touch the stored diary nor warn
// about it.
TEST(SettingsEdits, HidingWithCareModeOffSavesNoDiary) {
    ControllerHarness h;
    h.withCareOff();
    h.start();
    const auto diary = h.stored(ControllerHarness::diaryKey(false));

    h->editor().toggleHidden();
    EXPECT_TRUE(h->editor().settings().hidden);
    EXPECT_EQ(h.stored(ControllerHarness::diaryKey(false)), diary);
    EXPECT_TRUE(h.alerts.alerts.empty());
}

// The pet's time had run out without anything noticing. Hiding brings its care up to date first,
// finds that it has left, and keeps its last place for later.
TEST(SettingsEdits, HidingAPetThatLeftMeanwhileKeepsWhereItWasAndEndsItsPresence) {
    ControllerHarness h;
    h.withNearlyLeaving();
    h.startReady(480, 210);
    ASSERT_EQ(h->surfaces().list().size(), 1u);
    // Moves the clock alone, not the loop, so no timer runs. Had the loop been advanced, a
    // heartbeat could have found the departure before the toggle did.
    h.clock.advance(2 * 60); // past the point of leaving, before any heartbeat noticed it

    h->editor().toggleHidden();
    ASSERT_TRUE(h->care().hasDepartedInVaviVezMode());
    EXPECT_TRUE(h->editor().settings().hidden);
    // The anchor holds the display, the place reported at the start (480, 210) and the size of the
    // area it refers to, 1920 by 1050. Both sides are compared as anchors, not as stored text.
    EXPECT_EQ(DepartureAnchor(h.stored(DepartureAnchor::preferenceKey)),
              DepartureAnchor("left", {480, 210}, {1920, 1050}));
    // A hidden pet gets no farewell walk: its surface is gone at once and no departure is left
    // running.
    EXPECT_TRUE(h->surfaces().list().empty());
    EXPECT_FALSE(h->care().isDeparting());
}

// ---- Interaction mode ---------------------------------------------------------------------

TEST(SettingsEdits, StayAsksEverySurfaceToIdleAndCursorCountsAsOnePlay) {
    ControllerHarness h;
    h.addSecondScreen();
    h.store("CatDisplay", "all");
    h.withCare();
    h.startReady();
    ASSERT_EQ(h->surfaces().list().size(), 2u);
    // A copy, because the journal in the store grows with the play below.
    const auto journal = h->care().animalCare().engine().state.journal;

    h->editor().setInteractionMode(PetInteractionMode::stay);
    EXPECT_EQ(h->editor().settings().interactionMode, PetInteractionMode::stay);
    EXPECT_EQ(h.renderer(0).actions.back(), "idle");
    EXPECT_EQ(h.renderer(1).actions.back(), "idle");
    // Asking the pet to stay is not a play, so the time of the last one is still unset.
    EXPECT_EQ(h->care().animalCare().engine().state.lastPlay, 0);

    // Lets a minute pass, so that the time of the play can be told from the time of the start.
    h.loop.advance(60);
    h->editor().setInteractionMode(PetInteractionMode::cursor);
    EXPECT_EQ(h.renderer(0).actions.back(), "cursor");
    EXPECT_EQ(h.renderer(1).actions.back(), "cursor");
    EXPECT_EQ(h->care().animalCare().engine().state.lastPlay, h.clock.now());
    EXPECT_EQ(h->care().animalCare().engine().state.familyLovePoints, 0u);
    // Both surfaces received the cursor action, but care is credited once for the choice: two
    // displays still add one journal entry, not two.
    EXPECT_EQ(h->care().animalCare().engine().state.journal.size(), journal.size() + 1)
        << "one play, not one a surface";
}

// Two independent reasons to refuse, each with its own harness: a hidden pet, and a store that
// cannot be written.
TEST(SettingsEdits, TheInteractionModeStaysWhileHiddenOrWhenItCannotBeSaved) {
    ControllerHarness h;
    h.setHidden(true);
    h.start();
    h->editor().setInteractionMode(PetInteractionMode::stay);
    EXPECT_EQ(h->editor().settings().interactionMode, PetInteractionMode::automatic);

    ControllerHarness failing;
    failing.startReady();
    failing.failWrites();
    failing->editor().setInteractionMode(PetInteractionMode::stay);
    EXPECT_EQ(failing->editor().settings().interactionMode, PetInteractionMode::automatic);
    // The action is sent after the setting was saved, so a failed write must not leave the
    // renderer idling in a mode that the settings do not have.
    EXPECT_TRUE(failing.renderer(0).actions.empty());
}

// ---- Launch at login ----------------------------------------------------------------------

TEST(SettingsEdits, LaunchAtLoginWritesTheEntryAndMirrorsTheSetting) {
    ControllerHarness h;
    h.start();
    // Revision and change counter are read before the switch, because one call must raise each by
    // exactly one although it touches both the setting and a file.
    const int revision = h->editor().settingsRevision();
    int* changes = h.countChanges();

    h->editor().setStartOnLogin(true);
    EXPECT_TRUE(h->editor().settings().startOnLogin);
    EXPECT_EQ(h->editor().settingsRevision(), revision + 1);
    EXPECT_EQ(h.stored("StartOnLogin"), PropertyListValue(true));
    // The setting alone does not start anything at login; the entry file must really be there.
    EXPECT_TRUE(std::filesystem::exists(h->editor().login().location().entryFile));
    EXPECT_EQ(*changes, 1);
}

// Here the setting is stored but the entry cannot be made, so the setting has to be put back as it
// was. Absent and false both read as off, yet each must return in its own form.
TEST(SettingsEdits, ALoginItemThatCannotBeSwitchedRestoresTheStoredSetting) {
    struct Case {
        const char* what;
        std::optional<PropertyListValue> stored;
    };
    const Case cases[] = {{"absent before", std::nullopt}, {"false before", PropertyListValue(false)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerHarness h;
        // A file where the autostart folder belongs: the entry cannot be written.
        std::ofstream(h.folder / "autostart") << "in the way";
        h.start();
        // Done after the start, directly through the preferences, so the stored form is exactly
        // that of the row.
        ASSERT_TRUE(h.preferences->set(c.stored, "StartOnLogin"));
        int* changes = h.countChanges();

        h->editor().setStartOnLogin(true);
        EXPECT_FALSE(h->editor().settings().startOnLogin);
        EXPECT_EQ(h.preferences->object("StartOnLogin"), c.stored);
        ASSERT_EQ(h.alerts.alerts.size(), 1u);
        EXPECT_EQ(h.alerts.alerts[0].message, "Could not change the login setting");
        // The alert passes on the login item's own reason, and the next line makes sure that the
        // two are not merely equal by both being empty.
        EXPECT_EQ(h.alerts.alerts[0].informative, h->editor().login().lastError());
        EXPECT_FALSE(h->editor().login().lastError().empty());
        EXPECT_EQ(*changes, 1);
    }
}

// The setting is stored before the entry is written. When the first step fails the second is not
// tried, so no entry file may appear.
TEST(SettingsEdits, ALoginSettingThatCannotBeStoredLeavesTheLoginItemAlone) {
    ControllerHarness h;
    h.start();
    h.failWrites();

    h->editor().setStartOnLogin(true);
    EXPECT_FALSE(h->editor().settings().startOnLogin);
    EXPECT_FALSE(std::filesystem::exists(h->editor().login().location().entryFile));
    ASSERT_EQ(h.alerts.alerts.size(), 1u);
    EXPECT_EQ(h.alerts.alerts[0].message, "Could not save the login setting");
    EXPECT_EQ(h.alerts.alerts[0].informative, "Check available disk space and try changing the login setting again.");
}

// ---- Reminders ----------------------------------------------------------------------------

TEST(SettingsEdits, RemindersTurnOnOnlyInCareModeButAlwaysTurnOff) {
    ControllerHarness h;
    // Care is off while reminders are stored as on, a state in which switching on must be refused
    // but switching off must still work.
    h.withCareOff();
    h.store("CatNotifications", true);
    h.start();
    ASSERT_TRUE(h->editor().settings().notificationsEnabled);
    int* changes = h.countChanges();
    const int writes = h.writes();
    const int revision = h->editor().settingsRevision();

    // Refused without a write or a refresh. The setting is true already, so the unchanged counters
    // show this better than its value would.
    h->editor().setNotificationsFromUser(true);
    EXPECT_EQ(h.writes(), writes);
    EXPECT_EQ(*changes, 0);

    h->editor().setNotificationsFromUser(false);
    EXPECT_FALSE(h->editor().settings().notificationsEnabled);
    EXPECT_EQ(h->editor().settingsRevision(), revision + 1); // once, though the service reports the change too
    EXPECT_EQ(h.stored("CatNotifications"), PropertyListValue(false));
    EXPECT_GE(*changes, 1);
}

// Care is on here, so the request itself is allowed and the store alone stops it. The user gets
// one alert and the revision stays.
TEST(SettingsEdits, ARemindersSwitchThatCannotBeSavedSaysSoAndKeepsTheSetting) {
    ControllerHarness h;
    h.withCare();
    h.start();
    const int revision = h->editor().settingsRevision();
    h.failWrites();

    h->editor().setNotificationsFromUser(true);
    EXPECT_FALSE(h->editor().settings().notificationsEnabled);
    EXPECT_EQ(h->editor().settingsRevision(), revision);
    ASSERT_EQ(h.alerts.alerts.size(), 1u);
    EXPECT_EQ(h.alerts.alerts[0].message, "Could not save reminder settings");
    EXPECT_EQ(h.alerts.alerts[0].informative,
              "Check available disk space and try changing the reminder setting again.");
}

} // namespace
} // namespace tumbletoe
