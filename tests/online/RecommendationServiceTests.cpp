/*
 * Runs VantryRecommendationService on a hand-driven clock and a fake preference store, and checks
 * what is shown, when it changes and what is stored. Harness builds the service and records what
 * its observer hears; a test then starts it, advances time and compares that record, the stored
 * position and the number of timers. Services made by one harness share its preferences and its
 * record. The stored position is the one after the recommendation on show, so a later service
 * carries on from there.
 */
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryError.h"
#include "framework/online/VantryAnnouncementService.h"
#include "framework/online/VantryRecommendationService.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "tests/online/OnlineTestSupport.h"
#include "tests/online/RecommendationTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using recommendation_test::product;
using recommendation_test::recommendation;
using Value = VantryPreferences::Value;

// With three entries positions wrap at 3, which the expected indexes and stored positions below
// rely on.
std::vector<VantryRecommendation> three() {
    return {recommendation("first"), recommendation("second"), recommendation("third")};
}

// Passes timers through to the manual loop but keeps posted work until release(), so a test can
// act between a timer's firing and the work it posts.
class HeldPostsLoop final : public platform::MainLoop {
public:
    // Keeps a reference, so the manual loop must outlive this object.
    explicit HeldPostsLoop(platform::ManualMainLoop& loop) : loop_(loop) {}

    void post(std::function<void()> work) override { held_.push_back(std::move(work)); }
    platform::TimerId scheduleOnce(double delay, std::function<void()> work, double tolerance) override {
        return loop_.scheduleOnce(delay, std::move(work), tolerance);
    }
    platform::TimerId scheduleRepeating(double interval, std::function<void()> work, double tolerance) override {
        return loop_.scheduleRepeating(interval, std::move(work), tolerance);
    }
    // Reaches timers but not held work, so a firing that has already posted can't be taken back;
    // the service has to recognise it as stale.
    void cancel(platform::TimerId timer) override { loop_.cancel(timer); }

    std::size_t heldCount() const { return held_.size(); }
    // Runs the work held so far, in the order it was posted.
    void release() {
        std::vector<std::function<void()>> work;
        // Emptying held_ first means that work posted by a running item waits for the next
        // release, and that such a post can't disturb the loop over the vector.
        work.swap(held_);
        for (const auto& each : work) each();
    }

private:
    platform::ManualMainLoop& loop_;
    std::vector<std::function<void()>> held_;
};

// A service on the manual loop over preferences held in a fake domain, with what its observer saw.
struct Harness {
    online_test::Time time;
    // A pointer, so a test can put HeldPostsLoop in its place; that has to happen before make()
    // passes it on.
    platform::MainLoop* loop = &time.loop;
    // Must be declared before preferences, whose initializer sets it; declared after, its own
    // nullptr would overwrite the address. The preferences own the object and this merely points
    // into them.
    platform::FakePreferenceDomain* domain = nullptr;
    VantryPreferences preferences{"example.vantry.Host", [this] {
                                      auto owned = std::make_unique<platform::FakePreferenceDomain>();
                                      domain = owned.get();
                                      return owned;
                                  }()};
    // Holds the id shown, or nullopt when the observer heard that nothing is shown.
    std::vector<std::optional<std::string>> told;

    std::unique_ptr<VantryRecommendationService> make(std::vector<VantryRecommendation> list = three(),
                                                      VantryAnnouncementService* announcements = nullptr,
                                                      const VantryProduct& host = product()) {
        auto service = std::make_unique<VantryRecommendationService>(*loop, host, std::move(list), preferences,
                                                                     announcements, time.clock);
        // The observer writes into this harness, so the harness has to outlive the service. Tests
        // get that by declaring the service after it.
        service->addObserver([this](const std::optional<VantryRecommendation>& shown) {
            told.push_back(shown ? std::optional<std::string>(shown->id()) : std::nullopt);
        });
        // Adding an observer can report the current state at once. Dropping that leaves just the
        // changes a test causes, but a second make() also drops what earlier services reported.
        told.clear();
        return service;
    }
    std::optional<std::string> shown(const VantryRecommendationService& service) const {
        const auto& current = service.currentRecommendation();
        return current ? std::optional<std::string>(current->id()) : std::nullopt;
    }
    // Positions start at 0, so -1 means that none has been stored.
    std::int64_t storedNext() const { return preferences.integer(VantryRecommendationService::nextKey, -1); }
};

TEST(RecommendationService, RefusesListsTooLongOrWithARepeatedId) {
    Harness harness;
    std::vector<VantryRecommendation> long_;
    for (int index = 0; index < 65; ++index) long_.push_back(recommendation("app-" + std::to_string(index)));
    // The repeated id stands first and last with another between them, so comparing neighbours
    // would miss it.
    const std::vector<std::vector<VantryRecommendation>> refused = {
        long_, {recommendation("same"), recommendation("other"), recommendation("same")}};
    for (const auto& list : refused) {
        try {
            harness.make(list);
            ADD_FAILURE() << "accepted";
        } catch (const VantryError& error) {
            EXPECT_EQ(error.errorDescription(), VantryRecommendationService::invalidCatalogMessage);
        }
    }
    // Leaves 64 distinct ids, the longest list allowed.
    long_.pop_back();
    EXPECT_NO_THROW(harness.make(long_));
}

TEST(RecommendationService, StartsAtTheStoredPosition) {
    // A whole number wraps at the list length: 7 mod 3 is 1, and INT64_MAX mod 3 is also 1.
    // Negative values, reals beyond the integer range and text give 0. A fraction is cut off, so
    // 2.9 gives 2.
    const struct {
        Value stored;
        std::size_t index;
    } cases[] = {
        {Value::integer(7), 1}, {Value::integer(-2), 0}, {Value::real(1e300), 0}, {Value::real(-1e300), 0},
        {Value::real(2.9), 2},  {Value::real(-0.5), 0},  {Value("2"), 0},         {Value::integer(INT64_MAX), 1},
    };
    for (const auto& start : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&start - cases));
        Harness harness;
        // Goes straight into the fake store before the service exists, as if an earlier run had
        // left it there.
        harness.domain->values[VantryRecommendationService::nextKey] = start.stored;
        EXPECT_EQ(harness.make()->selectedIndex(), start.index);
    }
    Harness empty;
    // Wrapping 7 at a length of 0 would divide by zero, so an empty list must settle on 0 by
    // itself.
    empty.domain->values[VantryRecommendationService::nextKey] = Value::integer(7);
    EXPECT_EQ(empty.make({})->selectedIndex(), 0u);
}

TEST(RecommendationService, RotatesEveryThirtySecondsOfUptimeAndStoresThePositionAfterIt) {
    Harness harness;
    harness.domain->values[VantryRecommendationService::nextKey] = Value::integer(7);
    auto service = harness.make();
    service->start();
    EXPECT_EQ(harness.shown(*service), "second");
    // Stored as soon as the second entry appears, not when its 30 seconds are over, so a quit in
    // between still moves on at the next launch.
    EXPECT_EQ(harness.storedNext(), 2);
    EXPECT_TRUE(service->isRotating());

    harness.time.advance(29.9);
    EXPECT_EQ(harness.shown(*service), "second");
    harness.time.advance(0.1);
    EXPECT_EQ(harness.shown(*service), "third");
    // The third entry is at index 2, and 2 + 1 wraps to 0.
    EXPECT_EQ(harness.storedNext(), 0);
    harness.time.advance(30);
    EXPECT_EQ(harness.shown(*service), "first");
    EXPECT_EQ(harness.storedNext(), 1);
    EXPECT_EQ(harness.told, (std::vector<std::optional<std::string>>{"second", "third", "first"}));

    // However late a firing runs, it advances by one.
    harness.time.loop.stall(45);
    // The clock stood at 60 and the stall took it to 105, so the firing due at 90 runs 15 s late
    // and takes a single step from first to second.
    harness.time.run();
    EXPECT_EQ(harness.shown(*service), "second");
    EXPECT_EQ(harness.time.loop.timerCount(), 1u);
    // That late run set the next deadline 30 s after it (at 135): the firing at 120 is early and
    // changes nothing; the one at 150 moves on.
    harness.time.advance(15);
    EXPECT_EQ(harness.shown(*service), "second");
    harness.time.advance(30);
    EXPECT_EQ(harness.shown(*service), "third");
    EXPECT_EQ(harness.told, (std::vector<std::optional<std::string>>{"second", "third", "first", "second", "third"}));
}

TEST(RecommendationService, ObserversAreToldOncePerChange) {
    Harness harness;
    auto service = harness.make({recommendation("only")});
    // Before start() a reload reports that nothing is shown; the next reload finds the same state
    // and stays silent.
    service->preferencesDidReload();
    EXPECT_EQ(harness.told, (std::vector<std::optional<std::string>>{std::nullopt}));
    service->preferencesDidReload();
    service->start();
    // A second start() on a running service is harmless: the observer doesn't hear "only" again.
    service->start();
    service->preferencesDidReload();
    EXPECT_EQ(harness.told, (std::vector<std::optional<std::string>>{std::nullopt, "only"}));
    // One recommendation needs no rotation.
    EXPECT_FALSE(service->isRotating());
    EXPECT_EQ(harness.time.loop.timerCount(), 0u);

    std::vector<std::optional<std::string>> late;
    // Added while "only" is on show, this observer hears it at once without waiting for a change.
    const auto registration = service->addObserver(
        [&](const auto& shown) { late.push_back(shown ? std::optional<std::string>(shown->id()) : std::nullopt); });
    service->stop();
    // Removed between stop() and start(), so its record ends with the stop while the harness's own
    // goes on.
    service->removeObserver(registration);
    service->start();
    EXPECT_EQ(late, (std::vector<std::optional<std::string>>{"only", std::nullopt}));
    EXPECT_EQ(harness.told, (std::vector<std::optional<std::string>>{std::nullopt, "only", std::nullopt, "only"}));
}

TEST(RecommendationService, AnObserverRemovedDuringARoundIsNotCalled) {
    Harness harness;
    auto service = harness.make();
    // Whichever of the two hears of a recommendation first removes the other.
    int calls = 0;
    // Filled in while nothing is shown yet. The early return in the observer keeps a call during
    // registration from using an id that isn't there yet.
    platform::Uuid registrations[2];
    for (int index = 0; index < 2; ++index) {
        // The index is captured by value because the loop variable is gone by the time the
        // observer runs.
        registrations[index] = service->addObserver([&, index](const auto& shown) {
            if (!shown) return;
            ++calls;
            service->removeObserver(registrations[1 - index]);
        });
    }
    service->start();
    // Holds for either calling order: the first to run removes the other, which must then be
    // skipped although the round began with both registered.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(harness.told, (std::vector<std::optional<std::string>>{"first"}));
}

TEST(RecommendationService, AnEmptyListShowsNothingAndStartsNoTimer) {
    Harness harness;
    auto service = harness.make({});
    service->start();
    harness.time.advance(120);
    EXPECT_EQ(harness.told, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(harness.time.loop.scheduledCount(), 0u);
    // With nothing to show there is no next position, so the store is left untouched.
    EXPECT_EQ(harness.storedNext(), -1);
}

TEST(RecommendationService, NothingHappensAfterStop) {
    Harness harness;
    auto service = harness.make();
    service->start();
    // Shows second at 30, third at 60 and first again at 90, which leaves 1 as the stored
    // position.
    harness.time.advance(90);
    service->stop();
    harness.time.advance(90);
    EXPECT_EQ(harness.shown(*service), std::nullopt);
    EXPECT_EQ(harness.told,
              (std::vector<std::optional<std::string>>{"first", "second", "third", "first", std::nullopt}));
    EXPECT_EQ(harness.storedNext(), 1);
    EXPECT_EQ(harness.time.loop.timerCount(), 0u);

    // A new start shows the same one again; a dismissal lasts across stop and start.
    service->start();
    // The stored position already points to second, so the restart resumes from the selection the
    // service kept and not from the store.
    EXPECT_EQ(harness.shown(*service), "first");
    EXPECT_TRUE(service->dismissForSession());
    service->stop();
    service->start();
    EXPECT_EQ(harness.shown(*service), std::nullopt);
    EXPECT_EQ(harness.time.loop.timerCount(), 0u);
}

TEST(RecommendationService, AFiringPostedBeforeStopOrReleaseChangesNothing) {
    Harness harness;
    HeldPostsLoop posts(harness.time.loop);
    // Has to come before make(), which passes the loop to the service. Declared ahead of the
    // service, posts also outlives it.
    harness.loop = &posts;
    auto service = harness.make();
    service->start();
    ASSERT_EQ(harness.shown(*service), "first");

    // The timer fires at 30 and its work waits; the service stops before it runs.
    harness.time.advance(30);
    ASSERT_EQ(posts.heldCount(), 1u);
    service->stop();
    // The stale work runs now, after the stop, and must neither show, report nor store anything.
    posts.release();
    EXPECT_EQ(harness.shown(*service), std::nullopt);
    EXPECT_EQ(harness.told, (std::vector<std::optional<std::string>>{"first", std::nullopt}));
    EXPECT_EQ(harness.storedNext(), 1);

    // A firing of the rotation before a stop and a new start stays dead even when it runs as late
    // as the new rotation's deadline; the new rotation's own firing moves on.
    harness.time.advance(30);
    // Confirms that stop() cancelled the timer: another 30 s passed without a firing.
    ASSERT_EQ(posts.heldCount(), 0u);
    service->start();
    harness.time.advance(30);
    ASSERT_EQ(posts.heldCount(), 1u);
    service->stop();
    service->start();
    // The restart at 90 is due at 120, and the stall moves the clock there without running the new
    // timer. The old work therefore runs at a moment when a check of the deadline alone would let
    // it through.
    harness.time.loop.stall(30);
    posts.release();
    EXPECT_EQ(harness.shown(*service), "first");
    EXPECT_EQ(harness.storedNext(), 1);
    // Now the new rotation's own timer fires and posts, and releasing that work moves from first
    // to second.
    harness.time.run();
    posts.release();
    EXPECT_EQ(harness.shown(*service), "second");
    EXPECT_EQ(harness.storedNext(), 2);

    // A released service ignores its firings still waiting.
    const auto told = harness.told;
    harness.time.advance(30);
    ASSERT_EQ(posts.heldCount(), 1u);
    // The held work outlives the service, so running it must not touch the destroyed object.
    service.reset();
    posts.release();
    EXPECT_EQ(harness.told, told);
    EXPECT_EQ(harness.storedNext(), 2);
}

TEST(RecommendationService, TheSwitchOffShowsNothing) {
    Harness harness;
    harness.domain->values[VantryRecommendationService::disabledKey] = true;
    auto service = harness.make();
    service->start();
    EXPECT_FALSE(service->isEnabled());
    EXPECT_EQ(harness.told, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(harness.time.loop.scheduledCount(), 0u);

    // The service was started while switched off, so turning the switch on shows the
    // recommendation without another start().
    EXPECT_TRUE(service->setEnabled(true));
    EXPECT_EQ(harness.shown(*service), "first");
    // A write that does not hold changes nothing.
    harness.domain->readBackOverrides[VantryRecommendationService::disabledKey] = Value(false);
    EXPECT_FALSE(service->setEnabled(false));
    EXPECT_EQ(harness.shown(*service), "first");
    EXPECT_TRUE(service->isRotating());
}

TEST(RecommendationService, ProductsThatMayNotRecommendNeitherShowNorStore) {
    for (const VantryProduct& host : {product("Tools", "retail", false), product("Tools", "appstore")}) {
        Harness harness;
        auto service = harness.make(three(), nullptr, host);
        service->start();
        EXPECT_FALSE(service->isStarted());
        EXPECT_FALSE(service->setEnabled(true));
        // Empty means that neither the refused start nor the refused switch wrote a key.
        EXPECT_TRUE(harness.domain->values.empty());
        EXPECT_EQ(harness.shown(*service), std::nullopt);
    }
}

TEST(RecommendationService, AFailedPositionWriteIsLoggedAndTheRecommendationStillShown) {
    Harness harness;
    // The log is shared by the whole process, so lines from earlier tests would spoil the count.
    VantryDiagnostics::shared().clear();
    // Reading gives 0 whatever is written. That makes first the starting entry, and the write of 1
    // that follows fails its check.
    harness.domain->readBackOverrides[VantryRecommendationService::nextKey] = Value::integer(0);
    auto service = harness.make();
    service->start();
    EXPECT_EQ(harness.shown(*service), "first");
    // The store logs a line of its own too.
    const auto lines = VantryDiagnostics::shared().lineList();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find(VantryRecommendationService::saveFailureLine) != std::string::npos;
                            }),
              1);
}

TEST(RecommendationService, SharesTheSwitchWithARealAnnouncementService) {
    Harness harness;
    auto transport = std::make_shared<online_test::HeldTransport>(harness.time.loop);
    VantryAnnouncementService announcements(harness.time.loop, online_test::product(), harness.preferences,
                                            VantryFeedPolicy::legacyDesktop, transport, harness.time.clock, "6.1.0");
    auto service = harness.make(three(), &announcements);
    // Built before either service starts, while no position is stored, so both begin with first.
    // Had it been built after the other's start, it would have found 1.
    auto other = harness.make(three(), &announcements);
    service->start();
    other->start();
    ASSERT_EQ(harness.shown(*service), "first");

    // Switched off here: the checks stop too, and every service hides its recommendation.
    EXPECT_TRUE(service->setEnabled(false));
    EXPECT_FALSE(announcements.checksEnabled());
    EXPECT_EQ(harness.shown(*service), std::nullopt);
    EXPECT_EQ(harness.shown(*other), std::nullopt);
    EXPECT_FALSE(other->isRotating());

    // Switched on there: both show again.
    EXPECT_TRUE(announcements.setChecksEnabled(true));
    EXPECT_EQ(harness.shown(*service), "first");
    EXPECT_EQ(harness.shown(*other), "first");

    // A stopped service no longer hears the announcement service.
    other->stop();
    announcements.setChecksEnabled(false);
    // Off and on again would bring back the recommendation of a service that still listened.
    announcements.setChecksEnabled(true);
    EXPECT_EQ(harness.shown(*other), std::nullopt);
}

TEST(RecommendationService, OutlivesItsAnnouncementService) {
    Harness harness;
    auto announcements = std::make_unique<VantryAnnouncementService>(
        harness.time.loop, online_test::product(), harness.preferences, VantryFeedPolicy::legacyDesktop,
        std::make_shared<online_test::HeldTransport>(harness.time.loop), harness.time.clock, "6.1.0");
    auto service = harness.make(three(), announcements.get());
    service->start();
    // The service was given a plain pointer and now outlives its target. The switch, stop(),
    // start() and the destructor must each manage without it.
    announcements.reset();

    EXPECT_TRUE(service->setEnabled(false));
    EXPECT_EQ(harness.shown(*service), std::nullopt);
    EXPECT_TRUE(service->setEnabled(true));
    service->stop();
    service->start();
    EXPECT_EQ(harness.shown(*service), "first");
    // Destroys the service inside the test, so its cleanup also runs with the announcement service
    // gone.
    service.reset();
}

TEST(RecommendationService, AnObserverThatChangesTheSelectionStopsTheOlderNews) {
    Harness harness;
    auto service = harness.make();
    // Whichever observer hears of a recommendation first dismisses it; every observer, in whatever
    // order they are called, ends with the newer news and nobody hears the older one after it.
    std::vector<std::vector<std::optional<std::string>>> heard(3);
    for (auto& list : heard) {
        service->addObserver([&service, &list](const auto& shown) {
            list.push_back(shown ? std::optional<std::string>(shown->id()) : std::nullopt);
            // Dismissing from inside a round starts a newer one within it. When that returns, the
            // outer round must not go on to tell the remaining observers the old recommendation.
            if (shown) service->dismissForSession();
        });
    }
    service->start();
    EXPECT_EQ(harness.shown(*service), std::nullopt);
    // Just the last entry is compared, because how many an observer hears depends on the calling
    // order.
    for (const auto& list : heard) EXPECT_EQ(list.back(), std::nullopt);
}

} // namespace
