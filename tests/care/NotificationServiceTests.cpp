/*
 * Checks on virtual time when a care reminder is posted, held back, withdrawn or rolled back, and
 * what a click on it does. A test fills the preference store, starts a service with make(), moves
 * time with pass() and hands a care summary to evaluate(). Posted requests collect in center.adds
 * and stay pending until the test answers them with completeAdd(), so the test picks the moment
 * and outcome of a delivery. The store outlives the service, so a later service in the same test
 * finds the earlier history unless the test clears it. Spacing, budgets and quiet hours depend on
 * the clock, so the length and order of waits matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/care/CompanionNotificationService.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/RecordingNotificationCenter.h"
#include "platform/core/testing/RecordingSystemLog.h"
#include "app/core/testing/MemoryPreferenceStore.h"

namespace tumbletoe {
namespace {

using platform::NotificationAuthorization;
using platform::PropertyListValue;

constexpr double minute = 60, hour = 3600;
constexpr double morning = 1'797'588'000; // 2026-12-18 10:00 UTC
const std::string enabledKey(CompanionNotificationService::enabledKey);
const std::string ledgerKey(CompanionNotificationService::ledgerKey);

// The need list goes in exactly as given, unsorted and unchecked, so a test can also pass one the
// service must refuse. The two texts stay the same whatever the needs are; only needKey and
// urgency tell one due summary from another.
CompanionCareSummary due(std::string needs, CareUrgency urgency = CareUrgency::soon) {
    CompanionCareSummary summary;
    summary.active = true;
    summary.state = CareSummaryState::active;
    summary.urgency = urgency;
    summary.summary = "Mochi is hungry.";
    summary.nextMeal = "Next meal at 12:00.";
    summary.needKey = std::move(needs);
    return summary;
}

// Active but with no need words and the default urgency, which is how a pet that has been cared
// for looks to evaluate().
CompanionCareSummary settled() {
    CompanionCareSummary summary;
    summary.active = true;
    summary.state = CareSummaryState::active;
    summary.summary = "Mochi is settled.";
    return summary;
}

// A started service on virtual time (the clock follows the loop) with reminders switched on, the
// notification service answering "authorised", and the grace period over unless a test says so.
class NotificationService : public ::testing::Test {
protected:
    void SetUp() override {
        preferences.values[enabledKey] = PropertyListValue(true);
        // The callback gets the loop's absolute time while the clock takes a step, so loopTime
        // keeps the last value seen. Going from 120 to 121 moves the clock by one second, not by
        // 121.
        loop.onTimeChange([this](double time) {
            clock.advance(time - loopTime);
            loopTime = time;
        });
    }
    CompanionNotificationService& make(bool pastGrace = true) {
        // The assignment builds the new service before it destroys the old one. A test that starts
        // a second service therefore resets the first, so that two never share the notification
        // center.
        service = std::make_unique<CompanionNotificationService>(preferences, center, loop, clock, UserCalendar{});
        // Returning false tells the service that the menu could not open yet, which is what makes
        // it ask again.
        service->onOpenCareSettings = [this] {
            ++openRequests;
            return menuCanOpen;
        };
        service->start();
        loop.runPending();
        // Leaves the clock at 10:02 for a first start at 10:00, the time from which the tests
        // below count.
        if (pastGrace) pass(CompanionNotificationService::gracePeriod);
        return *service;
    }
    // Time passes, and the settings are read afresh, as the menus do whenever they open.
    void pass(double seconds) {
        loop.advance(seconds);
        loop.runPending();
        // The forced query keeps the permission fresh after a long wait; otherwise the next
        // evaluation would find it out of date and put delivery off. A test about stale settings
        // has to move the loop directly instead.
        if (service && service->isStarted()) {
            service->querySettings(true);
            loop.runPending();
        }
    }
    // Evaluates `summary` now, delivery allowed, and runs what that posted.
    void evaluate(const CompanionCareSummary& summary, bool allowDelivery = true) {
        service->evaluate(summary, allowDelivery, clock.now());
        loop.runPending();
    }
    std::size_t reservations() const { return service->ledger().reservations.size(); }
    // at() throws when no history was ever written, so a missing save fails the test rather than
    // reading as an empty history.
    std::string storedLedger() const { return preferences.values.at(ledgerKey).asText(); }

    MemoryPreferenceStore preferences;
    platform::ManualMainLoop loop;
    platform::ManualClock clock{morning, 5'000};
    double loopTime = 0;
    platform::RecordingNotificationCenter center{loop};
    // Declared after everything it holds a reference to, so it is destroyed first, while those
    // objects still exist.
    std::unique_ptr<CompanionNotificationService> service;
    int openRequests = 0;
    bool menuCanOpen = false;
};

TEST_F(NotificationService, ExactlyOneReminderWhenDueWithItsTextsAsTyped) {
    // The markup characters must come through in the title unchanged: nothing at this level
    // escapes or strips them.
    preferences.values["CatName"] = PropertyListValue("Tom & <b>Jerry</b>");
    make(false);
    evaluate(due("food"));
    EXPECT_TRUE(center.adds.empty()) << "nothing in the grace period after start";

    pass(CompanionNotificationService::gracePeriod);
    // Two evaluations with no answer in between: the first add is still pending, and that alone
    // must keep the second from posting.
    evaluate(due("food"));
    evaluate(due("food"));
    ASSERT_EQ(center.adds.size(), 1u) << "the second evaluation sees the pending delivery";
    const auto& request = center.adds[0].request;
    EXPECT_EQ(request.identifier, CompanionNotificationService::reminderIdentifier());
    EXPECT_EQ(request.threadIdentifier, request.identifier);
    EXPECT_EQ(request.title, "Tom & <b>Jerry</b> · Real Tumbletoe care");
    EXPECT_EQ(request.body, "Mochi is hungry.\nNext meal at 12:00.");
    EXPECT_EQ(service->ledger().cardNeeds, "food");

    center.completeAdd(0);
    EXPECT_TRUE(center.delivered.contains(request.identifier));
    pass(10 * minute);
    evaluate(due("food"));
    EXPECT_EQ(center.adds.size(), 1u);
    EXPECT_EQ(service->deliveryProblemText(), std::nullopt);
    // Decodes what was saved, not what is in memory, to show that the card's needs would survive a
    // restart.
    EXPECT_EQ(CompanionReminderLedger::decodeLegacyJSON(storedLedger(), clock.now(), {}).cardNeeds, "food");

    // An empty next-meal text leaves a one-line body.
    auto summary = due("water");
    summary.nextMeal.clear();
    // It is now 15:12, more than four hours after the first reminder, and water is a new need, so
    // neither spacing nor repetition stands in the way.
    pass(5 * hour);
    evaluate(summary);
    ASSERT_EQ(center.adds.size(), 2u);
    EXPECT_EQ(center.adds[1].request.body, "Mochi is hungry.");
}

// Each case breaks one condition and leaves the others fit for delivery. The quiet hour cases use
// urgent summaries to show that urgency does not override the night, and "water,food" is refused
// because the words are not in their fixed order, although both are valid.
TEST_F(NotificationService, NothingIsDeliveredWhenItMustNotBe) {
    struct Case {
        const char* label;
        CompanionCareSummary summary;
        bool allowDelivery;
        double at;
        bool enabled;
    };
    auto okayWithNeeds = due("food", CareUrgency::okay);
    auto inactive = due("food");
    inactive.active = false;
    const std::vector<Case> cases{
        {"quiet hours at 22:30", due("food", CareUrgency::urgent), true, 12.5 * hour, true},
        {"quiet hours at 07:56", due("food", CareUrgency::urgent), true, 21.9 * hour, true},
        {"delivery not allowed", due("food"), false, 0, true},
        {"switched off", due("food"), true, 0, false},
        {"inactive summary", inactive, true, 0, true},
        {"okay with need words", okayWithNeeds, true, 0, true},
        {"need words out of order", due("water,food"), true, 0, true},
        {"no need words", due(""), true, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Also drops the history saved by the previous case, so that a refusal comes from the
        // condition under test and not from an earlier reservation.
        preferences.values.clear();
        preferences.values[enabledKey] = PropertyListValue(c.enabled);
        center.adds.clear();
        // Each start uses up two minutes, so the wait that follows is worked out from the clock as
        // it then stands. fmod keeps the sign of its first argument, hence the added day and
        // second fmod, which bring a target already past to its next occurrence. From 07:58 to
        // 10:02 the raw difference is about minus 22 hours and becomes 2 hours 4 minutes.
        make();
        // To c.at after 10:02 of some day.
        pass(std::fmod(std::fmod(morning + CompanionNotificationService::gracePeriod + c.at - clock.now(), 86'400) +
                           86'400,
                       86'400));
        evaluate(c.summary, c.allowDelivery);
        EXPECT_TRUE(center.adds.empty());
        // Ends this service before the next case clears the store and starts another.
        service.reset();
    }
}

TEST_F(NotificationService, KeepsToTheSpacingAndTheDailyAnd24HourBudgets) {
    make();
    // Returns whether the evaluation posted something, and answers a posted request at once. Left
    // pending, it would be given up after thirty seconds and its reservation taken back, and the
    // later budget checks would count too few.
    const auto deliveredAfter = [&](double wait, const CompanionCareSummary& summary) {
        pass(wait);
        const auto before = center.adds.size();
        evaluate(summary);
        if (center.adds.size() == before) return false;
        center.completeAdd(center.adds.size() - 1);
        return true;
    };
    EXPECT_TRUE(deliveredAfter(0, due("food")));          // 10:02
    EXPECT_FALSE(deliveredAfter(2 * hour, due("water"))); // 12:02: four hours apart at least
    EXPECT_TRUE(deliveredAfter(3 * hour, due("water")));  // 15:02: a new need
    EXPECT_FALSE(deliveredAfter(5 * hour, due("play")));  // 20:02: two routine ones today
    EXPECT_FALSE(deliveredAfter(0, due("food")));         // 20:02: nothing new either
}

// A budget kept by calendar day alone would start afresh at midnight. The waits here put reminders
// on both sides of it, at hours outside the night, so that only the rolling 24 hours can refuse.
TEST_F(NotificationService, BudgetsCountTheLast24HoursAcrossMidnight) {
    make();
    const auto tryAt = [&](const CompanionCareSummary& summary) {
        const auto before = center.adds.size();
        evaluate(summary);
        if (center.adds.size() == before) return false;
        center.completeAdd(center.adds.size() - 1);
        return true;
    };
    ASSERT_TRUE(tryAt(due("food"))); // 10:02
    pass(5 * hour);
    ASSERT_TRUE(tryAt(due("water"))); // 15:02
    // At 09:30 the earlier reminders are 23 hours 28 minutes and 18 hours 28 minutes old, so both
    // still fill the routine budget of two.
    pass(18 * hour + 28 * minute);    // 09:30 the next day
    EXPECT_FALSE(tryAt(due("play"))) << "both of yesterday's routine reminders are within 24 hours";
    EXPECT_TRUE(tryAt(due("play", CareUrgency::urgent))) << "the urgent budget is its own";
    // The 15:02 reminder is now 24 hours 28 minutes old. The urgent one from 09:30 is six hours
    // old: past the spacing, but still using up the urgent budget of one.
    pass(5 * hour + hour); // 15:30
    EXPECT_FALSE(tryAt(due("energy", CareUrgency::urgent))) << "one urgent reminder a day";
    EXPECT_TRUE(tryAt(due("play"))) << "yesterday's routine reminders are over 24 hours old";
}

TEST_F(NotificationService, AFailedDeliveryIsRolledBackAndHeldFifteenMinutes) {
    platform::RecordingSystemLog log;
    make();
    evaluate(due("food"));
    ASSERT_EQ(center.adds.size(), 1u);
    ASSERT_EQ(reservations(), 1u);
    // The error's name, code and message are distinct so that the log line can be checked for all
    // three. The loop then has to run before the service's reaction is visible.
    center.completeAdd(0, platform::NotificationError{"org.freedesktop.DBus.Error.ServiceUnknown", 6, "No server"});
    loop.runPending();
    EXPECT_EQ(reservations(), 0u);
    EXPECT_TRUE(service->ledger().cardNeeds.empty());
    EXPECT_EQ(service->deliveryProblemText(), "The last reminder could not be delivered. See Debug Log.");
    EXPECT_EQ(log.lines().back(), "reminders: Pemberfold Tumbletoe notification delivery: "
                                  "org.freedesktop.DBus.Error.ServiceUnknown (6) No server");
    // The rollback must reach the store too, or a restart would count a reminder nobody saw.
    EXPECT_EQ(CompanionReminderLedger::decodeLegacyJSON(storedLedger(), clock.now(), {}).reservations.size(), 0u);

    // Fourteen minutes are still inside the hold, and two more make sixteen. With the reservation
    // gone, the four hour spacing no longer applies, so the hold is what delays the retry.
    pass(14 * minute);
    evaluate(due("food"));
    EXPECT_EQ(center.adds.size(), 1u);
    pass(2 * minute);
    evaluate(due("food"));
    ASSERT_EQ(center.adds.size(), 2u);
    center.completeAdd(1);
    EXPECT_EQ(service->deliveryProblemText(), std::nullopt);
}

// The service cannot wait forever on a desktop that stays silent, so it treats silence as a
// failure: the request is withdrawn, its reservation released and the fifteen minute hold begun.
TEST_F(NotificationService, AnAnswerThatNeverComesIsGivenUpAfterThirtySeconds) {
    platform::RecordingSystemLog log;
    make();
    evaluate(due("food"));
    ASSERT_EQ(center.adds.size(), 1u);
    pass(29);
    EXPECT_EQ(service->deliveryProblemText(), std::nullopt);
    pass(1);
    EXPECT_EQ(service->deliveryProblemText(),
              "The desktop's notification service has not answered the last reminder request. See Debug Log.");
    EXPECT_EQ(log.lines().back(),
              "reminders: Pemberfold Tumbletoe notification request has not completed after thirty seconds.");
    EXPECT_EQ(reservations(), 0u) << "the lost reminder counts against nothing";
    EXPECT_TRUE(center.adds[0].withdrawn);

    // Its answer, should it still come, takes it off the screen again.
    center.completeAdd(0);
    EXPECT_FALSE(center.delivered.contains(CompanionNotificationService::reminderIdentifier()));

    // After the hold, reminders go on.
    pass(15 * minute);
    evaluate(due("food"));
    ASSERT_EQ(center.adds.size(), 2u);
    center.completeAdd(1);
    EXPECT_TRUE(center.delivered.contains(CompanionNotificationService::reminderIdentifier()));
}

TEST_F(NotificationService, WithdrawsAPendingAndADeliveredReminderThatNoLongerFits) {
    const std::string identifier = CompanionNotificationService::reminderIdentifier();
    make();
    // Pending: the needs change while the add is on its way.
    evaluate(due("food"));
    ASSERT_EQ(center.adds.size(), 1u);
    // Changed needs make the pending text wrong. This evaluation only withdraws it and posts no
    // replacement, as the count of two after the later water reminder confirms.
    evaluate(due("food,water"));
    EXPECT_TRUE(center.adds[0].withdrawn);
    EXPECT_TRUE(service->ledger().cardNeeds.empty());
    center.completeAdd(0);
    EXPECT_FALSE(center.delivered.contains(identifier));

    // Delivered: the pet is cared for.
    pass(5 * hour);
    evaluate(due("water"));
    ASSERT_EQ(center.adds.size(), 2u);
    center.completeAdd(1);
    ASSERT_TRUE(center.delivered.contains(identifier));
    // Counted before the settled summary, so the check below shows a removal made by that
    // evaluation and not one from earlier.
    const auto removals = center.deliveredRemovals.size();
    evaluate(settled());
    EXPECT_FALSE(center.delivered.contains(identifier));
    EXPECT_GT(center.deliveredRemovals.size(), removals);
    EXPECT_EQ(CompanionReminderLedger::decodeLegacyJSON(storedLedger(), clock.now(), {}).cardNeeds, "");
}

TEST_F(NotificationService, AClickOpensTheCareMenuRetryingForFifteenSeconds) {
    const std::string identifier = CompanionNotificationService::reminderIdentifier();
    make();
    // Neither a different action nor a foreign identifier may open the menu, yet both clicks must
    // still be completed, as the count of two shows.
    center.click(identifier, "dismiss");
    center.click("other.program");
    pass(1);
    EXPECT_EQ(openRequests, 0);
    EXPECT_EQ(center.clickCompletions, 2);

    center.click(identifier);
    EXPECT_EQ(openRequests, 1);
    // One request came at the click itself; four more follow at quarter second steps, which makes
    // five.
    pass(1);
    EXPECT_EQ(openRequests, 5) << "asked again every quarter second";
    menuCanOpen = true;
    pass(0.25);
    pass(5);
    EXPECT_EQ(openRequests, 6) << "not again once the menu opened";

    menuCanOpen = false;
    openRequests = 0;
    center.click(identifier);
    pass(20);
    // The first request is at zero seconds and the last at 14.75, so 15 divided by 0.25 gives 60
    // and none is made at the fifteen second mark itself.
    EXPECT_EQ(openRequests, 60) << "given up after fifteen seconds";
    EXPECT_EQ(center.clickCompletions, 4);
}

TEST_F(NotificationService, AnUnreadableHistoryHoldsRemindersForADay) {
    platform::RecordingSystemLog log;
    // JSON cut off in the middle. Starting with an empty history instead would forget reminders
    // already sent and could exceed the budgets.
    preferences.values[ledgerKey] = PropertyListValue("{\"schema\":1,");
    make();
    EXPECT_EQ(log.lines().back(),
              "reminders: Pemberfold Tumbletoe reminder history was unreadable; reminders are held for one day.");
    // Three reservations are as many as the two routine and one urgent budgets together allow, so
    // the hold works through the ordinary budget rules and is saved like any other history.
    EXPECT_EQ(CompanionReminderLedger::decodeLegacyJSON(storedLedger(), clock.now(), {}).reservations.size(), 3u);
    evaluate(due("food", CareUrgency::urgent));
    pass(22 * hour); // 08:02 the next day: a new budget day, but not 24 hours yet
    evaluate(due("food", CareUrgency::urgent));
    EXPECT_TRUE(center.adds.empty());
    // It is 10:02 the next day, 24 hours and two minutes after the start that placed the hold.
    pass(2 * hour);
    evaluate(due("food", CareUrgency::urgent));
    EXPECT_EQ(center.adds.size(), 1u);
}

TEST_F(NotificationService, FailedWritesStopRemindersAndSaySo) {
    // The switch.
    preferences.values.clear();
    make();
    // A failed save must leave the switch as it was, so that what the user sees matches what a
    // restart would read.
    preferences.failingKeys = {enabledKey};
    EXPECT_FALSE(service->setEnabledFromUser(true));
    EXPECT_FALSE(service->isEnabled());
    EXPECT_EQ(service->deliveryProblemText(), "The reminder preference could not be saved. Try changing it again.");
    preferences.failingKeys.clear();
    EXPECT_TRUE(service->setEnabledFromUser(true));
    EXPECT_EQ(preferences.values.at(enabledKey), PropertyListValue(true));
    EXPECT_EQ(service->deliveryProblemText(), std::nullopt);

    // The history: the reminder is not shown, and the next evaluation tries again.
    pass(CompanionNotificationService::gracePeriod);
    preferences.failingKeys = {ledgerKey};
    evaluate(due("food"));
    EXPECT_TRUE(center.adds.empty());
    EXPECT_EQ(service->deliveryProblemText(), "Reminders are paused because the delivery history could not be saved.");
    // No time passes between the two evaluations, so this failure starts no fifteen minute hold,
    // unlike a failed delivery.
    preferences.failingKeys.clear();
    evaluate(due("food"));
    EXPECT_EQ(center.adds.size(), 1u);
    EXPECT_EQ(service->deliveryProblemText(), std::nullopt);
}

TEST_F(NotificationService, StaleOrMissingPermissionDefersOrStopsDelivery) {
    make();
    center.answerSettingsAtOnce = false;
    // Moves the loop without pass(), which would read the settings again and hide that they have
    // gone stale.
    loop.advance(CompanionNotificationService::settingsLifetime);
    evaluate(due("food"));
    EXPECT_TRUE(center.adds.empty()) << "the evaluation that re-reads the settings delivers nothing";
    EXPECT_EQ(center.heldSettingsCount(), 1u);
    center.answerHeldSettings();
    evaluate(due("food"));
    EXPECT_EQ(center.adds.size(), 1u);

    // No notification service: nothing, and the menus say why.
    service.reset();
    center.adds.clear();
    center.answerSettingsAtOnce = true;
    center.settings = {NotificationAuthorization::unavailable, false, false};
    make();
    evaluate(due("food"));
    EXPECT_TRUE(center.adds.empty());
    EXPECT_EQ(service->deliveryProblemText(),
              "Notifications are unavailable: the desktop's notification service does not answer.");
}

TEST_F(NotificationService, AnAddFinishingAfterShutdownLeavesNothingBehind) {
    make();
    evaluate(due("food"));
    ASSERT_EQ(center.adds.size(), 1u);
    // The request is still pending here. Its late answer must neither reach the destroyed service
    // nor leave a reminder on screen that nothing would ever take down.
    service->shutdown();
    EXPECT_EQ(center.delegate(), nullptr);
    service.reset();
    center.completeAdd(0);
    EXPECT_TRUE(center.delivered.empty());
}

} // namespace
} // namespace tumbletoe
