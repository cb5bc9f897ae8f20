/*
 * Checks how the controller keeps one pet surface for each selected display, configures its
 * renderer from settings and care, and draws accidents where no pet can. The harness stands in for
 * displays, windows, renderers, sounds and time, so a test first prepares screens and diaries,
 * starts the controller, and then reports the renderers as ready. Events travel back from a
 * renderer through its surface to the controller, which decides whether that surface may speak,
 * records care and logs failures. Rebuilds and the end of a farewell walk wait for the loop, so
 * tests run it before they look at the result.
 */
#include "tests/core/controller/ControllerTesting.h"

#include <gtest/gtest.h>

namespace tumbletoe {

// Sets up a surface in a state the test's renderers do not bring it to.
struct DesktopPetSurfaceProbe {
    // The struct stands in tumbletoe itself, not in the unnamed namespace below, where it would be
    // a different type from the one other code can name.
    static void markReady(DesktopPetSurface& surface) { surface.isReady_ = true; }
};

namespace {

using controller_testing::ControllerHarness;
using controller_testing::RendererRecord;
using platform::PropertyListValue;
using platform::SessionEvent;

// Two screens, both selected.
void twoScreens(ControllerHarness& h) {
    // Has to run before the start for the controller to begin with two surfaces.
    h.addSecondScreen();
    h.store("CatDisplay", PropertyListValue("all"));
}

// Goes from two screens to one, back to two and then to none. A surface whose display remains
// keeps its window and renderer; the others are closed and made anew.
TEST(ControllerSurfaces, OneSurfacePerSelectedDisplayAsDisplaysComeAndGo) {
    ControllerHarness h;
    twoScreens(h);
    h.start();
    ASSERT_EQ(h->surfaces().list().size(), 2u);
    EXPECT_EQ(h.surface(0).display().identity, "left");
    EXPECT_EQ(h.surface(1).display().identity, "right");
    // The second screen begins where the first one ends, at x = 1920, and its viewport below is
    // the size of this frame.
    EXPECT_EQ(h.window(1).frame, (DisplayRect{1920, 0, 1280, 1000}));
    EXPECT_EQ(h.renderer(1).viewport, glm::dvec2(1280, 1000));
    h.readyAll();
    // Held by the test because the controller lets go of the window when its surface is removed,
    // and the closed flag is read after that.
    auto second = h.stage.windows.at(1);
    RendererRecord& first = h.renderer(0);

    // The second screen goes: its surface goes at the rebuild a quarter second later, the first
    // stays (configured again, not reloaded).
    h.displays.screens.pop_back();
    h.screensChanged();
    // 1.1 seconds is well past the quarter-second wait, so the rebuild has run when the list is
    // read.
    h.loop.advance(1.1);
    ASSERT_EQ(h->surfaces().list().size(), 1u);
    EXPECT_TRUE(second->closed);
    // Still a single renderer in the first window, so the reference taken above remains good and
    // the pet was not loaded a second time.
    EXPECT_EQ(h.window(0).renderers.size(), 1u);
    EXPECT_FALSE(first.configurations.empty());

    // It comes back: a new surface and window.
    h.addSecondScreen();
    h.screensChanged();
    h.loop.advance(1.1);
    ASSERT_EQ(h->surfaces().list().size(), 2u);
    // The stage keeps closed windows in its list: two from the start and one for the returned
    // screen make three.
    EXPECT_EQ(h.stage.windows.size(), 3u);
    EXPECT_EQ(h.stage.windows.back()->frame, (DisplayRect{1920, 0, 1280, 1000}));

    // No screen at all: no surface, and the icon targets have no primary frame.
    h.displays.screens.clear();
    // Zero screens is a valid state to rebuild into; the list simply becomes empty.
    h.screensChanged();
    h.loop.advance(1.1);
    EXPECT_TRUE(h->surfaces().list().empty());
}

// Stores values that differ from one another and then compares them field by field, so that a
// setting passed on in the wrong place shows up.
TEST(ControllerSurfaces, TheRendererConfigurationComesFromTheSettingsAndTheCare) {
    ControllerHarness h;
    h.store("CatName", PropertyListValue("Biscuit"));
    h.store("PetSpecies", PropertyListValue("dog"));
    h.store("DogBreed", PropertyListValue("dachshund"));
    h.store("CatSize", PropertyListValue(1.2));
    h.store("CatEnergy", PropertyListValue(0.8));
    h.store("CatVolume", PropertyListValue(0.6));
    h.store("CatAudio", PropertyListValue(false));
    h.store("PetActivityRestSeconds", PropertyListValue(40.0));
    h.store("PetInteractionMode", PropertyListValue("cursor"));
    h.store("CatWindowLevel", PropertyListValue("above-windows"));
    h.withCare();
    h.start();
    // The start must configure the renderer exactly once, already with the final values.
    ASSERT_EQ(h.renderer(0).configurations.size(), 1u);
    const PetRendererConfiguration& c = h.renderer(0).configurations[0];
    const CompanionSettings& s = h->editor().settings();
    // No coat was stored, so the expected one is looked up in the catalogue from the normalised
    // settings instead of being written out here.
    const auto appearance = CompanionCatalog::appearance("dog", s.dogBreedID, s.dogCoatID);
    ASSERT_TRUE(appearance);
    EXPECT_EQ(c.name, "Biscuit");
    EXPECT_EQ(c.species, "dog");
    EXPECT_EQ(c.breed, appearance->breedID);
    EXPECT_EQ(c.coat, appearance->coatID);
    // The cursor mode adds play with the pointer and leaves play by itself switched on.
    EXPECT_TRUE(c.cursorPlay);
    EXPECT_TRUE(c.autoPlay);
    EXPECT_EQ(c.automaticActivities, s.automaticActivities("dog"));
    EXPECT_EQ(c.activityRestSeconds, s.activityRestSeconds);
    EXPECT_EQ(c.size, s.size);
    EXPECT_EQ(c.energy, s.energy);
    EXPECT_FALSE(c.audio);
    EXPECT_EQ(c.volume, s.volume);
    EXPECT_EQ(c.quality, "high");
    EXPECT_TRUE(c.careMode);
    // The expected mood is asked of the engine, so the test stays right if the rules behind it
    // change. It checks that the mood is passed on, not how it is found.
    EXPECT_EQ(c.careMood, std::string(rawValue(h->care().activeCareStore().engine().mood())));
    EXPECT_FALSE(c.babyMeltdown);
    EXPECT_FALSE(c.babyDiaperSoiled);
    EXPECT_EQ(c.seasonalPlacement, "above-windows");
    EXPECT_EQ(h.window(0).placement(), "above-windows");
    EXPECT_TRUE(c.iconTargets.empty());
}

// Care shows in the renderer when care is on and the diary can be read. The baby's two flags need
// the baby to be the active track as well.
TEST(ControllerSurfaces, CareMoodAndTheBabysFlagsFollowAReadableActiveDiary) {
    struct Case {
        const char* label;
        std::function<void(ControllerHarness&)> prepare;
        bool careMode;
        // The three flags are what the renderer must be given, not what the diary holds; the last
        // row stores a soiled flag and still expects false.
        bool meltdown;
        bool soiled;
    };
    const Case cases[] = {
        {"care off", [](ControllerHarness& h) { h.withCareOff(); }, false, false, false},
        {"unreadable", [](ControllerHarness& h) { h.withUnreadableDiary(); }, false, false, false},
        {"meltdown", [](ControllerHarness& h) { h.withMeltdown(); }, true, true, false},
        {"soiled baby",
         [](ControllerHarness& h) {
             // The species and the diary must belong together: true as the last argument of
             // writeDiary chooses the baby's diary, and false in the next row the animal's.
             h.setSpecies("human");
             auto state = h.diary(true);
             state.babyDiaperSoiled = true;
             h.writeDiary(state, true);
         },
         true, false, true},
        {"soiled flag of a cat",
         [](ControllerHarness& h) {
             // The flag is in the active diary here, but that diary is a cat's, so it may not
             // reach the renderer.
             auto state = h.diary(true);
             state.babyDiaperSoiled = true;
             h.writeDiary(state, false);
         },
         true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ControllerHarness h;
        c.prepare(h);
        h.start();
        const PetRendererConfiguration& configuration = h.renderer(0).configurations.at(0);
        EXPECT_EQ(configuration.careMode, c.careMode);
        // Without care the mood is a fixed word. With care it depends on the diary, which this
        // test leaves open.
        if (!c.careMode) {
            EXPECT_EQ(configuration.careMood, "content");
        }
        EXPECT_EQ(configuration.babyMeltdown, c.meltdown);
        EXPECT_EQ(configuration.babyDiaperSoiled, c.soiled);
    }
}

// Two displays are selected, but the crying baby appears on the first alone. The second surface
// stays in the list, hidden and paused.
TEST(ControllerSurfaces, DuringAMeltdownOnlyTheFirstDisplayShowsTheBabyAndSpeaks) {
    ControllerHarness h;
    twoScreens(h);
    h.withMeltdown();
    h.start();
    h.readyAll();
    ASSERT_EQ(h->surfaces().list().size(), 2u);
    EXPECT_TRUE(h.surface(0).requestedVisible());
    EXPECT_FALSE(h.surface(0).requestedPaused());
    EXPECT_FALSE(h.surface(1).requestedVisible());
    EXPECT_TRUE(h.surface(1).requestedPaused());
    EXPECT_TRUE(h.window(0).visible);
    EXPECT_FALSE(h.window(1).visible);
    // The cry loops on its own channel; a meltdown silences every other cue.
    EXPECT_TRUE(h->audio().hasVoice(CompanionSoundCue::Channel::babyDistress));
    // Counted after the cry began, so its own loading is not included and an equal number means
    // that the giggle was not even loaded.
    const int loads = h.sounds->loads;
    h.renderer(0).audio("baby-giggle", "human");
    EXPECT_EQ(h.sounds->loads, loads);
}

// Two ready renderers show the same pet, so each nap or sound would be counted twice if both were
// heard. The first ready surface in the list is the one that counts.
TEST(ControllerSurfaces, OnlyTheFirstReadySurfaceSpeaks) {
    ControllerHarness h;
    twoScreens(h);
    h.withCare();
    h.start();
    h.readyAll();
    const double lastNap = h->care().activeCareStore().engine().state.lastAutoNap;
    int changes = 0;
    h->setOnChange([&] { ++changes; });

    // The second renderer is ready too; its reports are dropped because of its place in the list.
    h.renderer(1).reportStatus("nap", "active");
    h.renderer(1).audio("cat-meow", "cat");
    EXPECT_EQ(h->care().activeCareStore().engine().state.lastAutoNap, lastNap);
    EXPECT_EQ(h.sounds->loads, 0);
    EXPECT_EQ(changes, 0);

    h.renderer(0).audio("cat-meow", "cat");
    EXPECT_GT(h.sounds->loads, 0);
    // Entering a nap reports a change but does not record one yet. The time is written when the
    // phase becomes active, three lines below.
    h.renderer(0).reportStatus("nap", "enter");
    EXPECT_EQ(h->care().activeCareStore().engine().state.lastAutoNap, lastNap);
    EXPECT_EQ(changes, 1);
    h.renderer(0).reportStatus("nap", "active");
    EXPECT_EQ(h->care().activeCareStore().engine().state.lastAutoNap, h.clock.now());
    EXPECT_GT(changes, 1);

    // Once the first has failed, the second speaks.
    h.sounds->playing()->finish();
    h.loop.advance(120); // past the cue's cool-down
    // A failed surface is no longer ready, which makes the second one the first that is.
    h.renderer(0).error("lost the context");
    h.renderer(1).audio("cat-meow", "cat");
    // The policy notes when each cue last started. A start time equal to the present uptime can
    // only come from the second renderer's request.
    EXPECT_EQ(h->audio().soundPolicy().cueStarts.at("cat-meow"), h.clock.uptime());
}

// One renderer reports the event, the diary records it, and both renderers must then show it. Each
// gets one new configuration, not one for each report or surface.
TEST(ControllerSurfaces, ABabysSoiledDiaperReconfiguresEverySurfaceOnce) {
    ControllerHarness h;
    twoScreens(h);
    h.setSpecies("human");
    h.withCare(true);
    h.start();
    h.readyAll();
    const std::size_t first = h.renderer(0).configurations.size();
    const std::size_t second = h.renderer(1).configurations.size();
    // The species is passed along because the event has to belong to the baby.
    h.renderer(0).reportStatus("poop", "active", "human");
    ASSERT_TRUE(h->care().activeCareStore().engine().state.babyDiaperSoiled.value_or(false));
    // The new configurations go out from the loop, not from within the renderer's own report.
    h.loop.runPending();
    ASSERT_EQ(h.renderer(0).configurations.size(), first + 1);
    EXPECT_EQ(h.renderer(1).configurations.size(), second + 1);
    EXPECT_TRUE(h.renderer(0).configurations.back().babyDiaperSoiled);
}

// Appearance and renderer errors go to the log under different prefixes, and a long message is cut
// there.
TEST(ControllerSurfaces, RendererFailuresAreLoggedCut) {
    ControllerHarness h;
    h.start();
    h.readyAll();
    int changes = 0;
    h->setOnChange([&] { ++changes; });
    h.renderer(0).appearanceError("no such coat");
    EXPECT_EQ(h.diagnosticsStartingWith("Pemberfold Tumbletoe appearance: "),
              std::vector<std::string>{"Pemberfold Tumbletoe appearance: no such coat"});
    // The log keeps 8,192 characters of a line, the prefix included.
    h.renderer(0).error(std::string(20'000, 'x'));
    // Searching for the prefix together with a few of the x characters finds this one message and
    // no other renderer line.
    const auto lines = h.diagnosticsStartingWith("Pemberfold Tumbletoe renderer: xxx");
    ASSERT_EQ(lines.size(), 1u);
    // The prefix takes 31 characters, so 8,161 of the 20,000 x remain in the line.
    EXPECT_EQ(lines[0].size(), 8'192u);
    // One change for each of the two errors: the cut affects the log, not the report.
    EXPECT_EQ(changes, 2);
}

TEST(ControllerSurfaces, AFailedRendererStartIsLogged) {
    ControllerHarness h;
    // Set before the start, because the first renderer is made during it. The text is added as the
    // reason at the end of the logged message.
    h.stage.failFirstRenderers = "no OpenGL";
    h.start();
    // The surface stays in the list although its renderer failed; it could not try again
    // otherwise.
    ASSERT_EQ(h->surfaces().list().size(), 1u);
    EXPECT_EQ(
        h.diagnosticsStartingWith("Pemberfold Tumbletoe renderer: "),
        std::vector<std::string>{"Pemberfold Tumbletoe renderer: The desktop companion could not start. no OpenGL"});
    // The surface retries by itself a second later.
    h.loop.advance(1.5);
    EXPECT_EQ(h.window(0).renderers.size(), 1u);
}

// A surface may still send events after it was taken off the list. They must change neither care
// nor the log nor the menus.
TEST(ControllerSurfaces, AnEventFromASurfaceNotInTheListChangesNothing) {
    ControllerHarness h;
    h.withCare();
    h.start();
    h.readyAll();
    DesktopPetSurfaceServices services;
    services.loop = &h.loop;
    services.clock = &h.clock;
    // Uses the same display as the surface in the list, so it must be told apart by the object
    // itself and not by its display.
    DesktopPetSurface stranger(h.surface(0).display(), h.stage.makeWindow(h.surface(0).display().visibleFrame),
                               services);
    // Makes it ready, so that the events are ignored for being unlisted and not merely for coming
    // too early.
    DesktopPetSurfaceProbe::markReady(stranger);
    int changes = 0;
    h->setOnChange([&] { ++changes; });
    PetRendererStatus nap;
    nap.action = "nap";
    nap.phase = "active";
    const double lastNap = h->care().activeCareStore().engine().state.lastAutoNap;
    // Takes three kinds of event, each of which does something when it comes from a listed
    // surface.
    for (const PetRendererEvent& event :
         {PetRendererEvent{PetRendererEvent::Ready{}}, PetRendererEvent{PetRendererEvent::Status{nap}},
          PetRendererEvent{PetRendererEvent::Error{"gone"}}})
        h->surfaces().rendererEvent(stranger, event);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(h->care().activeCareStore().engine().state.lastAutoNap, lastNap);
    EXPECT_TRUE(h.diagnostics().empty());
}

// An accident belongs to a display, while the pet is on the left one alone. The pet's window draws
// those on its display once it is ready; an overlay draws the rest.
TEST(ControllerSurfaces, AccidentsOnADisplayWithoutAPetGetAnOverlay) {
    ControllerHarness h;
    h.addSecondScreen();
    h.withDogMess({"left", "right"});
    h.start();
    // Before the pet is ready its accidents are drawn by an overlay too; the other display's always.
    EXPECT_EQ(h->surfaces().accidentWindows().size(), 2u);
    h.readyAll();
    // Down from two to one: the left overlay went when the pet's own window took over.
    ASSERT_EQ(h->surfaces().accidentWindows().size(), 1u);
    // These names refer into the controller's map, so they are used before the edits below empty
    // it. The window taken next is kept separately and may be read later.
    const auto& [display, overlay] = *h->surfaces().accidentWindows().begin();
    EXPECT_EQ(display, "right");
    auto overlayWindow = h.overlayWindows().at(0);
    EXPECT_EQ(overlayWindow->frame, (DisplayRect{1920, 0, 1280, 1000}));
    EXPECT_TRUE(overlayWindow->visible);
    ASSERT_FALSE(overlayWindow->accidentDrawings.empty());
    // Each window gets the accidents of its own display and not the full list, here right for the
    // overlay and left for the pet's window.
    EXPECT_EQ(overlayWindow->accidentDrawings.back().at(0).displayID, "right");
    ASSERT_FALSE(h.window(0).accidentDrawings.empty());
    EXPECT_EQ(h.window(0).accidentDrawings.back().at(0).displayID, "left");

    // Hiding the pet takes every accident away.
    h->editor().editSettings([](CompanionSettings& settings) { settings.hidden = true; });
    EXPECT_TRUE(h->surfaces().accidentWindows().empty());
    EXPECT_TRUE(overlayWindow->closed);
    h->editor().editSettings([](CompanionSettings& settings) { settings.hidden = false; });
    // Showing the pet again needs a ready renderer as before; until then the left display would
    // have an overlay too.
    h.readyAll();
    ASSERT_EQ(h->surfaces().accidentWindows().size(), 1u);

    // Cleaned up: the overlay closes.
    ASSERT_TRUE(h->care().animalCare().clearDesktopMesses(h.clock.now()));
    EXPECT_TRUE(h->surfaces().accidentWindows().empty());
    for (std::size_t i = 0; i < h->surfaces().list().size(); ++i)
        EXPECT_TRUE(h.window(i).accidentDrawings.back().empty());
}

// The pet is gone but its accident is still in the diary, so the overlay draws it on the very
// display where the pet's window used to.
TEST(ControllerSurfaces, AfterThePetHasLeftOnlyOverlaysDrawItsAccidents) {
    ControllerHarness h;
    h.setSpecies("dog");
    auto state = h.diary(true);
    // Written before the start, so the controller loads a pet that has already left, without any
    // walk.
    state.left = true;
    DogAccident mess;
    mess.id = "00000000-0000-4000-8000-000000000001";
    mess.displayID = "left";
    mess.x = 0.5;
    mess.y = 0.5;
    state.dogAccidents.push_back(mess);
    h.writeDiary(state);
    h.start();
    // If any surface is listed it must be hidden and paused; the loop also accepts an empty list.
    for (const auto& surface : h->surfaces().list()) {
        EXPECT_FALSE(surface->requestedVisible());
        EXPECT_TRUE(surface->requestedPaused());
    }
    ASSERT_EQ(h->surfaces().accidentWindows().size(), 1u);
    auto overlay = h.overlayWindows().at(0);
    EXPECT_TRUE(overlay->visible);

    // Quitting closes the overlays with everything else.
    h->stop(false);
    EXPECT_TRUE(h->surfaces().accidentWindows().empty());
    EXPECT_TRUE(overlay->closed);
}

// A neglected pet about to leave: the next heartbeat starts its walk.
void aboutToLeave(ControllerHarness& h) {
    // The values are set in the diary, so the walk comes from the normal heartbeat and not from a
    // call made by the test.
    auto state = h.diary(true);
    state.food = state.water = state.happiness = state.cleanliness = 0;
    state.health = 10;
    // 172,799 seconds, one short of 48 hours, so the time of a single heartbeat is enough to pass
    // it.
    state.neglectSeconds = 48 * 3600 - 1;
    h.writeDiary(state);
}

// During the walk the set of surfaces is frozen, and the end comes in two steps: the renderer
// reports that the pet is gone, then the loop finishes the departure.
TEST(ControllerSurfaces, TheWalkEndsOnceNoDisplayShowsThePetAndNoSurfaceIsMadeMeanwhile) {
    ControllerHarness h;
    aboutToLeave(h);
    h.start();
    h.readyAll();
    h.loop.advance(CompanionController::heartbeatInterval);
    ASSERT_TRUE(h->care().isDeparting());
    ASSERT_EQ(h->surfaces().list().size(), 1u);
    EXPECT_EQ(h.renderer(0).actions, std::vector<std::string>{"leave"});

    // A display that comes during the walk gets no pet.
    h.addSecondScreen();
    // Selecting all displays would normally add a surface for the new screen. The loop is run as
    // well, so that a delayed rebuild has its chance.
    h->editor().editSettings([](CompanionSettings& settings) { settings.displayID = "all"; });
    h.loop.runPending();
    EXPECT_EQ(h->surfaces().list().size(), 1u);

    h.renderer(0).departed();
    // Still departing at this point: the departure is finished from the loop, after the renderer's
    // own call has returned.
    EXPECT_TRUE(h->care().isDeparting());
    h.loop.runPending();
    EXPECT_FALSE(h->care().isDeparting());
    EXPECT_TRUE(h->isHidden());
}

// A renderer that fails during the walk cannot report its end. The failure must count as that end,
// or the departure would stay open for good.
TEST(ControllerSurfaces, AFailedRendererEndsTheWalkToo) {
    ControllerHarness h;
    aboutToLeave(h);
    h.start();
    h.readyAll();
    h.loop.advance(CompanionController::heartbeatInterval);
    ASSERT_TRUE(h->care().isDeparting());
    h.renderer(0).error("lost the context");
    h.loop.runPending();
    EXPECT_FALSE(h->care().isDeparting());
}

// Several events may come close together on waking. They lead to one rebuild, counted from the
// last of them.
TEST(ControllerSurfaces, SleepPausesEverythingAndWakingRebuildsOnceAQuarterSecondLater) {
    ControllerHarness h;
    h.withCare();
    h.start();
    h.readyAll();
    // Kept from before the sleep: the seasonal part must be addressed under the same owner
    // afterwards.
    const platform::Uuid owner = h->surfaces().seasonalOwner();
    EXPECT_EQ(h.seasonal.states.back(), (controller_testing::RecordingSeasonal::State{owner, true, false}));
    EXPECT_TRUE(h.window(0).visible);

    h.sendSession(SessionEvent::willSleep);
    EXPECT_TRUE(h.surface(0).requestedPaused());
    EXPECT_FALSE(h.surface(0).requestedVisible());
    EXPECT_FALSE(h.window(0).visible);
    EXPECT_EQ(h.seasonal.states.back(), (controller_testing::RecordingSeasonal::State{owner, false, true}));

    const std::size_t configured = h.renderer(0).configurations.size();
    h.sendSession(SessionEvent::didWake);
    h.loop.advance(0.2);
    // This event comes 0.2 seconds after the wake and starts the wait again, so the rebuild is due
    // at 0.45 and not at 0.25. At 0.4 nothing has happened yet; at 0.5 it has.
    h.sendSession(SessionEvent::workspaceDidChange);
    h.loop.advance(0.2);
    EXPECT_EQ(h.renderer(0).configurations.size(), configured);
    h.loop.advance(0.1);
    EXPECT_EQ(h.renderer(0).configurations.size(), configured + 1);
    EXPECT_TRUE(h.surface(0).requestedVisible());
    EXPECT_TRUE(h.window(0).visible);
    // Five more seconds would bring out a second rebuild left over from the first event.
    h.loop.advance(5);
    EXPECT_EQ(h.renderer(0).configurations.size(), configured + 1);
}

// The seasonal theme takes its placement from the pet's window level, and its errors reach the
// same log as the renderer's.
TEST(ControllerSurfaces, SeasonalSettingsAndErrors) {
    ControllerHarness h;
    h.store("SeasonalTheme", PropertyListValue("halloween"));
    h.store("CatWindowLevel", PropertyListValue("desktop"));
    h.start();
    ASSERT_EQ(h.seasonal.configurations.size(), 1u);
    const auto& configuration = h.seasonal.configurations[0];
    EXPECT_EQ(configuration.owner, h->surfaces().seasonalOwner());
    EXPECT_EQ(configuration.values.at("seasonalTheme"), PropertyListValue("halloween"));
    EXPECT_EQ(configuration.values.at("seasonalPlacement"), PropertyListValue("desktop"));
    // 2,000 characters come in and 1,024 are kept. The limit holds for the message itself, with
    // the prefix added on top, unlike the cut of a renderer line.
    h.seasonal.onError(std::string(2'000, 'e'));
    EXPECT_EQ(h.diagnosticsStartingWith("Pemberfold Tumbletoe seasonal theme: "),
              std::vector<std::string>{"Pemberfold Tumbletoe seasonal theme: " + std::string(1'024, 'e')});
}

} // namespace
} // namespace tumbletoe
