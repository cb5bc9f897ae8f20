// The framework hub over fakes (offscreen): the crash check's alerts, the opening rules of help and
// release notes, the manual update check and its window, the store channel, the maker's pages,
// announcements and the About dialog.
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/windows/VantryLogWindow.h"
#include "framework/foundation/windows/VantryWindowKit.h"
#include "framework/foundation/windows/testing/RecordingAlertPresenter.h"
#include "framework/online/VantryAboutDialog.h"
#include "framework/online/VantryAnnouncementWindow.h"
#include "framework/online/VantryMenuActions.h"
#include "framework/online/VantrySettingsPanes.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/RecordingDesktopOpener.h"
#include "platform/qt/QtDesktopOpener.h"
#include "tests/online/OnlineTestSupport.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/TempFolder.h"
#include "tests/support/OffscreenMain.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using online_test::bytes;

// The defaults describe a development edition; tests change the channel, the help address or the
// store identifier as needed. The first argument also names the preferences and the crash report
// folder used below, and 1.5 is the version that decides whether a feed offers an update.
VantryProduct product(std::string channel = "development", std::string helpURL = "https://www.vantry.example/help/",
                      std::optional<std::uint64_t> storeIdentifier = std::nullopt, bool recommends = false) {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "tumbletoe-linux",
                         "PemberfoldTumbletoe", "1.5", "42", std::move(helpURL), "https://www.vantry.example/", false,
                         std::nullopt, std::move(channel), storeIdentifier, recommends);
}

// Encodes the path in full, since the result is compared letter by letter with what the opener
// received. A folder named "a b", for example, appears as "a%20b".
std::string fileURL(const std::filesystem::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded).toStdString();
}

// Counts what the hub asks of its update window.
struct FakeUpdateWindow final : VantryUpdateWindowHost {
    // The counts live in the fixture and not in the window, because the hub owns the window and
    // may destroy it while the test still has to read them. The actions are kept so that a test
    // can press the window's buttons.
    struct Counts {
        int made = 0;
        int refreshed = 0;
        int presented = 0;
        Actions actions;
    };
    explicit FakeUpdateWindow(Counts& counts) : counts(counts) {}
    void refresh() override { ++counts.refreshed; }
    void present() override { ++counts.presented; }
    Counts& counts;
};

// The tests drive a real hub step by step. Asking it for something queues work on the loop,
// time.run() carries that out, and requests then wait in the transport until answer() is called,
// after which another run delivers the result. A hub made in a test is destroyed before the
// fixture members it points to.
class Hub : public ::testing::Test {
protected:
    test_support::TempFolder data{"hub-data"};
    test_support::TempFolder resources{"hub-resources"};
    // Has to stand before work and transport, which are both built on its loop: members are
    // initialised in the order of their declaration.
    online_test::Time time;
    platform::ManualBackgroundWork work{time.loop};
    platform::RecordingDesktopOpener opener;
    std::shared_ptr<online_test::HeldTransport> transport = std::make_shared<online_test::HeldTransport>(time.loop);
    // Backed by a fake store, so the tests leave the user's settings alone. Hubs made in the same
    // test share it, and what one stores the next one finds.
    VantryPreferences preferences{"example.vantry.PemberfoldTumbletoe",
                                  std::make_unique<platform::FakePreferenceDomain>()};
    RecordingAlertPresenter alerts;
    FakeUpdateWindow::Counts updateWindow;
    int activations = 0;

    // Runs before a test makes its hub, so the hub looks for crash reports below this test's own
    // temporary folder and not in the user's data folder.
    void SetUp() override { ::setenv("XDG_DATA_HOME", data.path().c_str(), 1); }

    // Everything is lent to the hub by pointer or reference, except the transport, which is
    // shared. Tests that need another opener or resource folder change the returned value before
    // they build the hub from it.
    VantryMenuActions::Services services(bool makesCrashReports = false) {
        VantryMenuActions::Services services;
        services.loop = &time.loop;
        services.work = &work;
        services.opener = &opener;
        services.transport = transport;
        services.makesCrashReports = makesCrashReports;
        services.activateApplication = [this] { ++activations; };
        services.clock = &time.clock;
        services.resourceFolder = resources.path();
        // Called by the hub when it first needs its update window. A count of 1 after several
        // checks therefore shows that the hub kept its window and did not make another.
        services.makeUpdateWindow = [this](const VantryProduct&, VantryUpdateService&,
                                           VantryUpdateWindowHost::Actions actions) {
            ++updateWindow.made;
            updateWindow.actions = std::move(actions);
            return std::make_unique<FakeUpdateWindow>(updateWindow);
        };
        return services;
    }

    std::unique_ptr<VantryMenuActions> hub(VantryProduct of = product(), bool makesCrashReports = false) {
        return std::make_unique<VantryMenuActions>(std::move(of), preferences, false, nullptr,
                                                   services(makesCrashReports));
    }

    // Has to match the place the hub works out for itself: the data folder, the product's
    // identifier, then "Crash Reports".
    std::filesystem::path crashFolder() const {
        return data.path() / "example.vantry.PemberfoldTumbletoe" / "Crash Reports";
    }

    // The update checks the transport was asked for.
    std::vector<std::size_t> updateRequests() const {
        // Announcement requests go through the same transport, so the update checks are picked out
        // by their path. Positions are returned because answer() takes one. They are in the order
        // of asking: the first entry is the first update check even if an announcement was
        // requested before it.
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < transport->calls.size(); ++i)
            if (transport->calls[i].request.url.find(VantryUpdateService::servicePath) != std::string::npos)
                found.push_back(i);
        return found;
    }
};

// Each case runs with and without the log window. The alert's text is the same both times; only
// its place changes, from standing alone to a sheet on the log window.
TEST_F(Hub, TheCrashCheckSaysWhyThereIsNoRecordOnTheLogWindowWhenThereIsOne) {
    struct Case {
        const char* name;
        bool recorder;
        enum { none, folder, file } place;
        const char* message;
        const char* informative;
    };
    // The first case has a proper folder but no recorder, so the missing recorder alone causes the
    // message. In the second, "Not a directory" is the system's own wording for a file used as a
    // folder. The third is an ordinary answer, not an error.
    const Case cases[] = {
        {"no recorder", false, Case::folder, "Crash Reports Could Not Be Checked",
         "The application support folder is unavailable."},
        {"a file where the folder belongs", true, Case::file, "Crash Reports Could Not Be Checked", "Not a directory"},
        {"nothing pending", true, Case::folder, "Check for Crash Reports",
         "No pending crash reports were found for Pemberfold Tumbletoe."},
    };
    for (const Case& c : cases) {
        for (const bool withLog : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withLog ? ", log window open" : ", no log window"));
            // An earlier round may have left a folder or a file here, and remove_all takes either.
            // The parent has to exist before the file case can create its file in it.
            std::filesystem::remove_all(crashFolder());
            std::filesystem::create_directories(crashFolder().parent_path());
            if (c.place == Case::folder) std::filesystem::create_directories(crashFolder());
            if (c.place == Case::file) std::ofstream(crashFolder()) << "not a folder";
            alerts.alerts.clear();
            const auto actions = hub(product(), c.recorder);
            ASSERT_EQ(actions->crashReports() != nullptr, c.recorder);
            if (withLog) actions->showDebugLog();
            actions->checkForCrashReports();
            ASSERT_EQ(alerts.alerts.size(), 1u);
            EXPECT_EQ(alerts.alerts[0].message, QString(c.message));
            EXPECT_EQ(alerts.alerts[0].informative, QString(c.informative));
            EXPECT_EQ(alerts.alerts[0].sheet, withLog);
            EXPECT_EQ(alerts.alerts[0].window.data(), withLog ? actions->logWindow()->window() : nullptr);
            EXPECT_EQ(actions->crashWindow(), nullptr);
        }
    }
}

TEST_F(Hub, APendingRecordOpensTheCrashWindowWithoutAnAlert) {
    std::filesystem::create_directories(crashFolder());
    // The stream is a temporary, so it is closed at the end of the statement and the record is
    // complete on disk before the hub is made and looks for it.
    std::ofstream(crashFolder() / "6F9619FF-8B86-4011-B42D-00C04FC964FF.report")
        << "Vantry crash diagnostic\nSignal: SIGSEGV\n\nEnd of diagnostic\n";
    const auto actions = hub(product(), true);
    actions->checkForCrashReports();
    EXPECT_TRUE(alerts.alerts.empty());
    ASSERT_NE(actions->crashWindow(), nullptr);
    EXPECT_TRUE(actions->crashWindow()->isReviewingIncident());
    EXPECT_TRUE(actions->crashWindow()->window()->isVisible());
}

// An address the desktop takes may still not open (no browser): the opener's program then fails
// after it was handed over, and the alert comes then, once.
TEST_F(Hub, HelpOpensOnlyFileAndHttpsAddresses) {
    // Whether the hub hands an address over is kept apart from whether the desktop accepts it. An
    // address that is not handed over although the desktop would accept it was refused by the hub
    // itself.
    struct Case {
        const char* url;
        bool desktopAccepts;
        bool handedOver;
        const char* alert; // none: opened
        bool failsLater = false;
    };
    // The scheme's case matters for one kind of address only: "FILE:" is opened, "HTTPS:" in
    // capitals is not. Plain http, other schemes, an address without a scheme and an empty one are
    // all refused with the same alert, and the desktop is never asked.
    const Case cases[] = {
        {"https://www.vantry.example/help/", true, true, nullptr},
        {"file:///usr/share/doc/tumbletoe/index.html", true, true, nullptr},
        {"FILE:///usr/share/doc/tumbletoe/index.html", true, true, nullptr},
        {"http://www.vantry.example/help/", true, false, "Link Is Unavailable"},
        {"HTTPS://www.vantry.example/help/", true, false, "Link Is Unavailable"},
        {"ftp://www.vantry.example/help/", true, false, "Link Is Unavailable"},
        {"javascript:alert(1)", true, false, "Link Is Unavailable"},
        {"www.vantry.example/help/", true, false, "Link Is Unavailable"},
        {"", true, false, "Link Is Unavailable"},
        {"https://www.vantry.example/help/", false, true, "Document Could Not Be Opened"},
        {"https://www.vantry.example/help/", true, true, "Document Could Not Be Opened", true},
        {"file:///usr/share/doc/tumbletoe/index.html", true, true, "Document Could Not Be Opened", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.desktopAccepts ? "" : ", desktop refuses") +
                     (c.failsLater ? ", fails later" : ""));
        // Settles what an earlier case left open as successfully opened. Otherwise
        // settleAccepted(false) below could also fail that older address, and both its count and
        // the number of alerts would be wrong.
        opener.settleAccepted(true);
        opener.openedURLs.clear();
        opener.accepts = c.desktopAccepts;
        alerts.alerts.clear();
        const auto actions = hub(product("development", c.url));
        actions->showHelp();
        EXPECT_EQ(opener.openedURLs, c.handedOver ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        // While the outcome is open the hub must stay quiet. Exactly one address is then reported
        // as failed, and the alert is checked below just as for a refusal.
        if (c.failsLater) {
            EXPECT_TRUE(alerts.alerts.empty());
            EXPECT_EQ(opener.settleAccepted(false), 1);
        }
        if (c.alert) {
            ASSERT_EQ(alerts.alerts.size(), 1u);
            EXPECT_EQ(alerts.alerts[0].message, QString(c.alert));
            EXPECT_FALSE(alerts.alerts[0].sheet);
        } else {
            EXPECT_TRUE(alerts.alerts.empty());
        }
    }
}

// Help and release notes through the desktop's own opener, with an xdg-open of the test's that
// exits as a desktop without a browser does, or opens the page.
TEST_F(Hub, WithoutABrowserHelpAndReleaseNotesSayTheDocumentCouldNotBeOpened) {
    test_support::TempFolder programs{"hub-programs"};
    // Copied into a string before PATH is changed, since the pointer from getenv() may not survive
    // setenv(). The test's folder goes in front, so its xdg-open is found before an installed one,
    // and the old value is put back at the end.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (programs.path().string() + ":" + path).c_str(), 1);
    // Without this file the release notes would fail earlier, with the alert for missing notes,
    // and never reach the desktop.
    std::ofstream(resources.path() / "versionhistory.html") << "<p>notes</p>";
    for (const int status : {3, 0}) {
        SCOPED_TRACE("xdg-open exits " + std::to_string(status));
        // The script is closed at the end of this statement, which matters because Linux refuses
        // to run a file that is still open for writing.
        std::ofstream(programs.path() / "xdg-open")
            << "#!/bin/sh\necho 'xdg-open: no method available' >&2\nexit " << status << "\n";
        std::filesystem::permissions(programs.path() / "xdg-open", std::filesystem::perms::owner_all);
        // Made before the hub, which keeps a pointer to it, so the hub is destroyed first at the
        // end of each round.
        platform::QtDesktopOpener desktop(std::chrono::seconds(60));
        VantryMenuActions::Services withDesktop = services();
        withDesktop.opener = &desktop;
        VantryMenuActions actions(product(), preferences, false, nullptr, std::move(withDesktop));
        alerts.alerts.clear();
        actions.showHelp();
        actions.showReleaseNotes();
        EXPECT_TRUE(alerts.alerts.empty()) << "the desktop took both at first";
        // The exit of a program and the alert about it are two events, so they are waited for one
        // after the other. With status 0 no alert is due and there is nothing to wait for;
        // processEvents() then gives a wrong one the chance to appear before the count is checked.
        ASSERT_TRUE(test_support::waitFor([&] { return desktop.running() == 0; }, 30000));
        test_support::waitFor([&] { return alerts.alerts.size() >= 2; }, status == 0 ? 0 : 10000);
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts.alerts.size(), status == 0 ? 0u : 2u);
        for (const auto& alert : alerts.alerts) {
            EXPECT_EQ(alert.message, QString("Document Could Not Be Opened"));
            EXPECT_EQ(alert.informative,
                      QString("Check that a browser is installed and that the document is available."));
        }
    }
    ::setenv("PATH", path.c_str(), 1);
}

// Shows the order of search: a file at the top wins over one in Documentation, and the alert comes
// only when neither exists. A folder with the file's name at the top does not count and does not
// end the search.
TEST_F(Hub, ReleaseNotesAreLookedForAtTheTopThenInDocumentation) {
    const auto top = resources.path() / "versionhistory.html";
    const auto documentation = resources.path() / "Documentation" / "versionhistory.html";
    struct Case {
        const char* name;
        bool atTop;
        bool inDocumentation;
        bool folderAtTop; // a folder of that name at the top
        std::optional<std::filesystem::path> opened;
    };
    const Case cases[] = {
        {"in Documentation only", false, true, false, documentation},
        {"in both", true, true, false, top},
        {"at the top only", true, false, false, top},
        {"a folder of the name at the top", false, true, true, documentation},
        {"in neither", false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away a file or a folder alike, so one case's top entry cannot decide the next.
        // Documentation is emptied and made again for the same reason.
        std::filesystem::remove_all(top);
        std::filesystem::remove_all(documentation.parent_path());
        std::filesystem::create_directories(documentation.parent_path());
        if (c.atTop) std::ofstream(top) << "<p>top</p>";
        if (c.folderAtTop) std::filesystem::create_directories(top);
        if (c.inDocumentation) std::ofstream(documentation) << "<p>documentation</p>";
        opener.openedURLs.clear();
        alerts.alerts.clear();
        const auto actions = hub();
        actions->showReleaseNotes();
        if (c.opened) {
            EXPECT_EQ(opener.openedURLs, std::vector<std::string>{fileURL(*c.opened)});
            EXPECT_TRUE(alerts.alerts.empty());
        } else {
            EXPECT_TRUE(opener.openedURLs.empty());
            ASSERT_EQ(alerts.alerts.size(), 1u);
            EXPECT_EQ(alerts.alerts[0].message, QString("Release Notes Are Unavailable"));
        }
    }
}

// Uses the resource folder of the built program instead of the fixture's, so it fails if the build
// did not put the page there. The text is read as well, because an empty file would satisfy the
// path check.
TEST_F(Hub, TheBuildPutsTheVersionHistoryInDocumentation) {
    VantryMenuActions::Services built = services();
    built.resourceFolder.reset(); // the program's own resource folder
    VantryMenuActions actions(product(), preferences, false, nullptr, std::move(built));
    const auto file = actions.releaseNotesFile();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path().filename(), "Documentation");
    std::ifstream page(*file);
    const std::string text((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Version History"), std::string::npos);
    actions.showReleaseNotes();
    EXPECT_EQ(opener.openedURLs, std::vector<std::string>{fileURL(*file)});
}

// Follows one manual check from request to result. The window comes up when the check begins, so
// the user sees it in progress, and the result only refreshes it.
TEST_F(Hub, AManualCheckPutsTheUpdateWindowUpOnceAtItsStart) {
    const auto actions = hub();
    actions->checkForUpdates();
    // The check starts on the loop's next turn.
    EXPECT_TRUE(transport->calls.empty());
    EXPECT_EQ(updateWindow.presented, 0);
    time.run();
    ASSERT_EQ(updateRequests().size(), 1u);
    EXPECT_EQ(updateWindow.made, 1);
    EXPECT_EQ(updateWindow.presented, 1);
    EXPECT_EQ(activations, 1);
    // The hub remembers which request it has already shown the window for. That lets it recognise
    // the result of the same request and leave the window where it is.
    EXPECT_EQ(actions->manuallyPresentedUpdate(), actions->updates().requestGeneration());

    // Its result, an update, refreshes the window on screen but does not present it again.
    const int refreshed = updateWindow.refreshed;
    transport->answer(updateRequests()[0], 200, online_test::updateFeed("2.0", online_test::download));
    time.run();
    ASSERT_TRUE(actions->updates().availableUpdate());
    EXPECT_EQ(updateWindow.presented, 1);
    EXPECT_GT(updateWindow.refreshed, refreshed);

    // The window's "Check Again" is a manual check of its own: the same window, presented once more.
    updateWindow.actions.checkForUpdates();
    time.run();
    ASSERT_EQ(updateRequests().size(), 2u);
    EXPECT_EQ(updateWindow.made, 1);
    EXPECT_EQ(updateWindow.presented, 2);
    // The feed's version equals the product's 1.5, so this check finds no update. That result does
    // not present the window again either.
    transport->answer(updateRequests()[1], 200, online_test::updateFeed("1.5", online_test::download));
    time.run();
    EXPECT_EQ(updateWindow.presented, 2);
}

// The manual check finds the automatic one still waiting for its answer and joins it: no second
// request is sent, but the window comes up because the user asked. The update found then counts as
// already shown, although an automatic check on its own would have presented it.
TEST_F(Hub, AManualCheckJoiningAnAutomaticOneSendsOneRequestAndPresentsOnce) {
    const auto actions = hub();
    actions->start();
    time.run();
    ASSERT_EQ(updateRequests().size(), 1u);
    EXPECT_EQ(updateWindow.presented, 0);
    actions->checkForUpdates();
    time.run();
    EXPECT_EQ(updateRequests().size(), 1u);
    EXPECT_EQ(updateWindow.presented, 1);
    transport->answer(updateRequests()[0], 200, online_test::updateFeed("2.0", online_test::download));
    time.run();
    EXPECT_EQ(updateWindow.presented, 1);
    actions->stop();
}

TEST_F(Hub, AnAutomaticCheckPresentsTheWindowOnlyForAnUpdate) {
    const auto actions = hub();
    actions->start();
    time.run();
    ASSERT_EQ(updateRequests().size(), 1u);
    transport->answer(updateRequests()[0], 200, online_test::updateFeed("1.5", online_test::download));
    time.run();
    // Without an update an automatic check does not even create the window, let alone show it.
    EXPECT_EQ(updateWindow.made, 0);

    // A manual check put the window up before; the next day's automatic check finds an update and
    // presents it again.
    actions->checkForUpdates();
    time.run();
    transport->answer(updateRequests()[1], 200, online_test::updateFeed("1.5", online_test::download));
    time.run();
    EXPECT_EQ(updateWindow.presented, 1);
    // The service looks on its ticks whether a check is due. One tick more than the interval makes
    // certain that a tick falls after the due time, wherever the ticks happen to lie.
    time.advance(VantryUpdateService::checkInterval + VantryUpdateService::tickInterval);
    time.run();
    ASSERT_EQ(updateRequests().size(), 3u);
    transport->answer(updateRequests()[2], 200, online_test::updateFeed("2.0", online_test::download));
    time.run();
    EXPECT_EQ(updateWindow.presented, 2);
    actions->stop();
}

// The manual check is still waiting for the loop's next turn when stop() comes, so it has to be
// dropped there and not carried out later. No window may appear for it, and no request may be
// remembered as shown.
TEST_F(Hub, AManualCheckOvertakenByStopDoesNothing) {
    const auto actions = hub();
    actions->checkForUpdates();
    actions->stop();
    time.run();
    EXPECT_TRUE(updateRequests().empty());
    EXPECT_EQ(updateWindow.made, 0);
    EXPECT_FALSE(actions->manuallyPresentedUpdate());

    // One asked for after the stop runs.
    actions->checkForUpdates();
    time.run();
    EXPECT_EQ(updateRequests().size(), 1u);
    EXPECT_EQ(updateWindow.presented, 1);
}

TEST_F(Hub, StoreBuildsOpenTheStorePageAndNeverCheck) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> identifier;
        bool desktopAccepts;
        bool alert;
    };
    // A store edition has three outcomes: its page opens, the desktop refuses it, or the product
    // has no page. The last two give the same alert, but only the refused page was handed to the
    // desktop.
    const Case cases[] = {
        {"a store page", 1234567, true, false},
        {"a store page the desktop refuses", 1234567, false, true},
        {"no store page", std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opener.openedURLs.clear();
        opener.accepts = c.desktopAccepts;
        alerts.alerts.clear();
        const VantryProduct store = product("appstore", "https://www.vantry.example/help/", c.identifier);
        const auto actions = hub(store);
        actions->checkForUpdates();
        // A manual check would start only on this turn, so its absence can be judged only after
        // it.
        time.run();
        EXPECT_TRUE(updateRequests().empty());
        EXPECT_EQ(updateWindow.made, 0);
        EXPECT_EQ(opener.openedURLs,
                  c.identifier ? std::vector<std::string>{*store.appStoreProductURL()} : std::vector<std::string>{});
        ASSERT_EQ(alerts.alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(alerts.alerts[0].message, QString("This Edition's Store Could Not Be Opened"));
            EXPECT_TRUE(alerts.alerts[0].informative.contains("this edition's store"));
        }
    }
}

// Both hubs use the same opener, so its list shows their pages together in the order they were
// asked for. The store edition opens neither the products page nor the subscriptions, even with
// recommendations allowed, and does so without an alert, while its privacy policy still opens.
TEST_F(Hub, WebsitePagesOpenWhereTheProductAllowsThem) {
    const auto retail = hub(product("retail", "https://www.vantry.example/help/", std::nullopt, true));
    auto store = hub(product("appstore", "https://www.vantry.example/help/", std::nullopt, true));
    store->showWebsite(VantryWebsiteDestination::products);
    store->showWebsite(VantryWebsiteDestination::emailSubscriptions);
    EXPECT_TRUE(opener.openedURLs.empty());
    store->showWebsite(VantryWebsiteDestination::privacyPolicy);
    retail->showWebsite(VantryWebsiteDestination::products);
    EXPECT_EQ(opener.openedURLs,
              (std::vector<std::string>{VantryWebsiteDestinations::url(VantryWebsiteDestination::privacyPolicy),
                                        VantryWebsiteDestinations::url(VantryWebsiteDestination::products)}));
    EXPECT_TRUE(alerts.alerts.empty());

    opener.accepts = false;
    retail->showWebsite(VantryWebsiteDestination::account);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, QString("Website Could Not Be Opened"));

    // Taken, then not opened: the alert comes once, and not at all once the hub has gone.
    opener.settleAccepted(true);
    opener.accepts = true;
    alerts.alerts.clear();
    retail->showWebsite(VantryWebsiteDestination::account);
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(opener.settleAccepted(false), 1);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, QString("Website Could Not Be Opened"));
    store->showWebsite(VantryWebsiteDestination::account);
    // Destroys the hub while the desktop still has its page open as undecided. The failure is then
    // delivered all the same, as the count of 1 shows, and must not reach the hub that has gone:
    // the number of alerts stays as it was.
    store.reset();
    EXPECT_EQ(opener.settleAccepted(false), 1);
    EXPECT_EQ(alerts.alerts.size(), 1u);
}

TEST_F(Hub, AnAnnouncementIsShownUntilTheServiceEndsItsPresentation) {
    const auto actions = hub();
    // The counterpart of updateRequests() for announcements: start() sends both kinds through one
    // transport, so they have to be told apart by their path.
    const auto notices = [this] {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < transport->calls.size(); ++i)
            if (transport->calls[i].request.url.find(VantryAnnouncementService::servicePath) != std::string::npos)
                found.push_back(i);
        return found;
    };
    actions->start();
    time.run();
    ASSERT_EQ(notices().size(), 1u);
    transport->answer(notices()[0], 200, online_test::legacyNotice(7, "First"));
    time.run();
    // The hub owns the window and removes it in stop(), so this pointer may not be used after that
    // call.
    VantryAnnouncementWindow* first = actions->announcementWindow();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_EQ(activations, 1);

    // Stopping ends the presentation: the window goes and nothing is stored.
    actions->stop();
    EXPECT_EQ(actions->announcementWindow(), nullptr);
    // Only a choice made in the window counts as an answer. A notice taken away by stop() is not
    // recorded as acknowledged.
    EXPECT_FALSE(preferences.object(VantryAnnouncementService::acknowledgedKey));

    // Started again, the next notice has a window of its own, whose Done the service stores.
    actions->start();
    time.run();
    ASSERT_EQ(notices().size(), 2u);
    transport->answer(notices()[1], 200, online_test::legacyNotice(8, "Second"));
    time.run();
    ASSERT_NE(actions->announcementWindow(), nullptr);
    EXPECT_EQ(actions->announcementWindow()->titleLabel()->text(), QString("Second"));
    // Stands for the user pressing Done. The choice travels from the window to the service, which
    // stores it in the preferences.
    actions->announcementWindow()->choose(VantryAnnouncementDismissal::done);
    EXPECT_TRUE(preferences.object(VantryAnnouncementService::acknowledgedKey));
    actions->stop();
}

TEST_F(Hub, TheSettingsModelFollowsTheServicesAndThePanesButtonsAreTheHubs) {
    const auto actions = hub();
    VantrySettingsModel& model = actions->settingsPresentationModel();
    // The same model has to come back on each call, since observers and settings panes stay
    // attached to it.
    EXPECT_EQ(&actions->settingsPresentationModel(), &model);
    int told = 0;
    model.addObserver([&told] { ++told; });
    actions->checkForUpdates();
    time.run();
    EXPECT_TRUE(model.snapshot().checking);
    transport->answer(updateRequests()[0], 200, online_test::updateFeed("2.0", online_test::download));
    time.run();
    EXPECT_FALSE(model.snapshot().checking);
    EXPECT_EQ(model.snapshot().updateMessage, actions->updates().lastMessage());
    // The observer is told once when the check begins and once when it ends. The changes that come
    // with a result, the state and the message, arrive together in one notice.
    EXPECT_EQ(told, 2);

    const auto updates = actions->makeUpdatesSettingsView({});
    EXPECT_EQ(updates->preferredHeight(), 480);
    // The button leads to the hub's own manual check, so here too the request appears only after
    // the loop's next turn.
    static_cast<VantrySettingsPane*>(updates->content())->checkButton()->click();
    time.run();
    EXPECT_EQ(updateRequests().size(), 2u);
    const auto debug = actions->makeDebugSettingsView();
    EXPECT_EQ(debug->preferredHeight(), 160);
    static_cast<VantryDebugSettingsPane*>(debug->content())->showLogButton()->click();
    ASSERT_NE(actions->logWindow(), nullptr);
    EXPECT_TRUE(actions->logWindow()->window()->isVisible());
}

TEST_F(Hub, ItsOwnDiagnosticsLinesAreWrittenOnlyInDebugMode) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug mode" : "no debug mode");
        // Set before the hub is made, so that it is in force from the first line on. The
        // preferences outlast each round's hub, so both values are written explicitly.
        ASSERT_TRUE(preferences.set(VantryPreferences::Value(debug), VantryLogWindow::debugModeKey));
        VantryDiagnostics::shared().clear();
        const auto actions = hub();
        // Four calls, each of which leaves one line in debug mode. The loop is not turned in
        // between, so the requested check never gets as far as its request.
        actions->start();
        actions->checkForUpdates();
        actions->showSupport();
        actions->stop();
        std::vector<std::string> lines;
        for (const std::string& line : VantryDiagnostics::shared().lineList())
            lines.push_back(line.substr(line.find("  ") + 2));
        if (!debug) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        ASSERT_EQ(lines.size(), 4u);
        // Compares only the beginning, because what follows depends on the machine; the full stop
        // at the end is checked separately.
        EXPECT_EQ(lines[0].rfind("Debug Mode started for Pemberfold Tumbletoe 1.5 on ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[0].back(), '.');
        EXPECT_EQ(lines[1], "A manual update check was requested.");
        EXPECT_EQ(lines[2], "The support window was requested.");
        EXPECT_EQ(lines[3], "Shared services are stopping.");
    }
}

TEST_F(Hub, AboutShowsNameVersionBuildAndTheMakersLine) {
    const auto actions = hub();
    actions->showAbout();
    VantryAboutDialog* about = actions->aboutDialog();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->nameLabel()->text(), QString("Pemberfold Tumbletoe"));
    EXPECT_EQ(about->versionLabel()->text(), QString("Version 1.5 (42)"));
    EXPECT_EQ(about->copyrightLabel()->text(), QString::fromUtf8(VantryMenuActions::defaultCopyright));
    // Asking again brings the same dialog forward and does not make a second one. The application
    // is activated each time, hence the count of 2.
    actions->showAbout();
    EXPECT_EQ(actions->aboutDialog(), about);
    EXPECT_EQ(activations, 2);
}

} // namespace

// The tests create real widgets, which need a QApplication to exist first, so this program has its
// own main instead of the one that comes with the test library.
int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
