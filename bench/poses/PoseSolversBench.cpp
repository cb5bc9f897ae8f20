// Per-frame costs of the contact, baby pose and gait solvers the rigs call every frame.
#include "app/baby/BabyPose.h"
#include "app/contact/PetContact.h"
#include "app/stage/QuadrupedGait.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace tumbletoe {

namespace {

// Shared by moveSphere and reachablePad, so both are timed against the same five volumes. The
// static is built on the first call and later calls return the same vector, which keeps its
// allocation out of the per-iteration cost.
const std::vector<PetContact::Volume>& body() {
    static const std::vector<PetContact::Volume> volumes{
        PetContact::Volume::ellipsoid({0, 0.6, 0}, {0.5, 0.35, 0.9}),
        PetContact::Volume::ellipsoid({0, 1.0, 0.9}, {0.3, 0.28, 0.3}),
        PetContact::Volume::capsule({-0.3, 0.3, 0.7}, {-0.3, 0.05, 0.8}, 0.08),
        PetContact::Volume::capsule({0.3, 0.3, 0.7}, {0.3, 0.05, 0.8}, 0.08),
        PetContact::Volume::capsule({0, 0.7, -0.8}, {0, 1.1, -1.3}, 0.05),
    };
    return volumes;
}

void moveSphere(benchmark::State& state) {
    double x = 0;
    for (auto _ : state) {
        // Sweeps the start point so that the solver isn't timed on one fixed input: x climbs by
        // 0.01 to just past 1, then restarts at -1.
        x = x > 1 ? -1 : x + 0.01;
        benchmark::DoNotOptimize(PetContact::moveSphere({x, 1.6, 2}, {0, 0.6, 0}, 0.12, body()));
    }
}
BENCHMARK(moveSphere);

void reachablePad(benchmark::State& state) {
    const auto pad = PetContact::Volume::ellipsoid({0.3, 0.05, 0.9}, {0.07, 0.04, 0.09});
    double z = 0;
    for (auto _ : state) {
        // The first argument's z slides from 0.9 back to about -0.1 before z returns to 0.
        z = z > 1 ? 0 : z + 0.01;
        benchmark::DoNotOptimize(
            PetContact::reachablePad({0.3, 0.05, 0.9 - z}, {0.3, 0.05, 0.9}, {0.3, 0.5, 0.7}, 0.5, pad, body()));
    }
}
BENCHMARK(reachablePad);

void babyFrame(benchmark::State& state) {
    float clock = 0;
    for (auto _ : state) {
        // One frame at 30 fps; after 30 iterations clock is about 1 and the fifth argument about
        // 0.8.
        clock += 1.0f / 30;
        benchmark::DoNotOptimize(BabyPose::frame(PetAction::stroll, clock, clock, 1, clock * 0.8f, 6, 12));
    }
}
BENCHMARK(babyFrame);

void gaitUpdate(benchmark::State& state) {
    // Built once outside the loop, so each update continues from the state the last one left.
    QuadrupedGait gait(QuadrupedGaitProfile::cat());
    float z = 0;
    for (auto _ : state) {
        // 0.03 per 1/30 s step moves the position 0.9 units a second.
        z += 0.03f;
        gait.update({0, z}, 0.3f, 0.1f, 1, 1, 1.0f / 30);
        benchmark::DoNotOptimize(gait.feet);
    }
}
BENCHMARK(gaitUpdate);

} // namespace

} // namespace tumbletoe
