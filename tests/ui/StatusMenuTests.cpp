// The tray's menu as a value: what each state of the companion offers, and what the rows do.

#include "app/ui/StatusMenuController.h"

#include "app/care/CompanionCareStore.h"
#include "app/ui/CareIndicator.h"
#include "framework/online/VantryMenuActions.h"
#include "platform/qt/QtStatusTray.h"
#include "tests/core/controller/ControllerTesting.h"
#include "tests/ui/MenuHubTesting.h"
#include "tests/support/OffscreenMain.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;

// One line per row: the title, <symbol>, "on", "disabled", "> submenu" with its badge, "#" for a
// custom row, "---" for a separator.
std::string line(const MenuItem& item) {
    // A separator returns before its other fields are read, so whatever title or state it carries
    // can't show up in the expected rows.
    if (item.kind == MenuItem::Kind::separator) return "---";
    std::string text = item.kind == MenuItem::Kind::custom ? "#" + item.title : item.title;
    if (!item.symbol.empty()) text += " <" + item.symbol + ">";
    if (item.state == MenuItem::State::on) text += " on";
    if (!item.enabled) text += " disabled";
    // The shortcut is marked with a caret: key "," gives " ^,", as in "Settings… <gearshape> ^,".
    // Only the key is written, so a change of modifiers would not show in these rows.
    if (!item.key.key.empty()) text += " ^" + item.key.key;
    // The order of the parts is fixed: title, symbol, state, disabled, key, submenu. A care
    // submenu badged Enabled reads "Real Tumbletoe <heart> > (Enabled)", and without a badge it
    // ends in " >".
    if (item.kind == MenuItem::Kind::submenu) text += item.badge ? " > (" + *item.badge + ")" : " >";
    return text;
}

// Lists one level only. A submenu adds its own row but not its contents, which is why cases reach
// those through a path.
std::vector<std::string> lines(const MenuModel& menu) {
    std::vector<std::string> found;
    for (const MenuItem& item : menu.items) found.push_back(line(item));
    return found;
}

// The rows of a submenu reached by titles from the top.
std::vector<std::string> lines(const MenuModel& menu, const std::vector<std::string>& path) {
    // Steps from model to model by pointer without copying. The rows come back as strings, so the
    // caller may pass a temporary menu.
    const MenuModel* at = &menu;
    for (const std::string& title : path) {
        const MenuItem* item = at->find(title);
        // A wrong title or a row without a submenu yields one marker row rather than a null
        // dereference, so the failed comparison names the step of the path that broke.
        if (!item || !item->submenu) return {"(no submenu " + title + ")"};
        at = item->submenu.get();
    }
    return lines(*at);
}

// The order of the members matters: they are destroyed in reverse, so the menu goes before the hub
// and the harness it was given by reference. `tray` only observes an object whose ownership passed
// to the controller, so it must not be used after the controller has let the tray go.
struct Fixture {
    ControllerHarness harness;
    std::unique_ptr<VantryMenuActions> hub;
    std::unique_ptr<StatusMenuController> menu;
    platform::FakeStatusTray* tray = nullptr;

    // Tests write diaries, species and preferences into the harness before calling this, because
    // it starts the companion. What they change afterwards acts on a running menu.
    void make(const std::string& productChannel = "retail", bool recommendations = false) {
        harness.start();
        hub = uitesting::makeMenuHub(harness, uitesting::menuProduct(productChannel, recommendations));
        menu = std::make_unique<StatusMenuController>(*harness, harness->care(), harness->editor(), *hub);
        // A fixed channel keeps the Help rows independent of the build the tests run in. Cases
        // about channels replace it after make().
        menu->channel = [] { return std::string("retail"); };
        // Has to be set before start(), which makes the tray through it. The raw pointer is taken
        // before the unique_ptr is handed over, so that tests can click the fake and read its
        // tooltip.
        menu->makeTray = [this] {
            auto made = std::make_unique<platform::FakeStatusTray>();
            tray = made.get();
            return made;
        };
        menu->start();
    }
};

// The three mode rows of a cat that can act, with Automatic chosen. Cases where the rows are
// disabled or belong to the baby spell out their own.
const std::vector<std::string> catModes{"Automatic <shuffle> on", "Keep Chasing Cursor <cursorarrow>",
                                        "Sit Pretty & Stay Put <pawprint>"};

// `before` gets a harness that has not started yet, `after` a started menu whose rows have not
// been built for the comparison. The flag stands last with a default, so that only a case needing
// recommendations has to name it.
struct MenuCase {
    const char* name;
    std::function<void(ControllerHarness&)> before;
    std::function<void(Fixture&)> after;
    std::vector<std::string> path; // empty: the top of the menu
    std::vector<std::string> rows;
    bool recommendations = false; // the product record allows recommendations
};

// Builds each case's companion and menu and compares the rows at its path.
void expectRows(const std::vector<MenuCase>& cases) {
    for (const MenuCase& c : cases) {
        // The cases share one TEST, so the trace puts the case's name on a failure that would
        // otherwise give only the line of the comparison.
        SCOPED_TRACE(c.name);
        // A new companion for each case, so no diary, species or preference carries over to the
        // next one.
        Fixture fixture;
        c.before(fixture.harness);
        fixture.make("retail", c.recommendations);
        c.after(fixture);
        // Built after `after` has run, and without opening a menu: the model alone is compared, so
        // no event loop is needed.
        const auto found = lines(fixture.menu->buildMenu(), c.path);
        // EXPECT rather than ASSERT: after a mismatch the two stops below still run, and so do the
        // remaining cases.
        EXPECT_EQ(found, c.rows);
        // The menu stops before the companion, because it works on the companion's care and
        // editor.
        fixture.menu->stop();
        fixture.harness->stop(true);
    }
}

// Two empty steps are needed because `before` takes a harness and `after` a fixture; neither
// lambda would convert to the other's type.
const auto none = [](ControllerHarness&) {};
const auto nothing = [](Fixture&) {};

TEST(StatusMenu, CareOffShowsTheModeAndTheJournalOnceThereIsOne) {
    expectRows({
        {"care off, empty journal: the top",
         none,
         nothing,
         {},
         {"Mochi <pawprint> disabled", "---", catModes[0], catModes[1], catModes[2], "---", "Activities <sparkles> >",
          "Real Tumbletoe <heart> >", "---", "Sound <speaker.wave.2> on", "Hide Pet <eye.slash>", "---",
          "Settings… <gearshape> ^,", "---", "Help & About <questionmark.circle> >", "---",
          "Quit Pemberfold Tumbletoe <power> ^q"}},
        {"care off, empty journal: the care submenu",
         none,
         nothing,
         {"Real Tumbletoe"},
         {"Real Tumbletoe mode <heart>"}},
        {"care off with a journal",
         [](ControllerHarness& h) {
             // Care stays off here. One entry in the journal is enough to add the Care Journal
             // row, while the mode row still lacks "on".
             auto state = h.diary(false);
             CareJournalEntry entry;
             entry.id = "00000000-0000-4000-8000-000000000001";
             // Taken from the harness's clock, not the real one, so the entry lies in the past of
             // the time the companion sees.
             entry.timestamp = h.clock.now() - 60;
             entry.action = "meal";
             entry.species = "cat";
             entry.name = "Mochi";
             state.journal.push_back(entry);
             h.writeDiary(state);
         },
         nothing,
         {"Real Tumbletoe"},
         {"Real Tumbletoe mode <heart>", "Care Journal… <book>"}},
    });
}

// Hiding takes away the name, mode, activity and sound rows. The submenu keeps only its switch
// even though care is on: no journal and no care actions.
TEST(StatusMenu, HiddenOffersShowPetAndTheCareMode) {
    expectRows({
        {"hidden: the top",
         [](ControllerHarness& h) {
             h.withCare();
             h.setHidden(true);
         },
         nothing,
         {},
         {"Real Tumbletoe <heart> > (Enabled)", "Show Pet <eye>", "---", "Settings… <gearshape> ^,", "---",
          "Help & About <questionmark.circle> >", "---", "Quit Pemberfold Tumbletoe <power> ^q"}},
        {"hidden: the care submenu",
         [](ControllerHarness& h) {
             h.withCare();
             h.setHidden(true);
         },
         nothing,
         {"Real Tumbletoe"},
         {"Real Tumbletoe mode <heart> on"}},
    });
}

// The switch is disabled while the diary can't be read, which leaves the fresh diary as the one
// enabled row of the submenu. The top of the menu is the same as with care off, so the problem
// shows only inside the submenu.
TEST(StatusMenu, AnUnreadableDiaryOffersAFreshOne) {
    expectRows({
        {"unreadable diary: the care submenu",
         [](ControllerHarness& h) { h.withUnreadableDiary(); },
         nothing,
         {"Real Tumbletoe"},
         {"Real Tumbletoe mode <heart> disabled", "The saved care diary could not be read. disabled",
          "Start Fresh Diary… <arrow.counterclockwise>"}},
        {"unreadable diary: the name row",
         [](ControllerHarness& h) { h.withUnreadableDiary(); },
         nothing,
         {},
         {"Mochi <pawprint> disabled", "---", catModes[0], catModes[1], catModes[2], "---", "Activities <sparkles> >",
          "Real Tumbletoe <heart> >", "---", "Sound <speaker.wave.2> on", "Hide Pet <eye.slash>", "---",
          "Settings… <gearshape> ^,", "---", "Help & About <questionmark.circle> >", "---",
          "Quit Pemberfold Tumbletoe <power> ^q"}},
    });
}

// The mess belongs to the dog, yet the row must appear with the cat selected and care off, or
// nothing in this menu could clear it.
TEST(StatusMenu, ADogsMessCanBeCleanedWithCareOff) {
    expectRows({
        {"a dog's mess with care off, the cat selected",
         [](ControllerHarness& h) {
             h.withDogMess({"left"});
             // withDogMess() has stored a diary, so it can be dereferenced here. Changing that
             // copy and writing it back switches care off but keeps the mess.
             auto state = *h.storedDiary();
             state.enabled = false;
             h.writeDiary(state);
             h.setSpecies("cat");
         },
         nothing,
         {"Real Tumbletoe"},
         {"Real Tumbletoe mode <heart>", "---", "Clean up the mess <sparkles>"}},
    });
}

// Pins both sides of the limit: 39 adds the medicine row between the water row and the separator,
// 40 does not. A comparison changed from "below" to "at most" would fail the second case.
TEST(StatusMenu, MedicineBelowHealth40) {
    expectRows({
        {"health 39 lists medicine",
         [](ControllerHarness& h) {
             auto state = h.diary(true);
             state.health = 39;
             h.writeDiary(state);
         },
         nothing,
         {"Real Tumbletoe"},
         {"Real Tumbletoe mode <heart> on", "Care Journal… <book>", "---", "Brush fur <heart>",
          "Clean litter box <sparkles>", "Feed a meal <fork.knife>", "Fill water bowl <drop>",
          "Give medicine <exclamationmark.triangle.fill>", "---", "Holiday care <sun.max>", "Care Reminders <bell>"}},
        {"health 40 does not",
         [](ControllerHarness& h) {
             auto state = h.diary(true);
             state.health = 40;
             h.writeDiary(state);
         },
         nothing,
         {"Real Tumbletoe"},
         {"Real Tumbletoe mode <heart> on", "Care Journal… <book>", "---", "Brush fur <heart>",
          "Clean litter box <sparkles>", "Feed a meal <fork.knife>", "Fill water bowl <drop>", "---",
          "Holiday care <sun.max>", "Care Reminders <bell>"}},
    });
}

// The name becomes a custom row, and a disabled notice takes the place of modes and activities. In
// the submenu the reset replaces the care actions, the holiday row and the reminders, but the
// journal stays.
TEST(StatusMenu, AMeltdownOffersTheBabysReset) {
    expectRows({
        {"meltdown: the top",
         [](ControllerHarness& h) { h.withMeltdown(); },
         nothing,
         {},
         {"#Mochi disabled", "Baby is in a meltdown <exclamationmark.triangle.fill> disabled",
          "Real Tumbletoe <heart> > (Enabled)", "---", "Sound <speaker.wave.2> on", "Hide Baby <eye.slash>", "---",
          "Settings… <gearshape> ^,", "---", "Help & About <questionmark.circle> >", "---",
          "Quit Pemberfold Tumbletoe <power> ^q"}},
        {"meltdown: the care submenu",
         [](ControllerHarness& h) { h.withMeltdown(); },
         nothing,
         {"Real Tumbletoe"},
         {"Real Tumbletoe mode <heart> on", "Care Journal… <book>", "Reset Baby… <arrow.counterclockwise>"}},
    });
}

// The pet's actions stay listed but disabled, and their submenus can still be opened. Care
// Reminders is gone, the farewell note is added, and the rows about the app itself, such as Sound
// and Settings, stay enabled.
TEST(StatusMenu, ADepartedPetDisablesItsActions) {
    expectRows({
        {"departed: the top",
         [](ControllerHarness& h) { h.withDeparted(); },
         nothing,
         {},
         {"Mochi <pawprint> disabled", "---", "Automatic <shuffle> on disabled",
          "Keep Chasing Cursor <cursorarrow> disabled", "Sit Pretty & Stay Put <pawprint> disabled", "---",
          "Activities <sparkles> >", "Real Tumbletoe <heart> > (Enabled)", "---", "Sound <speaker.wave.2> on",
          "Hide Pet <eye.slash>", "---", "Settings… <gearshape> ^,", "---", "Help & About <questionmark.circle> >",
          "---", "Quit Pemberfold Tumbletoe <power> ^q"}},
        {"departed: the care submenu",
         [](ControllerHarness& h) { h.withDeparted(); },
         nothing,
         {"Real Tumbletoe"},
         {"Real Tumbletoe mode <heart> on", "Care Journal… <book>", "---", "Brush fur <heart> disabled",
          "Clean litter box <sparkles> disabled", "Feed a meal <fork.knife> disabled",
          "Fill water bowl <drop> disabled", "---", "Holiday care <sun.max> disabled", "---",
          "Read farewell note… <note.text>"}},
        {"departed: activities",
         [](ControllerHarness& h) { h.withDeparted(); },
         nothing,
         {"Activities"},
         {"Chase a butterfly <leaf> disabled", "Chase Cursor <cursorarrow> disabled",
          "Find a cardboard box <shippingbox> disabled", "Give a treat <gift> disabled",
          "Have a wash <sparkles> disabled", "Inspect the desktop <magnifyingglass> disabled",
          "Make biscuits <hand.draw> disabled", "Play with yarn <circle.dotted> disabled",
          "Practice a pounce <arrow.up.forward> disabled", "Rub belly <hand.draw> disabled",
          "Sit Pretty <pawprint> disabled", "Take a nap <moon.zzz> disabled", "Take a poop <pawprint.circle> disabled",
          "Take a stroll <figure.walk> disabled", "Wake and stretch <sun.max> disabled"}},
    });
}

TEST(StatusMenu, AttentionAndReminderProblemsShow) {
    expectRows({
        {"attention set",
         [](ControllerHarness& h) {
             auto state = h.diary(true);
             // Food this low changes only the symbol of the meal row, from fork.knife to the
             // warning triangle. The row keeps its title and place.
             state.food = 5;
             h.writeDiary(state);
         },
         nothing,
         {"Real Tumbletoe"},
         {"Real Tumbletoe mode <heart> on", "Care Journal… <book>", "---", "Brush fur <heart>",
          "Clean litter box <sparkles>", "Feed a meal <exclamationmark.triangle.fill>", "Fill water bowl <drop>", "---",
          "Holiday care <sun.max>", "Care Reminders <bell>"}},
        {"reminder problem",
         [](ControllerHarness& h) {
             h.withCare();
             // The problem needs both halves: reminders wanted by the user and denied by the
             // desktop. The row stays "on" because it shows the stored wish, and the disabled row
             // below it explains why nothing arrives.
             h.store("CatNotifications", platform::PropertyListValue(true));
             h.notificationCenter.settings.authorization = platform::NotificationAuthorization::denied;
         },
         nothing,
         {"Real Tumbletoe"},
         {"Real Tumbletoe mode <heart> on", "Care Journal… <book>", "---", "Brush fur <heart>",
          "Clean litter box <sparkles>", "Feed a meal <fork.knife>", "Fill water bowl <drop>", "---",
          "Holiday care <sun.max>", "Care Reminders <bell> on",
          "Blocked by the desktop. Allow Pemberfold Tumbletoe in the desktop's notification settings. disabled"}},
    });
}

// The species changes the wording of the modes and of the Hide row, while symbols and order stay
// those of the cat's menu.
TEST(StatusMenu, TheBabyHasItsOwnTitles) {
    expectRows({
        {"baby titles",
         [](ControllerHarness& h) {
             h.setSpecies("human");
             h.withCareOff(true);
         },
         nothing,
         {},
         {"Mochi <pawprint> disabled", "---", "Automatic <shuffle> on", "Follow Cursor <cursorarrow>",
          "Sit & Stay Put <pawprint>", "---", "Activities <sparkles> >", "Real Tumbletoe <heart> >", "---",
          "Sound <speaker.wave.2> on", "Hide Baby <eye.slash>", "---", "Settings… <gearshape> ^,", "---",
          "Help & About <questionmark.circle> >", "---", "Quit Pemberfold Tumbletoe <power> ^q"}},
    });
}

// Each case changes the running menu after start(), so these hooks must be read when the menu is
// built and not kept from the start. Only the "setapp" case loses Check for Updates. An empty
// `channel` function must be tolerated and falls back to the build's own. Setting
// `onRecordPerformance` is by itself enough to add the recording row.
TEST(StatusMenu, HelpFollowsTheChannel) {
    expectRows({
        {"channel development",
         none,
         [](Fixture& f) { f.menu->channel = [] { return std::string("development"); }; },
         {"Help & About"},
         {"About Pemberfold Tumbletoe <info.circle>", "Pemberfold Tumbletoe Help <questionmark.circle>",
          "Contact Support… <bubble.left.and.bubble.right>", "Debug Log… <terminal>", "---", "Release Notes <doc.text>",
          "Check for Updates… <arrow.triangle.2.circlepath>", "---", "Vantry <globe> >"}},
        {"channel appstore",
         none,
         [](Fixture& f) { f.menu->channel = [] { return std::string("appstore"); }; },
         {"Help & About"},
         {"About Pemberfold Tumbletoe <info.circle>", "Pemberfold Tumbletoe Help <questionmark.circle>",
          "Contact Support… <bubble.left.and.bubble.right>", "Debug Log… <terminal>", "---", "Release Notes <doc.text>",
          "Check for Updates… <arrow.triangle.2.circlepath>", "---", "Vantry <globe> >"}},
        {"channel unknown",
         none,
         [](Fixture& f) { f.menu->channel = [] { return std::string("setapp"); }; },
         {"Help & About"},
         {"About Pemberfold Tumbletoe <info.circle>", "Pemberfold Tumbletoe Help <questionmark.circle>",
          "Contact Support… <bubble.left.and.bubble.right>", "Debug Log… <terminal>", "---", "Release Notes <doc.text>",
          "---", "Vantry <globe> >"}},
        {"ShowDebugMenu",
         none,
         [](Fixture& f) { f.menu->onRecordPerformance = [] {}; },
         {"Help & About"},
         {"About Pemberfold Tumbletoe <info.circle>", "Pemberfold Tumbletoe Help <questionmark.circle>",
          "Contact Support… <bubble.left.and.bubble.right>", "Record Performance for 60 Seconds <waveform.path.ecg>",
          "Debug Log… <terminal>", "---", "Release Notes <doc.text>",
          "Check for Updates… <arrow.triangle.2.circlepath>", "---", "Vantry <globe> >"}},
        {"channel absent: the build's own, development without an entry",
         none,
         [](Fixture& f) { f.menu->channel = nullptr; },
         {"Help & About"},
         {"About Pemberfold Tumbletoe <info.circle>", "Pemberfold Tumbletoe Help <questionmark.circle>",
          "Contact Support… <bubble.left.and.bubble.right>", "Debug Log… <terminal>", "---", "Release Notes <doc.text>",
          "Check for Updates… <arrow.triangle.2.circlepath>", "---", "Vantry <globe> >"}},
    });
}

// The flag governs two rows, Other Vantry Apps and Email Subscriptions; the rest is the same in
// both cases. The path has two titles because this submenu lies inside Help & About.
TEST(StatusMenu, WebsitesFollowTheProductRecord) {
    expectRows({
        {"websites of a product allowing recommendations",
         none,
         nothing,
         {"Help & About", "Vantry"},
         {"Vantry Website <globe>", "Other Vantry Apps <square.grid.2x2>", "Privacy Policy <hand.raised>", "---",
          "Vantry Account… <person.crop.circle>", "Create Vantry Account… <person.crop.circle.badge.plus>",
          "Email Subscriptions… <envelope>", "Delete Vantry Account… <person.crop.circle.badge.minus>"},
         true},
        {"websites of a product without recommendations",
         none,
         nothing,
         {"Help & About", "Vantry"},
         {"Vantry Website <globe>", "Privacy Policy <hand.raised>", "---", "Vantry Account… <person.crop.circle>",
          "Create Vantry Account… <person.crop.circle.badge.plus>",
          "Delete Vantry Account… <person.crop.circle.badge.minus>"}},
    });
}

// Tests pass the whole menu and ask for rows such as "Feed a meal", which sits in the care
// submenu, so they rely on find() looking into submenus. The reference points into `menu` and
// lives no longer than it.
const MenuItem& row(const MenuModel& menu, const std::string& title) {
    const MenuItem* found = menu.find(title);
    // gtest's ASSERT macros need a function returning void, so a missing row throws instead; the
    // test then fails with the title in its message.
    if (!found) throw std::runtime_error("no row " + title);
    return *found;
}

const CompanionMenuCommand& commandOf(const MenuModel& menu, const std::string& title) {
    // The row must hold a CompanionMenuCommand, since the result is dereferenced unchecked. With a
    // temporary menu the reference ends with the full expression: use it there or copy it.
    return *row(menu, title).commandAs<CompanionMenuCommand>();
}

// The action of that title in the open menu, at any depth.
QAction* openAction(QMenu& menu, const QString& title) {
    // Searches depth first in menu order and returns the first match, so a title used twice gives
    // the earlier one. The text must match exactly, including the "…" character.
    for (QAction* action : menu.actions()) {
        if (action->text() == title) return action;
        if (action->menu())
            if (QAction* inner = openAction(*action->menu(), title)) return inner;
    }
    return nullptr;
}

TEST(StatusMenu, AnActivityOfAMenuBuiltForAnotherLookIsDropped) {
    Fixture f;
    f.harness.withCare();
    f.make();
    // Goes through the harness on every call, so each comparison reads the journal as it is then.
    const auto journalLength = [&] { return f.harness->care().activeCareStore().engine().state.journal.size(); };
    // Held by value because the menu it came from is gone after this line. It stands for a click
    // in a menu that was built before the look changed.
    const CompanionMenuCommand meal = commandOf(f.menu->buildMenu(), "Feed a meal");
    const std::size_t before = journalLength();
    f.harness->editor().selectAppearance("black");
    // Without a real change of coat, an unchanged journal below would prove nothing about stale
    // commands.
    ASSERT_NE(f.harness->editor().settings().catCoatID, "orange-tabby");
    f.menu->execute(meal, nullptr);
    EXPECT_EQ(journalLength(), before);
    // The counterpart: the same row from a newly built menu adds exactly one entry, so the earlier
    // command was dropped for its age and not because meals fail here.
    f.menu->execute(commandOf(f.menu->buildMenu(), "Feed a meal"), nullptr);
    EXPECT_EQ(journalLength(), before + 1);
}

TEST(StatusMenu, TheFirstSwitchToCareAsksOnceAndCancelKeepsCareOff) {
    Fixture f; // no diary was ever stored
    f.make();
    // Rebuilds the menu for every click, as a user would see it. The lambda's plain return type
    // copies the command, so it outlives the temporary menu.
    const auto careMode = [&] { return commandOf(f.menu->buildMenu(), "Real Tumbletoe mode"); };
    // The answers are indexes into the alert's buttons, {"Start Care", "Cancel"}: 1 cancels and 0
    // accepts.
    f.harness.alerts.answers = {1}; // "Cancel"
    f.menu->execute(careMode(), nullptr);
    // An ASSERT, because the next lines index the first alert.
    ASSERT_EQ(f.harness.alerts.alerts.size(), 1u);
    EXPECT_EQ(f.harness.alerts.alerts[0].message, "Start daily care for Mochi?");
    EXPECT_EQ(f.harness.alerts.alerts[0].buttons, (std::vector<std::string>{"Start Care", "Cancel"}));
    EXPECT_FALSE(f.harness->care().isVaviVezActive());

    f.harness.alerts.answers = {0}; // "Start Care"
    f.menu->execute(careMode(), nullptr);
    // Cancelling must leave no diary behind, so the second try asks again: one alert for each of
    // the two tries.
    EXPECT_EQ(f.harness.alerts.alerts.size(), 2u);
    EXPECT_TRUE(f.harness->care().isVaviVezActive());
    // Off and on again: the diary is there now, nothing asks.
    f.menu->execute(careMode(), nullptr);
    EXPECT_FALSE(f.harness->care().isVaviVezActive());
    f.menu->execute(careMode(), nullptr);
    EXPECT_TRUE(f.harness->care().isVaviVezActive());
    // Still two alerts: switching off and on again added none.
    EXPECT_EQ(f.harness.alerts.alerts.size(), 2u);
}

TEST(StatusMenu, ClicksOpenOneMenuAndItsChoiceRunsAfterItClosedOnThePointersScreen) {
    Fixture f;
    f.make();
    std::vector<QScreen*> settingsScreens;
    bool ranWithAMenuOpen = false;
    f.menu->onShowSettings = [&](std::optional<SettingsPaneIdentifier>, QScreen* screen) {
        settingsScreens.push_back(screen);
        ranWithAMenuOpen = f.menu->isTracking() || QApplication::activePopupWidget() != nullptr;
    };
    // Pins the pointer, so the screen expected at the end doesn't depend on where the real one is.
    f.menu->pointer = [] { return QPoint(40, 40); };
    // Both flags start at the value that fails the test, so a step that never ran can't pass for a
    // good result.
    bool ranWhileOpen = true;
    bool careMenuWhileOpen = true;
    // Queued before the click, but it fires only once Qt's events are processed, which first
    // happens in the menu's own nested loop. That is how code gets to run while the menu is open.
    QTimer::singleShot(0, [&] {
        QMenu* open = f.menu->trackedMenu();
        ASSERT_NE(open, nullptr);
        f.tray->click(); // a click while open opens nothing more
        careMenuWhileOpen = f.menu->showCareMenu();
        QAction* settings = openAction(*open, QStringLiteral("Settings…"));
        ASSERT_NE(settings, nullptr);
        // Triggering only records the choice. Closing the menu ends its nested loop, and the
        // choice runs after that.
        settings->trigger();
        ranWhileOpen = !settingsScreens.empty();
        open->close();
    });
    f.tray->click();
    EXPECT_EQ(f.menu->menusOpened(), 0); // the menu opens on a later turn
    // This one call opens the menu, waits in it until the step closes it, and also runs the choice
    // made there; no further turn is needed before the checks.
    f.harness.loop.runPending();
    EXPECT_EQ(f.menu->menusOpened(), 1);
    EXPECT_FALSE(careMenuWhileOpen);
    EXPECT_FALSE(ranWhileOpen);
    ASSERT_EQ(settingsScreens.size(), 1u);
    EXPECT_FALSE(ranWithAMenuOpen);
    EXPECT_EQ(settingsScreens[0], QGuiApplication::screenAt(QPoint(40, 40)));
}

TEST(StatusMenu, StopWhileTheMenuIsOpenRunsNothingChosenInIt) {
    Fixture f;
    f.make();
    QTimer::singleShot(0, [&] {
        QMenu* open = f.menu->trackedMenu();
        ASSERT_NE(open, nullptr);
        QAction* hide = openAction(*open, QStringLiteral("Hide Pet"));
        ASSERT_NE(hide, nullptr);
        hide->trigger();
        // Nothing closes the menu by hand: stop() itself has to end its loop, or openMenu() below
        // would not return.
        f.menu->stop();
    });
    // Called directly rather than through a click, so it blocks here until the menu has closed.
    f.menu->openMenu();
    EXPECT_FALSE(f.menu->isTracking());
    // The controller has given up its tray, so `f.tray` must not be touched from here on.
    EXPECT_EQ(f.menu->tray(), nullptr);
    // Gives a wrongly posted choice its chance to run; without this turn the check of `hidden`
    // would pass for the wrong reason.
    f.harness.loop.runPending();
    // Qt holds back deleteLater() until control returns to a suitable event loop. Sending these
    // events explicitly destroys such objects now, while the fixture still lives.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(f.harness->editor().settings().hidden);
    EXPECT_FALSE(f.menu->showCareMenu());
}

TEST(StatusMenu, TheCareMenuOpensOnTheNextTurnUnlessThePetIsHidden) {
    Fixture f;
    f.make();
    QTimer::singleShot(0, [&] {
        if (QMenu* open = f.menu->trackedMenu()) open->close();
    });
    // True means the request was taken, not that a menu is open; the count stays 0 until the
    // loop's next turn.
    EXPECT_TRUE(f.menu->showCareMenu());
    EXPECT_EQ(f.menu->menusOpened(), 0);
    f.harness.loop.runPending();
    EXPECT_EQ(f.menu->menusOpened(), 1);

    f.harness->editor().toggleHidden();
    // With the pet hidden the request is still answered with true, but the turn after it opens
    // nothing, so the count stays at 1. The return value alone doesn't tell whether a menu will
    // come.
    EXPECT_TRUE(f.menu->showCareMenu());
    f.harness.loop.runPending();
    EXPECT_EQ(f.menu->menusOpened(), 1);
}

TEST(StatusMenu, ThePawWarnsWhileCareIsDueAndTheTooltipNamesThePet) {
    Fixture f;
    auto state = f.harness.diary(true);
    state.food = 5;
    f.harness.writeDiary(state);
    // A name with markup and an ampersand checks that the tooltip text carries it unchanged,
    // neither stripped nor escaped.
    f.harness.store("CatName", platform::PropertyListValue("<b>Tom</b> & Jerry"));
    f.make();
    ASSERT_NE(f.menu->indicator(), nullptr);
    EXPECT_TRUE(f.menu->indicator()->level().has_value());
    EXPECT_TRUE(f.menu->indicator()->blinking());
    // rfind() with position 0 can match only at the start, so this is a prefix check. What follows
    // the name is left open.
    EXPECT_EQ(f.tray->toolTip().rfind("Pemberfold Tumbletoe — <b>Tom</b> & Jerry. ", 0), 0u) << f.tray->toolTip();
    f.harness->editor().toggleHidden();
    // Asks for the update directly, so the checks don't depend on when the controller would
    // refresh by itself. Hiding must clear the warning although food is still 5.
    f.menu->refreshCarePresentation();
    EXPECT_FALSE(f.menu->indicator()->level().has_value());
    EXPECT_EQ(f.tray->toolTip(), "Pemberfold Tumbletoe");
}

} // namespace
} // namespace tumbletoe

// The menus are widgets, so the run needs a QApplication; a QGuiApplication would not do.
int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
