#pragma once

// Helpers shared by the behaviour tests: a way into the behaviour's private state, a running
// behaviour on a stage, and stepping it frame by frame until something happens.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "app/behaviour/CatBehavior.h"

namespace tumbletoe {

// Failures name the cases by their texts.
inline void PrintTo(PetAction value, std::ostream* os) { *os << rawValue(value); }
inline void PrintTo(CatPhase value, std::ostream* os) { *os << rawValue(value); }
inline void PrintTo(FetchPhase value, std::ostream* os) { *os << rawValue(value); }
inline void PrintTo(CompanionSpecies value, std::ostream* os) { *os << rawValue(value); }
inline void PrintTo(DogBreed value, std::ostream* os) { *os << rawValue(value); }

// The tests' way into the behaviour's private state and steps.
class CatBehaviorProbe {
public:
    static CatBehavior::State& state(CatBehavior& b) { return b.state_; }
    static CatSettings& settings(CatBehavior& b) { return b.settings_; }
    static CatRandom& random(CatBehavior& b) { return b.random_; }
    static bool initializedBounds(const CatBehavior& b) { return b.initializedBounds_; }

    static cat_behavior_detail::Travel& travel(CatBehavior& b) { return b.travel_; }
    static const cat_behavior_detail::Travel& travel(const CatBehavior& b) { return b.travel_; }
    static cat_behavior_detail::Choice& choice(CatBehavior& b) { return b.choice_; }
    static const cat_behavior_detail::Choice& choice(const CatBehavior& b) { return b.choice_; }
    static const cat_behavior_detail::Settle& settle(const CatBehavior& b) { return b.settle_; }
    static cat_behavior_detail::Pointer& pointer(CatBehavior& b) { return b.pointer_; }
    static const cat_behavior_detail::Pointer& pointer(const CatBehavior& b) { return b.pointer_; }
    static cat_behavior_detail::FetchAim& fetchAim(CatBehavior& b) { return b.fetchAim_; }
    static const cat_behavior_detail::FetchAim& fetchAim(const CatBehavior& b) { return b.fetchAim_; }

    static PetAction automaticAction(CatBehavior& b) { return b.automaticAction(); }
    static void queueFollowingActivity(CatBehavior& b) { b.queueFollowingActivity(); }
    static void chooseTarget(CatBehavior& b, double radius) { b.chooseTarget(radius); }
    static glm::dvec2 travelGuide(const CatBehavior& b) { return b.travelGuide(); }
    static bool retargetFetchContact(CatBehavior& b) { return b.retargetFetchContact(); }
    static double fetchReach(const CatBehavior& b) { return b.fetchReach(); }
};

namespace behaviour_test {

// A running behaviour on a `width` x `height` stage.
inline std::unique_ptr<CatBehavior> makeBehavior(const PetModelValues& values = {}, std::uint64_t seed = 99,
                                                 double width = 1200, double height = 800) {
    auto b = std::make_unique<CatBehavior>(seed);
    b->resize(width, height);
    b->configure(values);
    b->setPaused(false);
    return b;
}

// Runs frames of 1/30 s until `done` holds or the time runs out; true when it held.
template <typename Done> bool runUntil(CatBehavior& b, Done done, double seconds = 120) {
    for (int i = 0; i < static_cast<int>(seconds * 30); ++i) {
        if (done()) return true;
        b.update(1.0 / 30.0);
    }
    return done();
}

// Queues `action` and runs until it has begun.
inline void start(CatBehavior& b, PetAction action) {
    ASSERT_TRUE(b.queueAction(action, false, std::nullopt)) << rawValue(action);
    ASSERT_TRUE(runUntil(b, [&] { return b.state().action == action && b.state().phase != CatPhase::settle; }))
        << rawValue(action);
}

} // namespace behaviour_test

} // namespace tumbletoe
