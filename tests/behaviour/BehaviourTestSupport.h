#pragma once

// Helpers shared by the behaviour tests: a running behaviour on a stage, and stepping it frame by
// frame until something happens.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "app/behaviour/CatBehavior.h"

// Failures name the cases by their texts.
inline void PrintTo(PetAction value, std::ostream* os) { *os << rawValue(value); }
inline void PrintTo(CatPhase value, std::ostream* os) { *os << rawValue(value); }
inline void PrintTo(FetchPhase value, std::ostream* os) { *os << rawValue(value); }
inline void PrintTo(PetSpecies value, std::ostream* os) { *os << rawValue(value); }
inline void PrintTo(DogBreed value, std::ostream* os) { *os << rawValue(value); }

namespace behaviour_test {

// A running behaviour on a `width` x `height` stage.
inline std::unique_ptr<CatBehavior> makeBehavior(const PetModelValues& values = {}, std::uint64_t seed = 99,
                                                 double width = 1200, double height = 800) {
    auto b = std::make_unique<CatBehavior>(seed);
    b->resize(width, height);
    b->configure(values);
    b->paused = false;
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
    ASSERT_TRUE(runUntil(b, [&] { return b.action == action && b.phase != CatPhase::settle; })) << rawValue(action);
}

} // namespace behaviour_test
