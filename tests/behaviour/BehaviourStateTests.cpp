// The behaviour's actions, phases, update stepping, status and automatic activity choice.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "app/behaviour/CatBehavior.h"
#include "tests/behaviour/BehaviourTestSupport.h"

namespace tumbletoe {

namespace {

using behaviour_test::makeBehavior;
using behaviour_test::runUntil;
using behaviour_test::start;

// Checks CatBehavior through its public calls and, where a moment is hard to reach that way,
// through CatBehaviorProbe, which writes private fields or calls private steps. A test usually
// builds a running behaviour with makeBehavior, brings it to an action with start and then
// compares the state, with autoPlay off where automatic choices would interfere. The
// automatic-choice tests look at which actions can come up, and picks() gathers the distinct
// results of many draws from one behaviour. The behaviours are seeded, so a result repeats from
// one run to the next.
std::set<PetAction> picks(CatBehavior& b, int draws = 300) {
    std::set<PetAction> seen;
    for (int i = 0; i < draws; ++i) {
        // automaticAction stores its pick in previousAuto; clearing it keeps the last pick from
        // weighing on the next draw.
        CatBehaviorProbe::choice(b).previousAuto.reset();
        seen.insert(CatBehaviorProbe::automaticAction(b));
    }
    return seen;
}

} // namespace

TEST(CatBehaviorState, NewBehaviourIsPausedAndIgnoresBadSpans) {
    CatBehavior b(5);
    b.resize(1200, 800);
    b.update(0.1);
    EXPECT_EQ(b.state().clock, 0);
    EXPECT_TRUE(b.paused());
    EXPECT_EQ(b.state().restingAfter, std::optional(PetAction::idle));
    b.setPaused(false);
    for (double span : {0.0, -1.0, std::nan(""), HUGE_VAL}) b.update(span);
    EXPECT_EQ(b.state().clock, 0);
    b.update(0.1);
    EXPECT_DOUBLE_EQ(b.state().clock, 0.05); // capped
}

// An action that begins in mid-frame must still show age 0 when the frame ends, while the clock
// gains the whole 1/30 s.
TEST(CatBehaviorState, NewActionStartsAtTheBeginningOfAFrame) {
    auto b = makeBehavior({{"autoPlay", false}});
    ASSERT_TRUE(b->queueAction(PetAction::groom, false, std::nullopt));
    b->update(1.0 / 30.0);
    // The settle ends in the second of the next frame's four sub-steps.
    CatBehaviorProbe::state(*b).phaseAge = 0.9 - 1.5 / 120.0;
    // phaseAge is half a sub-step below 0.9 after the first sub-step and half a sub-step above it
    // after the second. Groom begins there, with two sub-steps of the frame left that must not age
    // it.
    const double clockBefore = b->state().clock;
    const auto enter = b->state().enterNumber;
    b->update(1.0 / 30.0);
    ASSERT_EQ(b->state().enterNumber, enter + 1);
    EXPECT_EQ(b->state().action, PetAction::groom);
    EXPECT_EQ(b->state().age, 0);
    EXPECT_EQ(b->state().phaseAge, 0);
    EXPECT_NEAR(b->state().clock, clockBefore + 1.0 / 30.0, 1e-12);
}

TEST(CatBehaviorState, QueueingRulesAndSettleCounting) {
    auto cat = makeBehavior();
    const auto change = cat->state().changeNumber;
    // A refused request must leave no mark: change number, pending action and phase stay as they
    // were.
    EXPECT_FALSE(cat->queueAction(PetAction::fetch, false, std::nullopt));
    EXPECT_EQ(cat->state().changeNumber, change);
    EXPECT_FALSE(cat->state().pending.has_value());
    EXPECT_EQ(cat->state().phase, CatPhase::enter);

    EXPECT_TRUE(cat->queueAction(PetAction::groom, false, std::nullopt));
    // The second request comes while the first still settles. It replaces the pending action and
    // does not count as another change.
    EXPECT_TRUE(cat->queueAction(PetAction::knead, false, std::nullopt));
    EXPECT_EQ(cat->state().changeNumber, change + 1);
    EXPECT_EQ(cat->state().pending, std::optional(PetAction::knead));
    EXPECT_EQ(cat->state().phase, CatPhase::settle);
    EXPECT_FALSE(cat->state().restingAfter.has_value());
}

TEST(CatBehaviorState, DurationsOfFixedAndStretchedActions) {
    auto b = makeBehavior({{"autoPlay", false}, {"species", std::string("dog")}});
    for (const auto& [action, length] : {std::pair{PetAction::meal, 16.0},
                                         {PetAction::toilet, 11.0},
                                         {PetAction::fetch, 24.0},
                                         {PetAction::cursor, 14.0}}) {
        start(*b, action);
        EXPECT_EQ(b->state().duration, length) << rawValue(action);
    }
    // Shake in between makes each of the ten idles begin afresh with its own length. The bounds
    // are 9 s less and plus 15 percent: 9 * 0.85 = 7.65 and 9 * 1.15 = 10.35.
    for (int i = 0; i < 20; ++i) {
        start(*b, i % 2 ? PetAction::idle : PetAction::shake);
        if (b->state().action == PetAction::idle) {
            EXPECT_GE(b->state().duration, 7.65);
            EXPECT_LE(b->state().duration, 10.35);
        }
    }
}

TEST(CatBehaviorState, MeltdownHoldsTheBabyStillAndClearsIntoIdle) {
    auto b = makeBehavior({{"species", std::string("human")}});
    // The meltdown takes hold inside configure, with no settle and at full weight, in the middle
    // of the 1200 x 800 stage.
    b->configure({{"babyMeltdown", true}});
    EXPECT_EQ(b->state().action, PetAction::babyMeltdown);
    EXPECT_EQ(b->state().phase, CatPhase::active);
    EXPECT_EQ(b->state().weight, 1);
    EXPECT_EQ(b->state().position.x, 600);
    EXPECT_EQ(b->state().position.y, 400);
    EXPECT_FALSE(b->queueAction(PetAction::idle, false, std::nullopt));
    const double clock = b->state().clock;
    const double age = b->state().age;
    // 0.02 s lies under the 0.05 s cap, so clock and age gain all of it, while phaseAge stays at
    // 0.
    b->update(0.02);
    EXPECT_DOUBLE_EQ(b->state().clock, clock + 0.02);
    EXPECT_DOUBLE_EQ(b->state().age, age + 0.02);
    EXPECT_EQ(b->state().position.x, 600);
    EXPECT_EQ(b->state().phaseAge, 0);

    b->configure({{"babyMeltdown", false}});
    EXPECT_EQ(b->state().phase, CatPhase::settle);
    EXPECT_EQ(b->state().pending, std::optional(PetAction::idle));
}

TEST(CatBehaviorState, StatusRoundsHalvesAwayFromZeroAndReportsDeparture) {
    auto b = makeBehavior();
    // Written directly, with no update before status() reads it. Rounding halves to even would
    // give 2 and -2 instead.
    CatBehaviorProbe::state(*b).position.x = 2.5;
    CatBehaviorProbe::state(*b).position.y = -2.5;
    PetModelValues status = b->status();
    EXPECT_EQ(status.size(), 17u);
    EXPECT_EQ(*petModelValue<std::int64_t>(status, "x"), 3);
    EXPECT_EQ(*petModelValue<std::int64_t>(status, "y"), -3);
    EXPECT_EQ(*petModelValue<std::string>(status, "type"), "status");
    EXPECT_EQ(*petModelValue<bool>(status, "ready"), true);

    auto leaving = makeBehavior({{"autoPlay", false}});
    start(*leaving, PetAction::leave);
    ASSERT_TRUE(runUntil(
        *leaving, [&] { return leaving->state().departed; }, 400));
    status = leaving->status();
    EXPECT_TRUE(*petModelValue<bool>(status, "departed"));
    EXPECT_TRUE(*petModelValue<bool>(status, "paused"));
    const CatSettings before = leaving->settings();
    const double x = leaving->state().position.x;
    // After departure configure still merges the settings, but the action and the position stay as
    // they were.
    leaving->configure({{"cursorPlay", true}, {"size", 1.5}});
    leaving->update(0.05);
    EXPECT_EQ(leaving->state().position.x, x);
    EXPECT_EQ(leaving->state().action, PetAction::leave);
    EXPECT_FALSE(leaving->queueAction(PetAction::idle, false, std::nullopt));
    EXPECT_NE(leaving->settings(), before); // merged, but nothing reacts any more
}

TEST(CatBehaviorState, ResetWhilePausedGivesAFreshIdle) {
    auto b = makeBehavior({{"species", std::string("dog")}, {"autoPlay", false}});
    start(*b, PetAction::fetch);
    b->setPaused(true);
    const auto enter = b->state().enterNumber;
    // The reset goes straight to idle, with no settle and no update needed. Its duration is
    // exactly 9, not stretched, and restingAfter is empty, so this idle is not a rest between
    // activities.
    b->resetForAppearanceChangeWhilePaused();
    EXPECT_EQ(b->state().action, PetAction::idle);
    EXPECT_EQ(b->state().fetchPhase, FetchPhase::done);
    EXPECT_EQ(b->state().enterNumber, enter + 1);
    EXPECT_EQ(b->state().duration, 9);
    EXPECT_FALSE(b->state().restingAfter.has_value());
}

TEST(CatBehaviorState, ConfigureReactsToCursorPlayAndSpecies) {
    auto b = makeBehavior();
    b->configure({{"cursorPlay", true}});
    EXPECT_EQ(b->state().pending, std::optional(PetAction::cursor));
    EXPECT_TRUE(b->wantsPointerSample());
    ASSERT_TRUE(runUntil(*b, [&] { return b->state().action == PetAction::cursor; }));
    b->configure({{"cursorPlay", false}});
    EXPECT_EQ(b->state().pending, std::optional(PetAction::idle));
    EXPECT_EQ(b->state().restingAfter, std::optional(PetAction::cursor));

    auto cat = makeBehavior({{"autoPlay", false}});
    start(*cat, PetAction::yarn);
    cat->configure({{"species", std::string("dog")}});
    EXPECT_EQ(cat->state().pending, std::optional(PetAction::idle));
}

TEST(CatBehaviorState, ChangedRestTimeTakesEffectAtOnce) {
    auto b = makeBehavior({{"activityRestSeconds", 30.0}});
    b->update(1.0 / 30.0);
    EXPECT_EQ(b->state().duration, 30);
    // No update runs between these calls, so configure itself adjusts the rest under way. A rest
    // time of 0 ends it there and marks the pending activity as automatic.
    b->configure({{"activityRestSeconds", 5.0}});
    EXPECT_EQ(b->state().duration, 5);
    b->configure({{"activityRestSeconds", 0.0}});
    EXPECT_EQ(b->state().phase, CatPhase::settle); // the next activity is queued straight away
    EXPECT_TRUE(CatBehaviorProbe::choice(*b).pendingAutomatic);
}

TEST(AutomaticChoice, RestsFollowTheAllowedList) {
    struct Case {
        std::optional<std::vector<std::string>> allowed;
        std::set<PetAction> rests;
    };
    // A list with neither idle nor stroll rests in idle, one that names stroll rests in stroll,
    // and without a list both occur.
    const Case cases[] = {
        {std::vector<std::string>{"groom", "knead"}, {PetAction::idle}},
        {std::vector<std::string>{"groom", "stroll"}, {PetAction::stroll}},
        {std::nullopt, {PetAction::idle, PetAction::stroll}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << (&c - cases));
        std::set<PetAction> seen;
        // Each behaviour gives one pick, so the set is gathered over 24 seeds; with a single seed
        // the last row could not show both rests.
        for (std::uint64_t seed = 1; seed <= 24; ++seed) {
            auto b = makeBehavior({{"autoPlay", false}}, seed);
            if (c.allowed) b->configure({{"automaticActivities", *c.allowed}});
            start(*b, PetAction::groom);
            // Off until groom has begun, so that nothing automatic gets in its way, then set
            // directly without going through configure.
            CatBehaviorProbe::settings(*b).autoPlay = true;
            CatBehaviorProbe::queueFollowingActivity(*b);
            ASSERT_TRUE(b->state().pending.has_value());
            seen.insert(*b->state().pending);
            EXPECT_EQ(b->state().restingAfter, std::optional(PetAction::groom));
        }
        EXPECT_EQ(seen, c.rests);
    }
}

TEST(AutomaticChoice, NapWakeStrollChainDrawsNothing) {
    auto b = makeBehavior();
    CatBehaviorProbe::state(*b).restingAfter.reset();
    CatBehaviorProbe::state(*b).action = PetAction::nap;
    // An unchanged generator state shows that the chain takes no draws. A draw added there would
    // shift the random choices after it.
    const auto state = CatBehaviorProbe::random(*b).state;
    EXPECT_EQ(CatBehaviorProbe::automaticAction(*b), PetAction::wake);
    CatBehaviorProbe::state(*b).action = PetAction::wake;
    EXPECT_EQ(CatBehaviorProbe::automaticAction(*b), PetAction::stroll);
    EXPECT_EQ(CatBehaviorProbe::random(*b).state, state);
    EXPECT_EQ(CatBehaviorProbe::choice(*b).previousAuto, PetAction::stroll);
}

TEST(AutomaticChoice, CandidateListsFollowEnergyAndMood) {
    struct Case {
        const char* species;
        double energy;
        bool unwell;
        std::set<PetAction> expected;
    };
    using A = PetAction;
    // The first two rows differ only in pounce and nap, so 0.65 already falls on the side of nap.
    // The unwell dog gets nap even at full energy.
    const Case cases[] = {
        {"cat", 0.7, false, {A::stroll, A::curious, A::yarn, A::butterfly, A::groom, A::knead, A::box, A::pounce}},
        {"cat", 0.65, false, {A::stroll, A::curious, A::yarn, A::butterfly, A::groom, A::knead, A::box, A::nap}},
        {"cat", 0.3, false, {A::stroll, A::curious, A::groom, A::knead, A::nap, A::box}},
        {"dog", 1.0, true, {A::stroll, A::curious, A::groom, A::chew, A::nap}},
        {"human", 0.2, false, {A::babySoother, A::nap, A::idle}},
    };
    for (const auto& c : cases) {
        auto b = makeBehavior({{"species", std::string(c.species)},
                               {"energy", c.energy},
                               {"careMode", c.unwell},
                               {"careMood", std::string(c.unwell ? "unwell" : "happy")}});
        CatBehaviorProbe::state(*b).restingAfter.reset();
        // belly is in none of the expected lists, so no candidate can be missing for having just
        // run.
        CatBehaviorProbe::state(*b).action = PetAction::belly;
        EXPECT_EQ(picks(*b), c.expected) << c.species << " " << c.energy;
    }
}

TEST(AutomaticChoice, AllowedListEdges) {
    auto b = makeBehavior({{"automaticActivities", PetModelValue::List{}}});
    CatBehaviorProbe::state(*b).restingAfter.reset();
    CatBehaviorProbe::state(*b).action = PetAction::groom;
    EXPECT_EQ(CatBehaviorProbe::automaticAction(*b), PetAction::idle);

    b->configure({{"automaticActivities", PetModelValue::List{"groom"}}});
    CatBehaviorProbe::state(*b).action = PetAction::groom;
    EXPECT_EQ(picks(*b, 20), std::set<PetAction>{PetAction::groom}); // picked even though it just ran

    // Neither entry is open to this behaviour, so nothing is left to choose from and the result is
    // idle, as with the empty list.
    b->configure({{"automaticActivities", PetModelValue::List{"fetch", "chew"}}});
    EXPECT_EQ(picks(*b, 20), std::set<PetAction>{PetAction::idle});
}

TEST(AutomaticChoice, IdleWithEmptyListWaits) {
    auto b = makeBehavior({{"automaticActivities", PetModelValue::List{}}, {"activityRestSeconds", 2.0}});
    // The condition never holds, so this runs all 30 s, far past the 2 s rest; the false result is
    // expected and ignored.
    runUntil(
        *b, [] { return false; }, 30);
    EXPECT_EQ(b->state().action, PetAction::idle);
    EXPECT_FALSE(b->state().pending.has_value());
    EXPECT_NE(b->state().phase, CatPhase::settle);
}

TEST(CatBehaviorState, SubStepsAreAtMostOneHundredTwentiethOfASecond) {
    // One long frame equals its sub-steps taken one by one: 0.1 s is capped to six of 1/120 s,
    // 1/30 s is four.
    struct Case {
        double frame;
        int subSteps;
    };
    for (const auto& c : {Case{0.1, 6}, Case{1.0 / 30.0, 4}}) {
        // Equal seeds give both the same stroll, and with autoPlay off no automatic activity joins
        // in.
        auto whole = makeBehavior({{"autoPlay", false}}, 5);
        auto split = makeBehavior({{"autoPlay", false}}, 5);
        for (auto* b : {whole.get(), split.get()}) start(*b, PetAction::stroll);
        ASSERT_EQ(whole->state().position.x, split->state().position.x);
        for (int frame = 0; frame < 20; ++frame) {
            whole->update(c.frame);
            for (int i = 0; i < c.subSteps; ++i) split->update(1.0 / 120.0);
        }
        // The figures are near rather than equal because dividing a frame into sub-steps can round
        // differently from 1.0 / 120.0.
        EXPECT_NEAR(whole->state().clock, split->state().clock, 1e-9);
        EXPECT_NEAR(whole->state().position.x, split->state().position.x, 1e-9);
        EXPECT_NEAR(whole->state().position.y, split->state().position.y, 1e-9);
        EXPECT_NEAR(whole->state().yaw, split->state().yaw, 1e-12);
    }
}

TEST(CatBehaviorState, CuriousWalksBelowAndLeftOfAnIcon) {
    auto b = makeBehavior(
        {{"autoPlay", false}, {"iconTargets", PetModelValue::DictionaryList{{{"x", 700.0}, {"y", 300.0}}}}});
    // The pet is sent 65 to the left of the icon and 100 further in y, 700 - 65 = 635 and 300 +
    // 100 = 400, but looks at the icon itself.
    start(*b, PetAction::curious);
    EXPECT_DOUBLE_EQ(b->state().target.x, 700 - 65);
    EXPECT_DOUBLE_EQ(b->state().target.y, 400);
    EXPECT_EQ(b->state().gaze.x, 700);
    EXPECT_EQ(b->state().gaze.y, 300);
}

} // namespace tumbletoe
