/*
 * Checks that the usage statistics switch and the reporting object behind it stay in step. Each
 * test builds a Fixture for one channel, stores consent values in its fake domain where it needs
 * them, and makes a control over the fixture's reporting object. Changes then come from a click or
 * from a reload, and results are read from the control's widgets, the domain and the report count.
 * The fixture is made before the control, so the reporting object outlives the controls that refer
 * to it.
 */
#include "framework/foundation/windows/VantryUsageReportingControl.h"

#include "framework/foundation/VantryKeychainSecretStore.h"
#include "framework/foundation/VantryUsageReporting.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/secrets/testing/InMemorySecretBackend.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// A reporting instance over a fake preference domain whose reports are counted and never answered.
struct Fixture {
    explicit Fixture(const std::string& channel) {
        auto owned = std::make_unique<platform::FakePreferenceDomain>();
        // Taken before the move below empties `owned`: tests use this pointer to seed values, read
        // them back and make saves fail, while `preferences` takes over ownership.
        domain = owned.get();
        preferences = std::make_unique<VantryPreferences>("example.vantry.PemberfoldTumbletoe", std::move(owned));
        reporting = std::make_unique<VantryUsageReporting>(
            loop, "PTT", "Tumbletoe", "1.2", channel, *preferences,
            std::make_shared<VantryKeychainSecretStore>("example.vantry.PemberfoldTumbletoe.usage-reporting",
                                                        VantryKeychainSecretStore::Storage::deviceOnly,
                                                        std::make_shared<platform::InMemorySecretBackend>()),
            [] { return 1'700'000'000.0; }, true,
            [this](std::vector<std::uint8_t>, VantryHTTPCompletion) {
                // The completion is dropped, so a test sees that a report was handed over but no
                // reply ever follows.
                ++reports;
                return VantryHTTPRequestHandle();
            });
    }

    platform::ManualMainLoop loop;
    platform::FakePreferenceDomain* domain = nullptr;
    std::unique_ptr<VantryPreferences> preferences;
    int reports = 0;
    // Declared last so that it is destroyed first: it was built with references to `loop` and
    // `*preferences`, and its send callback writes to `reports`.
    std::unique_ptr<VantryUsageReporting> reporting;
};

} // namespace

// In this channel toggle() is null, so code that uses the control must check it before use.
TEST(UsageReportingControl, ADevelopmentBuildShowsNothing) {
    Fixture fixture("development");
    VantryUsageReportingControl control(*fixture.reporting);
    EXPECT_EQ(control.toggle(), nullptr);
    EXPECT_TRUE(control.findChildren<QWidget*>().isEmpty());
}

TEST(UsageReportingControl, TheSwitchSavesConsentAndSaysWhenItCouldNot) {
    Fixture fixture("retail");
    // Stored before start(), so the session begins with reporting turned off.
    fixture.domain->values[VantryUsageReporting::consentKey] = false;
    fixture.domain->values[VantryUsageReporting::disabledKey] = true;
    fixture.reporting->start();
    VantryUsageReportingControl control(*fixture.reporting);
    ASSERT_NE(control.toggle(), nullptr);
    EXPECT_EQ(control.toggle()->text(), "Share app usage statistics");
    EXPECT_EQ(control.disclosureLabel()->text().toStdString(), fixture.reporting->disclosure());
    EXPECT_NE(control.disclosureLabel()->text().indexOf(" Documents, locations, and passwords are excluded."), -1);
    EXPECT_EQ(control.warningLabel()->text(), "Reporting is stopped for this session. The setting could not be saved.");
    EXPECT_FALSE(control.toggle()->isChecked());
    // isHidden() reads the label's own state; isVisible() would be false throughout, because the
    // control itself is not shown.
    EXPECT_TRUE(control.warningLabel()->isHidden());

    // On, saved: a report goes at once.
    control.toggle()->click();
    EXPECT_TRUE(control.toggle()->isChecked());
    EXPECT_FALSE(control.saveFailed());
    EXPECT_TRUE(control.warningLabel()->isHidden());
    EXPECT_EQ(fixture.domain->values[VantryUsageReporting::consentKey], VantryPreferences::Value(true));
    EXPECT_EQ(fixture.reports, 1);

    // Off, not saved: the switch falls back to off and the warning shows.
    fixture.domain->failingSynchronizations = 1;
    control.toggle()->click();
    EXPECT_FALSE(control.toggle()->isChecked());
    EXPECT_TRUE(control.saveFailed());
    EXPECT_FALSE(control.warningLabel()->isHidden());
    // A save that succeeds removes the warning.
    control.toggle()->click();
    EXPECT_TRUE(control.toggle()->isChecked());
    EXPECT_TRUE(control.warningLabel()->isHidden());
    // Up from 1 to 2 since the first switch-on.
    EXPECT_EQ(fixture.reports, 2);
}

TEST(UsageReportingControl, FollowsChangesMadeElsewhere) {
    Fixture fixture("appstore");
    VantryUsageReportingControl control(*fixture.reporting);
    EXPECT_FALSE(control.toggle()->isChecked()); // no consent stored: off outside retail
    // Written straight to the domain, past the reporting object, so the switch learns of it only
    // through preferencesDidReload().
    fixture.domain->values[VantryUsageReporting::consentKey] = true;
    fixture.domain->values[VantryUsageReporting::disabledKey] = false;
    fixture.reporting->preferencesDidReload();
    EXPECT_TRUE(control.toggle()->isChecked());
    {
        VantryUsageReportingControl second(*fixture.reporting);
        second.toggle()->click();
        EXPECT_FALSE(second.toggle()->isChecked());
    }
    // The click on `second` reached this control through the shared reporting object, with no
    // reload.
    EXPECT_FALSE(control.toggle()->isChecked());
    fixture.reporting->preferencesDidReload(); // the control that went is no longer told
}

int main(int argc, char** argv) {
    // Qt needs the application object before the tests create their widgets.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
