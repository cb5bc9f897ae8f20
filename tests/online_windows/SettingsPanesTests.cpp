// The framework's settings panes on an X display, over the real update and announcement services
// on a manual loop: the updates pane in each channel, a check in progress, a long message, the
// last check's date, the switches (user clicks only, and a store that fails), the news switch's
// title, privacy, and the host views' sizes.
#include "framework/foundation/VantryPreferences.h"
#include "framework/online/VantryAnnouncementService.h"
#include "framework/online/VantrySettingsPanes.h"
#include "framework/online/VantryUpdateService.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/RecordingDesktopOpener.h"
#include "tests/online_windows/OnlineWindowTesting.h"
#include "tests/support/TestPictures.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A click on a check box's box (its middle may lie past its text, where a click does nothing).
void clickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2)); }

// One fixed product in which only the channel and the permission for recommendations vary. The
// version "1.2" is the text the pane's version label must show.
VantryProduct product(const std::string& channel, bool allowsRecommendations = true) {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "PTT-LNX", "Tumbletoe", "1.2",
                         "42", "https://www.vantry.example/help", "https://www.vantry.example/tumbletoe", false,
                         std::nullopt, channel, std::nullopt, allowsRecommendations);
}

// Takes every request and never answers it: a check stays running.
class SilentTransport final : public VantryHTTPTransport {
public:
    // Keeps the request but drops the completion, so the service is never told of a result or an
    // error. The test alone decides how long a check appears to run.
    VantryHTTPRequestHandle perform(VantryHTTPRequest request, std::int64_t, VantryHTTPCompletion) override {
        requests.push_back(std::move(request));
        return {};
    }
    std::vector<VantryHTTPRequest> requests;
};

// The services and model of one product, on a fake preference domain.
struct Framework {
    // The stored values stand for what an earlier run of the product left behind. A test passes
    // them here when the pane should show them from the start.
    explicit Framework(const std::string& channel, bool allowsRecommendations = true,
                       platform::PropertyListDictionary stored = {})
        : domain(new platform::FakePreferenceDomain), product(::product(channel, allowsRecommendations)) {
        // Filled in before the preferences and the services are created, so that anything they
        // read while starting already sees these values.
        domain->values = std::move(stored);
        // Hands the domain over to the preferences. The plain pointer stays usable for counting
        // writes and ordering failures, but only while the preferences live.
        preferences = std::make_unique<VantryPreferences>(product.bundleIdentifier(),
                                                          std::unique_ptr<platform::PreferenceDomain>(domain));
        // Both services get the same preferences, transport, loop and clock, so a value set
        // through the preferences in a test is the one they work with.
        updates = std::make_unique<VantryUpdateService>(loop, product, *preferences, VantryFeedPolicy::legacyDesktop,
                                                        transport, clock, "6.1.0");
        announcements = std::make_unique<VantryAnnouncementService>(
            loop, product, *preferences, VantryFeedPolicy::legacyDesktop, transport, clock, "6.1.0");
        model = std::make_unique<VantrySettingsModel>(product, *updates, *announcements);
    }

    // Makes a visible pane on the shared model. Its check action only counts the click and starts
    // nothing, so a test that needs a running check starts it on the update service itself. The
    // action and the opener point into this object, which must outlive the pane.
    std::unique_ptr<VantrySettingsPane> pane(VantrySettingsConfiguration configuration = {}) {
        auto made = std::make_unique<VantrySettingsPane>(
            *model, configuration, nullptr, [this] { ++checks; }, &opener);
        made->resize(560, 480);
        made->show();
        EXPECT_TRUE(test_support::waitFor([&] { return made->isVisible(); }));
        return made;
    }

    // The members are destroyed in reverse order: the model goes before the services, and those
    // before the preferences, the clock and the loop that they were given. Keep this order when
    // adding a member.
    platform::ManualMainLoop loop;
    // The moment is 19 December 2025, 14:00 UTC, the same one the date test uses.
    platform::ManualClock clock{1'766'152'800.0};
    platform::FakePreferenceDomain* domain; // owned by the preferences
    VantryProduct product;
    std::unique_ptr<VantryPreferences> preferences;
    std::shared_ptr<SilentTransport> transport = std::make_shared<SilentTransport>();
    std::unique_ptr<VantryUpdateService> updates;
    std::unique_ptr<VantryAnnouncementService> announcements;
    std::unique_ptr<VantrySettingsModel> model;
    platform::RecordingDesktopOpener opener;
    // How often a pane from pane() ran its check action, whether through the check button or the
    // store button.
    int checks = 0;
};

TEST(SettingsPane, EachChannelShowsItsProviderAndNewsOnlyForOurOwnUpdates) {
    // Retail and development expect the same pane. The other two differ from each other in the
    // sentence and in the store button, which only the store's edition has.
    const struct {
        const char* channel;
        VantrySettingsSnapshot::UpdateProvider provider;
        bool ours;
        const char* providerText; // for the other providers
        bool storeButton;
    } cases[] = {
        {"retail", VantrySettingsSnapshot::UpdateProvider::vantry, true, "", false},
        {"development", VantrySettingsSnapshot::UpdateProvider::vantry, true, "", false},
        {"appstore", VantrySettingsSnapshot::UpdateProvider::appStore, false,
         "Updates are managed by this edition\u2019s store.", true},
        {"setapp", VantrySettingsSnapshot::UpdateProvider::external, false,
         "Updates are managed by this edition\u2019s provider.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        // A new framework for each channel, so that writes and clicks of one row are not counted
        // in the next.
        Framework framework(c.channel);
        const auto pane = framework.pane();
        EXPECT_EQ(framework.model->snapshot().provider, c.provider);
        EXPECT_EQ(pane->versionLabel()->text(), "1.2");
        EXPECT_EQ(pane->automaticSwitch()->isVisible(), c.ours);
        EXPECT_EQ(pane->lastCheckedLabel()->isVisible(), c.ours);
        EXPECT_EQ(pane->checkButton()->isVisible(), c.ours);
        // The provider's sentence takes the place of the update controls: exactly one of the two
        // is visible in each channel.
        EXPECT_EQ(pane->providerLabel()->isVisible(), !c.ours);
        if (!c.ours) {
            EXPECT_EQ(pane->providerLabel()->text(), QString::fromUtf8(c.providerText));
        }
        EXPECT_EQ(pane->storeButton()->isVisible(), c.storeButton);
        EXPECT_EQ(pane->newsSection()->isVisible(), c.ours);
        EXPECT_TRUE(pane->privacyPolicyLink()->isVisible());
        EXPECT_FALSE(pane->errorLabel()->isVisible());
        // The store's button runs the pane's check action (the hub's opens the store).
        if (c.storeButton) {
            QTest::mouseClick(pane->storeButton(), Qt::LeftButton);
            EXPECT_EQ(framework.checks, 1);
        }
        // A switch change in another channel writes nothing.
        const int writes = framework.domain->setCount;
        // Set through the model and not by clicks, because the switches are hidden in the channels
        // where the change must be ignored.
        framework.model->setAutomaticUpdates(false);
        framework.model->setAnnouncements(false);
        if (!c.ours) {
            EXPECT_EQ(framework.domain->setCount, writes);
            // An ignored change is not a failed one, so no error may be shown for it.
            EXPECT_FALSE(framework.model->preferenceError());
        }
    }
}

TEST(SettingsPane, WhileACheckRunsTheCaptionSaysSoTheTooltipKeepsTheMessageAndTheButtonWaits) {
    // The message of an earlier check comes from the preferences, so the caption has text before
    // any check has run.
    Framework framework("retail", true,
                        {{"SoftwareUpdateLastMsg", std::string("No new software updates were available.")}});
    const auto pane = framework.pane();
    EXPECT_FALSE(pane->progress()->isVisible());
    EXPECT_EQ(pane->captionLabel()->text(), "No new software updates were available.");
    EXPECT_TRUE(pane->checkButton()->isEnabled());
    QTest::mouseClick(pane->checkButton(), Qt::LeftButton);
    // The button ran the pane's action, which here only counts. The service is still idle until
    // the next step.
    EXPECT_EQ(framework.checks, 1);

    // Starts a real check in the service. The transport never answers, so it is still running when
    // the pane is looked at.
    framework.updates->check(true);
    ASSERT_TRUE(framework.updates->checking());
    // Brings the service's new state into the model, from which the pane takes what it shows.
    framework.model->refresh();
    EXPECT_TRUE(pane->progress()->isVisible());
    EXPECT_EQ(pane->captionLabel()->text(), QString::fromUtf8("Checking for updates\u2026"));
    // The caption is needed for the progress text, so the earlier message stays readable only
    // here.
    EXPECT_EQ(pane->captionLabel()->toolTip(), "No new software updates were available.");
    EXPECT_FALSE(pane->checkButton()->isEnabled());
}

TEST(SettingsPane, ALongMessageShowsThreeLinesAndTheTooltipAll) {
    std::string message;
    // Thirty sentences of 40 characters, with the space, make 1200 characters, far more than three
    // lines of a pane 560 wide can hold.
    for (int sentence = 0; sentence < 30; ++sentence) message += "The update service said something long. ";
    message += "The end.";
    Framework framework("retail", true, {{"SoftwareUpdateLastMsg", message}});
    const auto pane = framework.pane();
    const QString shown = pane->captionLabel()->text();
    // Two line breaks make three lines. The breaks are part of the label's text, put there when it
    // was cut.
    EXPECT_EQ(shown.count('\n'), 2) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    // The last words of the message mark its end: they may appear in the tooltip but not in the
    // caption.
    EXPECT_FALSE(shown.contains("The end."));
    EXPECT_EQ(pane->captionLabel()->toolTip(), QString::fromStdString(message));
    // Uses the label's own font to check that each line fits its width, since a wider line would
    // be clipped or wrapped into a fourth.
    const QFontMetrics metrics(pane->captionLabel()->font());
    for (const QString& line : shown.split('\n'))
        EXPECT_LE(metrics.horizontalAdvance(line), pane->captionLabel()->width());
}

TEST(SettingsPane, TheLastCheckInTheLocalesAbbreviatedDateAndShortTime) {
    // One moment seen from three places: 14:00 in UTC is 15:00 in Berlin and 23:00 in Tokyo in
    // December. The American text has a narrow no-break space (U+202F) before PM, which an
    // ordinary space would not match.
    const struct {
        std::optional<double> moment;
        const char* locale;
        const char* zone;
        const char* expected;
    } cases[] = {
        {std::nullopt, "en_US", "UTC", "Never"},
        {1'766'152'800.0, "en_US", "UTC", "Dec 19, 2025, 2:00\u202fPM"},
        {1'766'152'800.0, "de_DE", "Europe/Berlin", "19.12.2025, 15:00"},
        {1'766'152'800.0, "en_GB", "Asia/Tokyo", "19 Dec 2025, 23:00"},
    };
    for (const auto& c : cases) {
        // The locale and the zone are passed in, so the result does not hang on the settings of
        // the machine that runs the test.
        EXPECT_EQ(VantrySettingsPane::lastCheckedText(c.moment, c.locale, c.zone), QString::fromUtf8(c.expected))
            << c.locale;
    }
    Framework never("retail");
    EXPECT_EQ(never.pane()->lastCheckedLabel()->text(), "Never");
    // The same moment as above, written the way it is stored, so the pane has to parse it before
    // it can show it.
    Framework checked("retail", true, {{"SoftwareUpdateLastCheck", std::string("2025-12-19T14:00:00Z")}});
    // Leaves out the locale and the zone on purpose: the label and the expected text then both use
    // the defaults, whatever those are on this machine.
    EXPECT_EQ(checked.pane()->lastCheckedLabel()->text(), VantrySettingsPane::lastCheckedText(1'766'152'800.0));
}

TEST(SettingsPane, TheSwitchesFollowTheStoreWithoutWritingIt) {
    Framework framework("retail");
    const auto pane = framework.pane();
    // Nothing is stored yet, so this also fixes that both switches are on by default.
    ASSERT_TRUE(pane->automaticSwitch()->isChecked());
    ASSERT_TRUE(pane->newsSwitch()->isChecked());
    // Changed elsewhere: the pane shows it, and a control that acted on changes would write back.
    ASSERT_TRUE(framework.preferences->set(VantryPreferences::Value(false), "CheckUpdatesAtStartup"));
    // This key has the opposite sense: true means that the news is switched off.
    ASSERT_TRUE(framework.preferences->set(VantryPreferences::Value(true), "WebNoticesCheckDisabled"));
    // Counted after the two changes above, so only a write made by the pane itself could raise it.
    const int writes = framework.domain->setCount;
    framework.model->refresh();
    EXPECT_FALSE(pane->automaticSwitch()->isChecked());
    EXPECT_FALSE(pane->newsSwitch()->isChecked());
    EXPECT_EQ(framework.domain->setCount, writes);

    clickBox(pane->automaticSwitch());
    clickBox(pane->newsSwitch());
    // The fallback is the opposite of the expected value, here and in the next line. A key that
    // was never written would therefore fail the check.
    EXPECT_TRUE(framework.preferences->boolValue("CheckUpdatesAtStartup", false));
    EXPECT_FALSE(framework.preferences->boolValue("WebNoticesCheckDisabled", true));
    EXPECT_TRUE(pane->automaticSwitch()->isChecked());
    EXPECT_TRUE(pane->newsSwitch()->isChecked());
}

TEST(SettingsPane, AFailingStoreShowsTheRedSentenceAndTurnsTheSwitchBackUntilALaterChangeHolds) {
    // Both switches go through the same steps, so each row names its accessor and the sentence
    // that must appear when its change cannot be saved.
    const struct {
        const char* name;
        QCheckBox* (VantrySettingsPane::*control)() const;
        const char* sentence;
    } cases[] = {
        {"updates", &VantrySettingsPane::automaticSwitch, VantrySettingsModel::updateErrorText},
        {"news", &VantrySettingsPane::newsSwitch, VantrySettingsModel::announcementErrorText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Framework framework("retail");
        const auto pane = framework.pane();
        // Calls the row's accessor on the pane. The inner parentheses are needed because a call
        // binds more tightly than ->*.
        QCheckBox* control = (pane.get()->*c.control)();
        // Only the next save fails. The one after it works without a further change here.
        framework.domain->failingSynchronizations = 1;
        clickBox(control);
        // The click had turned the switch off, so being on again shows that it went back to the
        // value that is still stored.
        EXPECT_TRUE(control->isChecked());
        ASSERT_TRUE(pane->errorLabel()->isVisible());
        EXPECT_EQ(pane->errorLabel()->text(), c.sentence);

        clickBox(control);
        // The second click is saved, so this time the switch stays off and the sentence
        // disappears.
        EXPECT_FALSE(control->isChecked());
        EXPECT_FALSE(pane->errorLabel()->isVisible());
        EXPECT_FALSE(framework.model->preferenceError());
    }
}

TEST(SettingsPane, TheNewsSwitchNamesRecommendationsOnlyWhenTheHostAndTheProductBothDo) {
    // The longer title needs both permissions. The two mixed rows show that neither the host nor
    // the product is enough alone.
    const struct {
        bool hostShows;
        bool productAllows;
        const char* title;
        const char* tooltip;
    } cases[] = {
        {true, true, "Show Vantry news and app recommendations",
         "Choose whether to show Vantry announcements and recommendations."},
        {true, false, "Show Vantry announcements", "Choose whether to show Vantry announcements."},
        {false, true, "Show Vantry announcements", "Choose whether to show Vantry announcements."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "host shows " << c.hostShows << ", product allows " << c.productAllows);
        Framework framework("retail", c.productAllows);
        // The empty first value means no privacy summary. The second is the host's wish to show
        // recommendations.
        const auto pane = framework.pane({"", c.hostShows});
        EXPECT_EQ(pane->newsSwitch()->text(), c.title);
        EXPECT_EQ(pane->newsSwitch()->toolTip(), c.tooltip);
    }
}

TEST(SettingsPane, PrivacyDetailsOnlyWithASummaryAndThePolicyLinkAlways) {
    Framework framework("retail");
    // Without a summary the button is not created at all, so code that uses it has to check for
    // null.
    EXPECT_EQ(framework.pane()->privacyDetailsButton(), nullptr);

    const auto pane = framework.pane({"Reports hold the version and the system, never a name.", false});
    ASSERT_NE(pane->privacyDetailsButton(), nullptr);
    // The label exists from the start but stays hidden until the button is clicked.
    EXPECT_FALSE(pane->privacyDetailsLabel()->isVisible());
    QTest::mouseClick(pane->privacyDetailsButton(), Qt::LeftButton);
    EXPECT_TRUE(pane->privacyDetailsLabel()->isVisible());
    EXPECT_EQ(pane->privacyDetailsLabel()->text(), "Reports hold the version and the system, never a name.");

    QLabel* link = pane->privacyPolicyLink();
    // Clicks near the left edge, where the text begins, because the label may be wider than its
    // text.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(8, link->height() / 2));
    // The address belongs to the pane and is not taken from the test's product, which names other
    // pages.
    EXPECT_EQ(framework.opener.openedURLs, std::vector<std::string>{"https://www.vantry.example/privacy.php"});
}

TEST(SettingsModel, ARefreshThatChangesNothingTellsNobody) {
    Framework framework("retail");
    int told = 0;
    // Observers count changes of the snapshot and not calls of refresh(), which is what the steps
    // below tell apart.
    framework.model->addObserver([&] { ++told; });
    framework.model->refresh();
    EXPECT_EQ(told, 0);
    framework.updates->check(true);
    framework.model->refresh();
    // One notice for the change from idle to checking.
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(framework.model->snapshot().checking);
    framework.model->refresh();
    // The check is still running, so this refresh finds the same snapshot and stays silent.
    EXPECT_EQ(told, 1);
}

TEST(SettingsHostView, ThePreferredSizesAndTheDebugPane) {
    int shown = 0;
    // The height is given by the caller, while the width of 560 comes from the host view. The
    // updates pane below uses the same width with 480.
    VantrySettingsHostView debug(new VantryDebugSettingsPane([&] { ++shown; }), 160);
    EXPECT_EQ(debug.sizeHint(), QSize(560, 160));
    Framework framework("retail");
    VantrySettingsHostView updates(new VantrySettingsPane(
                                       *framework.model, {}, nullptr, [] {}, &framework.opener),
                                   480);
    EXPECT_EQ(updates.sizeHint(), QSize(560, 480));
    // The smallest height is below the preferred one, so the window can be made shorter than 480.
    EXPECT_LT(updates.minimumSizeHint().height(), 480);

    debug.show();
    ASSERT_TRUE(test_support::waitFor([&] { return debug.isVisible(); }));
    // The cast is valid only because this host was given a debug pane above. Giving it another
    // pane means changing this line too.
    auto* pane = static_cast<VantryDebugSettingsPane*>(debug.content());
    QTest::mouseClick(pane->showLogButton(), Qt::LeftButton);
    EXPECT_EQ(shown, 1);
}

TEST(SettingsPanePictures, RetailWithAnErrorCheckingAndTheOtherChannels) {
    const QString folder = onlinetesting::picturesFolder();
    // Saves the host's picture and checks that `shown` is drawn in it, visible with its content.
    const auto picture = [&](QWidget& host, const QString& name, const QWidget& shown) {
        SCOPED_TRACE(name.toStdString());
        // Lets pending layout and visibility changes take effect first, so that the picture shows
        // the state just set.
        QCoreApplication::processEvents();
        const QImage shot = host.grab().toImage();
        EXPECT_TRUE(shot.save(folder + "/" + name + ".png"));
        EXPECT_TRUE(shown.isVisible());
        // Counts the drawn pixels only inside the widget's own area, so the rest of the pane
        // cannot make up for an empty label.
        EXPECT_GT(test_support::inkPixels(shot, test_support::regionOf(shown, host, shot)), 100);
    };
    {
        // Declared before the host, so the pane is destroyed first, while the model and the
        // services it shows still exist.
        Framework framework("retail", true,
                            {{"SoftwareUpdateLastMsg", std::string("An update to version 1.3 is available.")},
                             {"SoftwareUpdateLastCheck", std::string("2025-12-19T14:00:00Z")}});
        auto* pane = new VantrySettingsPane(
            *framework.model, {"Reports hold the version and the system.", true}, nullptr, [] {}, &framework.opener);
        VantrySettingsHostView host(pane, 480);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, test_support::kHangBoundMilliseconds));
        // Makes the next save fail, and the change below then brings up the error sentence for the
        // first picture.
        framework.domain->failingSynchronizations = 1;
        framework.model->setAutomaticUpdates(false);
        picture(host, QStringLiteral("updates-pane-retail-error"), *pane->errorLabel());
        // Started only after the first picture, because the second one needs the progress bar of a
        // running check.
        framework.updates->check(true);
        framework.model->refresh();
        picture(host, QStringLiteral("updates-pane-checking"), *pane->progress());
    }
    // These two channels have no update controls of their own, so the provider's sentence is the
    // part that must be drawn.
    for (const char* channel : {"appstore", "setapp"}) {
        Framework framework(channel);
        auto* pane = new VantrySettingsPane(
            *framework.model, {}, nullptr, [] {}, &framework.opener);
        VantrySettingsHostView host(pane, 480);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, test_support::kHangBoundMilliseconds));
        picture(host, QStringLiteral("updates-pane-") + channel, *pane->providerLabel());
    }
    // Kept as a pointer of its own type, so that the button can be reached later without a cast.
    auto* debugPane = new VantryDebugSettingsPane([] {});
    VantrySettingsHostView debug(debugPane, 160);
    debug.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&debug, test_support::kHangBoundMilliseconds));
    picture(debug, QStringLiteral("debug-pane"), *debugPane->showLogButton());
}

} // namespace

// The panes are widgets, which Qt allows only under a QApplication, so that type is passed to the
// shared runner.
int main(int argc, char** argv) { return test_support::runTestsOnPrivateDisplay<QApplication>(argc, argv, {}); }
