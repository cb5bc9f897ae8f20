// The update presentation rules, and the software update window and its pane on an X display over
// the real update service on a manual loop: checking, no update, an update with notes, one whose
// requirement this system does not meet (the confirmation alert), the hand-off and what ends it.
#include "framework/foundation/VantryPreferences.h"
#include "framework/online/VantryModernUpdateWindow.h"
#include "framework/online/VantrySoftwareUpdatePane.h"
#include "framework/online/VantryUpdateService.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/RecordingDesktopOpener.h"
#include "tests/online_windows/OnlineWindowTesting.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/TestPictures.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Only the channel varies; the rest is one fixed retail-style product. Its version "1.2" is what
// the feeds below are measured against, so a feed with "1.3" offers an update and one with "1.2"
// does not. "Tumbletoe" is also the element name that feed() writes.
VantryProduct product(const std::string& channel = "retail") {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "PTT-LNX", "Tumbletoe", "1.2",
                         "42", "https://www.vantry.example/help", "https://www.vantry.example/tumbletoe", false,
                         std::nullopt, channel, std::nullopt, true);
}

// An update newer than product() by version, with its other fields left at their defaults. Passing
// std::nullopt gives one that has no download address at all.
VantryUpdate update(std::optional<std::string> download = "https://www.vantry.example/downloads/tumbletoe.tar.gz") {
    VantryUpdate made;
    made.version = "1.3";
    made.downloadURL = std::move(download);
    return made;
}

TEST(UpdatePresentationRules, TheDownloadAddressOnlyInOurChannelsAndOnlyOverHttpsWithoutCredentials) {
    // Each refused row departs from the first accepted one in a single respect: channel, scheme, a
    // user name, a password with an empty user name, an empty host, or no address.
    const struct {
        const char* channel;
        std::optional<std::string> address;
        bool allowed;
    } cases[] = {
        {"retail", "https://www.vantry.example/d/tumbletoe.tar.gz", true},
        {"development", "https://www.vantry.example/d/tumbletoe.tar.gz", true},
        {"appstore", "https://www.vantry.example/d/tumbletoe.tar.gz", false},
        {"setapp", "https://www.vantry.example/d/tumbletoe.tar.gz", false},
        {"retail", "HTTPS://WWW.vantry.example/d/Tumbletoe.tar.gz", true},
        {"retail", "http://www.vantry.example/d/tumbletoe.tar.gz", false},
        {"retail", "https://user@www.vantry.example/d/tumbletoe.tar.gz", false},
        {"retail", "https://:secret@www.vantry.example/d/tumbletoe.tar.gz", false},
        {"retail", "https:///d/tumbletoe.tar.gz", false},
        {"retail", std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto address = VantryUpdatePresentationRules::downloadURL(product(c.channel), update(c.address));
        if (c.allowed) {
            EXPECT_EQ(address, c.address) << c.channel << " " << c.address.value_or("none");
        } else {
            // The message prints channel and address because all rows share these two
            // expectations, and the line number alone would not tell which row failed.
            EXPECT_FALSE(address) << c.channel << " " << c.address.value_or("none");
        }
    }
}

TEST(UpdatePresentationRules, TheInstructionsFollowTheAddresssExtensionInAnyCase) {
    const std::string name = "Pemberfold Tumbletoe";
    const std::string image = "When the download finishes, open the downloaded file, quit Pemberfold Tumbletoe, and "
                              "replace the current app with the new one. Then reopen the app.";
    const std::string installer = "When the download finishes, open the installer and follow its instructions. Quit "
                                  "Pemberfold Tumbletoe if asked, then reopen the updated app.";
    const std::string archive = "When the download finishes, expand the archive, quit Pemberfold Tumbletoe, and "
                                "replace the current app with the downloaded copy. Then reopen it.";
    const std::string other = "When the download finishes, open the file and follow its installation instructions. "
                              "Quit Pemberfold Tumbletoe before replacing the current app, then reopen it.";
    // The rows separate the extension of the last path component from look-alikes:
    // "update.zip?signed=1" is still an archive although a query follows, while "d.zip/update"
    // gets the general text because the ".zip" belongs to a directory. A ".tar.gz" also gets the
    // general text.
    const struct {
        const char* source;
        // Refers to the strings declared above rather than copying them, so those must stay
        // declared before the table and outlive it.
        const std::string& expected;
    } cases[] = {
        {"https://www.vantry.example/d/update.DMG", image},
        {"https://www.vantry.example/d/update.pkg", installer},
        {"https://www.vantry.example/d/update.zip?signed=1", archive},
        {"https://www.vantry.example/d/update", other},
        {"https://www.vantry.example/d/update.tar.gz", other},
        {"https://www.vantry.example/d.zip/update", other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VantryUpdatePresentationRules::installationInstructions(name, c.source), c.expected) << c.source;
    }
}

// Keeps each request's completion until the test answers it.
class ScriptedTransport final : public VantryHTTPTransport {
public:
    // The loop is kept by reference and must outlive the transport; the fixture declares it first
    // for that reason.
    explicit ScriptedTransport(platform::ManualMainLoop& loop) : loop_(loop) {}
    // Ignores the request and the number, and answers nothing by itself. A check therefore stays
    // in progress until reply() is called, which lets a test look at the window in between.
    VantryHTTPRequestHandle perform(VantryHTTPRequest, std::int64_t, VantryHTTPCompletion completion) override {
        completions.push_back(std::move(completion));
        return {};
    }
    // Answers the newest waiting request with status 200 and the given body. At least one
    // completion must be waiting, since back() on an empty vector is undefined. When it returns,
    // the completion has already run.
    void reply(const std::string& body) {
        // Taken out of the vector before it runs, so a completion that starts another request can
        // add to the vector without disturbing this one.
        auto completion = std::move(completions.back());
        completions.pop_back();
        // Delivered as a task of the loop instead of being called here, so the answer arrives from
        // the loop and not from inside the caller. The lambda holds its own copies of the
        // completion and the body.
        loop_.post([completion, body] { completion(VantryHTTPResponse{200, {body.begin(), body.end()}}); });
        loop_.runPending();
    }
    // Public so that tests can assert how many requests are waiting before they answer one.
    std::vector<VantryHTTPCompletion> completions;

private:
    platform::ManualMainLoop& loop_;
};

// A feed with a single product entry. The extra text goes in as raw XML after the address, so
// markup meant as text, such as release notes in HTML, has to be escaped by the caller.
std::string feed(const std::string& version, const std::string& extra = "") {
    return "<?xml version=\"1.0\"?><updates><Tumbletoe><version>" + version +
           "</version><macpath>https://www.vantry.example/downloads/tumbletoe.tar.gz</macpath>" + extra +
           "</Tumbletoe></updates>";
}

class SoftwareUpdateWindow : public ::testing::Test {
protected:
    SoftwareUpdateWindow() {
        // The window repaints only because of this hook. The null test covers a notification that
        // comes before the window is made further down.
        service.onChange = [this] {
            if (window) window->refresh();
        };
        VantrySoftwareUpdatePane::Services services;
        services.opener = &opener;
        // Counts the request in place of ending the process, which would take the test run with
        // it.
        services.quitForUpdate = [this] { ++quits; };
        services.systemVersion = "6.1.0";
        // The two actions only count. Clicking Check Again here starts no check in the service, so
        // tests that need one call service.check() themselves.
        window = std::make_unique<VantryModernUpdateWindow>(
            product(), service, [this] { ++checks; }, [this] { ++releaseNotes; }, services);
    }

    void present() {
        window->present();
        // A failed ASSERT in a helper returns from the helper only; the test body would go on to
        // its own expectations.
        ASSERT_TRUE(test_support::waitFor([&] { return window->window()->isVisible(); }));
    }
    // A manual check answered with body.
    void checkAndAnswer(const std::string& body) {
        // The request must be the only one waiting, which also keeps reply() from reaching into an
        // empty vector. Afterwards the service must be idle, so the caller sees the result of the
        // check and not its progress.
        service.check(true);
        ASSERT_EQ(transport->completions.size(), 1u);
        transport->reply(body);
        ASSERT_FALSE(service.checking());
    }
    VantrySoftwareUpdatePane& pane() { return *window->pane(); }

    // Order matters from here on. The service is built from the loop, preferences, transport and
    // clock, so they come before it; the window comes last and is therefore destroyed first, while
    // the service and the opener it uses still exist.
    platform::ManualMainLoop loop;
    platform::ManualClock clock{1'766'152'800.0};
    // Starts from an empty dictionary, so no version is ignored until a test ignores one.
    VantryPreferences preferences{"example.vantry.PemberfoldTumbletoe", VantryPreferences::Dictionary{}};
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>(loop);
    // The system version "6.1.0" matches the one given to the pane, so a feed asking for 99.0 is
    // unmet in both places.
    VantryUpdateService service{loop,      product(), preferences, VantryFeedPolicy::legacyDesktop,
                                transport, clock,     "6.1.0"};
    platform::RecordingDesktopOpener opener;
    int checks = 0;
    int releaseNotes = 0;
    int quits = 0;
    std::unique_ptr<VantryModernUpdateWindow> window;
};

TEST_F(SoftwareUpdateWindow, WhileCheckingItSaysSoWithTheProgressAndAWaitingButton) {
    // Started before the window is shown and never answered, so the checking state holds for all
    // the expectations below.
    service.check(true);
    present();
    EXPECT_EQ(window->window()->windowTitle(), "Software Update");
    EXPECT_EQ(pane().headerSubtitle()->text(), "Pemberfold Tumbletoe 1.2");
    EXPECT_TRUE(pane().progress()->isVisible());
    EXPECT_EQ(pane().statusLabel()->text(), QString::fromUtf8("Checking for updates\u2026"));
    EXPECT_EQ(pane().checkAgainButton()->text(), QString::fromUtf8("Checking\u2026"));
    EXPECT_FALSE(pane().checkAgainButton()->isEnabled());
    EXPECT_FALSE(pane().getUpdateButton()->isVisible());
}

TEST_F(SoftwareUpdateWindow, WithoutAnUpdateTheMessageAndTheThreeButtons) {
    present();
    // The same version as the installed one, so the check succeeds but yields no update.
    checkAndAnswer(feed("1.2"));
    EXPECT_FALSE(pane().progress()->isVisible());
    EXPECT_EQ(pane().statusLabel()->text(), "No new software updates were available.");
    EXPECT_FALSE(pane().headline()->isVisible());
    ASSERT_TRUE(pane().checkAgainButton()->isEnabled());
    EXPECT_EQ(pane().checkAgainButton()->text(), "Check Again");
    QTest::mouseClick(pane().checkAgainButton(), Qt::LeftButton);
    QTest::mouseClick(pane().releaseNotesButton(), Qt::LeftButton);
    // One click each, and the window's own callbacks were reached.
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(releaseNotes, 1);
    QTest::mouseClick(pane().closeButton(), Qt::LeftButton);
    EXPECT_FALSE(window->window()->isVisible());
}

TEST_F(SoftwareUpdateWindow, WithNotesGetUpdateHandsTheAddressToTheBrowserAndSaysHowToInstall) {
    present();
    // The notes are escaped twice. Reading the XML turns them into "<p>Fetch &amp; naps</p>", and
    // showing that as HTML gives the plain text "Fetch & naps" expected below.
    checkAndAnswer(feed("1.3", "<releasenotes>&lt;p&gt;Fetch &amp;amp; naps&lt;/p&gt;</releasenotes>"));
    EXPECT_EQ(pane().headline()->text(), "Pemberfold Tumbletoe 1.3 is available.");
    EXPECT_FALSE(pane().requirementLabel()->isVisible());
    EXPECT_EQ(pane().notesView()->toPlainText(), "Fetch & naps");
    EXPECT_FALSE(pane().handoffLabel()->isVisible());
    ASSERT_TRUE(pane().getUpdateButton()->isEnabled());

    QTest::mouseClick(pane().getUpdateButton(), Qt::LeftButton);
    // Comparing the whole list also proves that the single click opened the address only once.
    EXPECT_EQ(opener.openedURLs, std::vector<std::string>{"https://www.vantry.example/downloads/tumbletoe.tar.gz"});
    // The label is a fixed sentence followed by the instructions for the opened address, here the
    // general ones because it ends in ".tar.gz".
    EXPECT_EQ(pane().handoffLabel()->text().toStdString(),
              "Complete the download in your browser. " + VantryUpdatePresentationRules::installationInstructions(
                                                              "Pemberfold Tumbletoe", opener.openedURLs[0]));
    ASSERT_TRUE(pane().quitForUpdateButton()->isVisible());
    QTest::mouseClick(pane().showApplicationButton(), Qt::LeftButton);
    // The folder is that of the running executable, which here is the test program itself.
    EXPECT_EQ(opener.openedFolders,
              std::vector<std::filesystem::path>{QCoreApplication::applicationDirPath().toStdString()});
    QTest::mouseClick(pane().quitForUpdateButton(), Qt::LeftButton);
    EXPECT_EQ(quits, 1);

    // A change of the service that keeps the update keeps the hand-off; a check ends it.
    service.setAutomaticChecksEnabled(false);
    EXPECT_TRUE(pane().downloadOpened());
    EXPECT_TRUE(pane().handoffLabel()->isVisible());
    // Left unanswered on purpose: the start of the check ends the hand-off, whatever its result
    // might be.
    service.check(true);
    EXPECT_FALSE(pane().downloadOpened());
    EXPECT_TRUE(pane().handoffMessage().empty());
}

TEST_F(SoftwareUpdateWindow, AnUnmetRequirementAsksFirstCancelOpensNothingDownloadAnywayOpens) {
    present();
    // 99.0 is above the fixture's 6.1.0. The feed also carries no release notes, which is why the
    // notes view shows the substitute sentence.
    checkAndAnswer(feed("1.3", "<minimumSystemVersion>99.0</minimumSystemVersion>"));
    EXPECT_EQ(pane().requirementLabel()->text(), "Requires Linux 99.0 or later.");
    EXPECT_EQ(pane().notesView()->toPlainText(), "See the release notes for details about this update.");

    // The click returns with the alert still open, so the alert does not block in a loop of its
    // own and the test can go on to inspect it.
    QTest::mouseClick(pane().getUpdateButton(), Qt::LeftButton);
    ASSERT_NE(pane().confirmation(), nullptr);
    EXPECT_TRUE(pane().confirmsIncompatibleDownload());
    EXPECT_EQ(pane().confirmation()->text(), "Download This Update?");
    EXPECT_EQ(pane().confirmation()->informativeText(),
              "This update requires Linux 99.0, which this computer does not meet. You can still download it for a "
              "compatible computer.");
    // Nothing may reach the browser before the person has answered.
    EXPECT_TRUE(opener.openedURLs.empty());
    pane().confirmation()->button(QMessageBox::Cancel)->click();
    // The pane lets go of the alert during the click itself, so a pointer to it taken earlier must
    // not be used after this.
    EXPECT_EQ(pane().confirmation(), nullptr);
    EXPECT_FALSE(pane().pendingDownload());
    EXPECT_TRUE(opener.openedURLs.empty());
    EXPECT_FALSE(pane().handoffLabel()->isVisible());

    QTest::mouseClick(pane().getUpdateButton(), Qt::LeftButton);
    ASSERT_NE(pane().confirmation(), nullptr);
    QAbstractButton* anyway = nullptr;
    for (QAbstractButton* button : pane().confirmation()->buttons()) {
        // Found by its label, as a person would choose it, and checked for null before the click.
        if (button->text() == "Download Anyway") anyway = button;
    }
    ASSERT_NE(anyway, nullptr);
    anyway->click();
    // One entry after two rounds: the cancelled one left nothing behind to be opened later.
    EXPECT_EQ(opener.openedURLs, std::vector<std::string>{"https://www.vantry.example/downloads/tumbletoe.tar.gz"});
    EXPECT_TRUE(pane().downloadOpened());
}

TEST_F(SoftwareUpdateWindow, ACheckStartingWhileTheAlertIsShownEndsIt) {
    present();
    checkAndAnswer(feed("1.3", "<minimumSystemVersion>99.0</minimumSystemVersion>"));
    QTest::mouseClick(pane().getUpdateButton(), Qt::LeftButton);
    ASSERT_NE(pane().confirmation(), nullptr);
    // The alert asks about a result that the new check is about to replace, so the alert, the
    // pending download and the question flag must all go together.
    service.check(true);
    EXPECT_EQ(pane().confirmation(), nullptr);
    EXPECT_FALSE(pane().pendingDownload());
    EXPECT_FALSE(pane().confirmsIncompatibleDownload());
}

TEST_F(SoftwareUpdateWindow, AClickForAnUpdateTheServiceNoLongerOffersIsIgnored) {
    present();
    checkAndAnswer(feed("1.3"));
    // A copy, so the old update can still be handed to the pane after the service has moved on.
    const VantryUpdate shown = *pane().inputs().update;
    // The service starts a check without the window hearing of it: the pane still shows 1.3.
    service.onChange = nullptr;
    service.check(true);
    // An enabled button shows that the click really arrives, so the refusal must come from the
    // download path and not from a disabled control.
    ASSERT_TRUE(pane().getUpdateButton()->isEnabled());
    QTest::mouseClick(pane().getUpdateButton(), Qt::LeftButton);
    // Calls the opening step directly as well, so that it is shown to refuse on its own and not
    // just by way of the click.
    pane().openDownload(shown);
    EXPECT_TRUE(opener.openedURLs.empty());
    EXPECT_FALSE(pane().downloadOpened());
}

TEST_F(SoftwareUpdateWindow, IgnoreThisVersionStoresItAndCloses) {
    present();
    checkAndAnswer(feed("1.3"));
    QTest::mouseClick(pane().ignoreButton(), Qt::LeftButton);
    EXPECT_TRUE(service.isIgnored("1.3"));
    // Read back from the preferences too, since the choice has to be stored and not merely
    // remembered by the service.
    EXPECT_EQ(preferences.string("SoftwareUpdateIgnoreVersion", ""), "1.3");
    EXPECT_FALSE(window->window()->isVisible());
    // Ignoring a version does not withdraw it: the service still offers 1.3 after the window has
    // closed.
    ASSERT_TRUE(service.availableUpdate());
    EXPECT_EQ(service.availableUpdate()->version, "1.3");
}

TEST_F(SoftwareUpdateWindow, ARefusedDownloadSaysSoWithoutTheRowAndLeavingTheScreenEndsTheHandoff) {
    present();
    checkAndAnswer(feed("1.3"));
    // The opener now reports failure, yet it still records the address, which the count at the end
    // of this test relies on.
    opener.accepts = false;
    QTest::mouseClick(pane().getUpdateButton(), Qt::LeftButton);
    EXPECT_EQ(pane().handoffLabel()->text(), "The download could not be opened. Check that a browser is available "
                                             "and try again. The update has not been installed.");
    EXPECT_FALSE(pane().quitForUpdateButton()->isVisible());
    // Closing makes the pane inactive and drops its message, so the old failure is gone along with
    // the screen.
    window->window()->close();
    EXPECT_TRUE(pane().handoffMessage().empty());
    EXPECT_FALSE(pane().isActive());
    // Closed, the pane takes no click.
    opener.accepts = true;
    pane().requestDownload(*service.availableUpdate());
    // The one entry is the refused attempt. The opener would accept again by now, so a second
    // entry would mean that the closed pane had acted.
    EXPECT_EQ(opener.openedURLs.size(), 1u);
}

TEST_F(SoftwareUpdateWindow, TheHubsMakerGivesThisWindowWithTheHubsActions) {
    // Separate from the fixture's counters, so the clicks below prove that the maker passes on the
    // hub's actions.
    int hubChecks = 0, hubNotes = 0;
    const auto host = vantryModernUpdateWindowMaker({&opener, {}, {}, "6.1.0"})(
        product(), service, {[&] { ++hubChecks; }, [&] { ++hubNotes; }});
    host->present();
    VantrySoftwareUpdatePane* shown = nullptr;
    ASSERT_TRUE(test_support::waitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // The fixture's own window has the same title on the same service, so it is excluded
            // by pointer.
            if (top->isVisible() && top->windowTitle() == "Software Update" && top != window->window())
                shown = top->findChild<VantrySoftwareUpdatePane*>();
        }
        return shown != nullptr;
    }));
    QTest::mouseClick(shown->checkAgainButton(), Qt::LeftButton);
    QTest::mouseClick(shown->releaseNotesButton(), Qt::LeftButton);
    EXPECT_EQ(hubChecks, 1);
    EXPECT_EQ(hubNotes, 1);
    service.check(true);
    // Called by hand because the service's change hook refreshes only the fixture's window.
    host->refresh();
    EXPECT_EQ(shown->statusLabel()->text(), QString::fromUtf8("Checking for updates\u2026"));
}

TEST(SoftwareUpdatePane, WithoutAMessageItOffersToCheck) {
    VantrySoftwareUpdatePane pane({product(), std::nullopt, false, "", {}, {}, {}, {}, {}}, {});
    EXPECT_EQ(pane.statusLabel()->text(), "Check whether a newer version of Pemberfold Tumbletoe is available.");
    // In a store's edition Get Update stays disabled.
    VantrySoftwareUpdatePane store({product("appstore"), update(), false, "", {}, {}, {}, {}, {}}, {});
    // The same update passes the address rules in the retail channel; it is the "appstore" channel
    // that leaves the button without an address to open.
    EXPECT_FALSE(store.getUpdateButton()->isEnabled());
}

TEST(SoftwareUpdatePane, ACheckStartingEndsTheHandoffEvenWithTheSameUpdate) {
    platform::RecordingDesktopOpener opener;
    // There is no service behind this pane. The callback answers true for whatever update it is
    // given, and the inputs are changed by the test alone.
    VantrySoftwareUpdatePane::Inputs inputs{product(), update(), false, "", [](const VantryUpdate&) { return true; },
                                            {},        {},       {},    {}};
    VantrySoftwareUpdatePane pane(inputs, {&opener, {}, {}, "6.1.0"});
    pane.show();
    // An inactive pane ignores requestDownload(), so the request has to wait until the pane is
    // active.
    ASSERT_TRUE(test_support::waitFor([&] { return pane.isActive(); }));
    pane.requestDownload(update());
    ASSERT_TRUE(pane.downloadOpened());
    // Setting identical inputs again must not end the hand-off, since a refresh can come for
    // reasons unrelated to the update.
    pane.setInputs(inputs);
    EXPECT_TRUE(pane.downloadOpened());
    // The only difference from the previous inputs, so it is the start of the check that ends the
    // hand-off and not a changed update.
    inputs.checking = true;
    pane.setInputs(inputs);
    EXPECT_FALSE(pane.downloadOpened());
    EXPECT_TRUE(pane.handoffMessage().empty());
    EXPECT_FALSE(pane.getUpdateButton()->isEnabled());
}

// Pictures for a person: checking, no update, an update with notes, the confirmation alert of an
// unmet requirement (from the screen, so that the alert shows over the window), after the hand-off.
TEST_F(SoftwareUpdateWindow, Pictures) {
    const QString folder = onlinetesting::picturesFolder();
    // Saves the window's picture and checks that `shown` is drawn in it, visible with its content.
    const auto picture = [&](const char* name, const QWidget& shown) {
        SCOPED_TRACE(name);
        // Lets pending layout and paint events run first, so the picture shows the state just set.
        QCoreApplication::processEvents();
        const QImage shot = window->window()->grab().toImage();
        EXPECT_TRUE(shot.save(folder + "/software-update-" + name + ".png"));
        EXPECT_TRUE(shown.isVisible());
        // The pixel count catches a widget that calls itself visible but is drawn blank, clipped
        // or covered in the picture.
        EXPECT_GT(test_support::inkPixels(shot, test_support::regionOf(shown, *window->window(), shot)), 100);
    };
    service.check(true);
    present();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window(), test_support::kHangBoundMilliseconds));
    picture("checking", *pane().progress());
    // Answers the check begun before the window was shown; checkAndAnswer() would start another
    // one.
    transport->reply(feed("1.2"));
    picture("no-update", *pane().statusLabel());
    service.check(true);
    // Notes and an unmet requirement together, so the same update serves for the notes picture and
    // for the alert after it.
    transport->reply(feed("1.3",
                          "<releasenotes>The dog fetches a ball now. Naps in the sun last longer, and the baby "
                          "giggles at peekaboo.</releasenotes><minimumSystemVersion>99.0</minimumSystemVersion>"));
    picture("notes", *pane().notesView());
    QTest::mouseClick(pane().getUpdateButton(), Qt::LeftButton);
    ASSERT_TRUE(test_support::waitFor([&] { return pane().confirmation() && pane().confirmation()->isVisible(); }));
    // From the screen: once the alert's window is exposed, its first painting has gone to the server.
    ASSERT_TRUE(onlinetesting::waitUntilOnScreen(*pane().confirmation()));
    // The alert is a window of its own and would be absent from a grab of the update window, so
    // window id 0 is used to take the whole screen.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_TRUE(screen.save(folder + "/software-update-confirm.png"));
    // Cut to the screen's bounds so that the pixel count stays inside the image; an empty result
    // means the alert lies wholly outside it.
    const QRect alertOnScreen = pane().confirmation()->frameGeometry() & screen.rect();
    ASSERT_FALSE(alertOnScreen.isEmpty());
    EXPECT_GT(test_support::inkPixels(screen, alertOnScreen), 500);
    for (QAbstractButton* button : pane().confirmation()->buttons()) {
        // Accepting the alert completes the hand-off, which the last picture needs.
        if (button->text() == "Download Anyway") button->click();
    }
    picture("handoff", *pane().handoffLabel());
}

} // namespace

// Widgets need a QApplication and a display, so this program supplies its own main in place of the
// one from GoogleTest.
int main(int argc, char** argv) { return test_support::runTestsOnPrivateDisplay<QApplication>(argc, argv, {}); }
