// Long headless runs of the behaviour: every species, several sizes and seeds, with and without
// cursor play, a moving pointer and the odd user request, checked for determinism, variety, games
// that always finish and state that stays finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/behaviour/CatBehavior.h"
#include "tests/behaviour/BehaviourTestSupport.h"

namespace tumbletoe {

namespace {

// Runs a CatBehavior through whole simulated sessions and boils each one down to a Summary that
// the tests judge. simulate() builds the behaviour from a SimulationRun, then for each 1/30 s
// frame feeds it resizes, pointer samples and requests, updates it and compares its state with
// copies kept from the frame before. Faults met on the way are collected as texts in failures
// instead of being asserted there, and only the long test reports them. All input comes from the
// frame index and the run's own values, which lets the second test compare traces.
struct SimulationRun {
    std::string species;
    double size;
    std::uint64_t seed;
    bool cursorPlay;
    glm::dvec2 stage{1440, 900};
};

struct Summary {
    std::vector<std::uint64_t> trace; // one fingerprint per simulated second
    std::map<PetAction, int> begun;   // action -> times begun
    int rests = 0;
    int fetchesFinished = 0;
    int chasesCompleted = 0;
    // Both longest times are in seconds of the behaviour's clock, include the settle at the end,
    // and cover an action still open when the run stops.
    double longestFetch = 0;
    double longestChase = 0;
    double travelled = 0;
    std::vector<std::string> failures;
};

// Rounds to thousandths before folding, so 1.2341 and 1.2344 both count as 1234 and tiny
// differences vanish. The shifts of the running hash make the order of the values matter. The
// value must be finite, as llround has no defined result for NaN or infinity.
std::uint64_t mix(std::uint64_t hash, double value) {
    const auto bits = static_cast<std::uint64_t>(std::llround(value * 1000.0));
    hash ^= bits + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2);
    return hash;
}

// A NaN slips through ordinary range checks, since comparing it with < or > is false, so the
// figures are tested one by one. The scene's figures join in only while a chase scene exists.
bool allFinite(const CatBehavior& b) {
    const CatBehavior::State& s = b.state();
    const auto& travel = CatBehaviorProbe::travel(b);
    const auto& fetchAim = CatBehaviorProbe::fetchAim(b);
    const double values[] = {s.position.x,
                             s.position.y,
                             s.velocity.x,
                             s.velocity.y,
                             s.yaw,
                             s.speed,
                             s.gait,
                             s.age,
                             s.phaseAge,
                             s.weight,
                             s.duration,
                             s.clock,
                             s.target.x,
                             s.target.y,
                             s.gaze.x,
                             s.gaze.y,
                             s.turnRate,
                             s.fetchAge,
                             s.fetchBall.x,
                             s.fetchBall.y,
                             s.fetchHome.x,
                             s.fetchHome.y,
                             travel.pathStart.x,
                             travel.pathStart.y,
                             travel.pathControl.x,
                             travel.pathControl.y,
                             travel.pathBend,
                             fetchAim.heading,
                             fetchAim.destination.x,
                             fetchAim.destination.y,
                             b.chasePoseAge()};
    for (double v : values) {
        if (!std::isfinite(v)) return false;
    }
    if (b.chaseScene()) {
        const auto& scene = *b.chaseScene();
        const double sceneValues[] = {scene.visitor.point.x,    scene.visitor.point.y,    scene.visitor.yaw,
                                      scene.visitor.velocity.x, scene.visitor.velocity.y, scene.dogTarget.x,
                                      scene.dogTarget.y,        scene.stageAge,           scene.escapeProgress(),
                                      scene.presentedCycle};
        for (double v : sceneValues) {
            if (!std::isfinite(v)) return false;
        }
    }
    return true;
}

PetModelValues settingsFor(const SimulationRun& run) {
    PetModelValues values{
        {"species", run.species},     {"size", run.size}, {"cursorPlay", run.cursorPlay},
        {"activityRestSeconds", 6.0}, {"energy", 0.7},
    };
    // Dogs alone get a breed, chosen by the seed's parity: 7 is odd and gives dachshund,
    // 0xC0FFEE1234 is even and gives husky.
    if (companionSpeciesFromRawValue(run.species) == CompanionSpecies::dog)
        values["breed"] = std::string(run.seed % 2 ? "dachshund" : "husky");
    return values;
}

Summary simulate(const SimulationRun& run, double minutes) {
    Summary summary;
    CatBehavior behavior(run.seed);
    behavior.resize(run.stage.x, run.stage.y);
    behavior.configure(settingsFor(run));
    behavior.setPaused(false);
    const CatBehavior::State& pet = behavior.state();

    const double frame = 1.0 / 30.0;
    // 30 minutes give 30 * 60 * 30 = 54000 frames, 5 minutes give 9000.
    const auto frames = static_cast<int>(minutes * 60 / frame);
    // A generator apart from the behaviour's own, so picking requests takes no draws away from the
    // behaviour.
    CatRandom requests{run.seed ^ 0x5DEECE66DULL};
    std::int64_t lastEnter = pet.enterNumber;
    PetAction current = pet.action;
    double begunAt = 0;
    bool wasResting = false;
    FetchPhase lastFetchPhase = pet.fetchPhase;
    bool lastSceneEscaping = false;
    const auto manual = PetCatalog::actions(companionSpeciesFromRawValue(run.species).value());

    for (int index = 0; index < frames; ++index) {
        const double t = index * frame;
        // The display arrangement changes for a while in the middle of the run.
        if (index == frames * 2 / 5) behavior.resize(0.75 * run.stage.x, run.stage.y);
        // Of 54000 frames the narrow stage lasts from index 21600 to 32399, that is from 720 s to
        // 1080 s; a 1440 wide stage is 1080 wide meanwhile.
        if (index == frames * 3 / 5) behavior.resize(run.stage.x, run.stage.y);
        // Read after the resizes, so the bounds check below holds the pet to the stage of this
        // very frame: one that stood at x = 1300 must be at 1080 or less once the stage has
        // shrunk.
        const double width = behavior.width();
        const double height = behavior.height();
        // A pointer wandering over the stage on a slow figure of eight.
        if (behavior.wantsPointerSample()) {
            const glm::dvec2 pointer(width * (0.5 + 0.4 * std::sin(t * 0.31)),
                                     height * (0.5 + 0.35 * std::sin(t * 0.53)));
            // Indexes 90 to 96 of each 97 frames report no pointer, about a quarter of a second
            // without one.
            behavior.updatePointer(index % 97 < 90 ? std::optional<glm::dvec2>(pointer) : std::nullopt);
        }
        // Now and then the user asks for something (never "leave": the pet would be gone).
        if (index % 2400 == 1200) {
            // The draw is spent even if it lands on leave or the request is refused, so later
            // picks do not depend on what became of this one. The index stays inside the list as
            // long as next() is below 1.
            const PetAction wanted = manual[static_cast<std::size_t>(requests.next() * manual.size())];
            if (wanted != PetAction::leave) {
                if (behavior.queueAction(wanted, false, std::nullopt)) behavior.setPaused(pet.departed);
            }
        }
        const double beforeX = pet.position.x;
        const double beforeY = pet.position.y;
        behavior.update(frame);
        summary.travelled += std::hypot(pet.position.x - beforeX, pet.position.y - beforeY);

        // Comes before the bounds check, which a NaN position would pass, and before the trace,
        // whose rounding needs finite values.
        if (!allFinite(behavior)) {
            summary.failures.push_back("non-finite state at " + std::to_string(t) + " s in " +
                                       std::string(rawValue(pet.action)));
            break;
        }
        if (pet.position.x < 0 || pet.position.x > width || pet.position.y < 0 || pet.position.y > height) {
            summary.failures.push_back("left the stage at " + std::to_string(t) + " s");
            break;
        }
        // restingAfter is already set while the finished activity settles towards its rest.
        // Without the settle test a stroll done as an activity would count as a rest before the
        // real one starts.
        const bool resting = pet.restingAfter.has_value() && pet.phase != CatPhase::settle &&
                             (pet.action == PetAction::idle || pet.action == PetAction::stroll);
        if (resting && !wasResting) summary.rests += 1;
        wasResting = resting;

        // enterNumber tells a new beginning without relying on the action being a different one.
        // pet already describes the new action here, so the one that ended is judged from the
        // copies kept in current, begunAt and the last values.
        if (pet.enterNumber != lastEnter) {
            const double lasted = pet.clock - begunAt;
            if (current == PetAction::fetch) {
                summary.longestFetch = std::max(summary.longestFetch, lasted);
                // A fetch cut short by a request still counts for the longest time but not as
                // finished.
                if (lastFetchPhase == FetchPhase::done) summary.fetchesFinished += 1;
            }
            if (current == PetAction::squirrel || current == PetAction::catChase) {
                summary.longestChase = std::max(summary.longestChase, lasted);
                // The scene may complete in the same frame as the next action begins: the last
                // frame seen must at least show the visitor escaping.
                if (lastSceneEscaping) {
                    summary.chasesCompleted += 1;
                } else {
                    summary.failures.push_back(std::string(rawValue(current)) +
                                               " ended before its visitor had left at " + std::to_string(pet.clock) +
                                               " now " + std::string(rawValue(pet.action)) + " lasted " +
                                               std::to_string(lasted));
                }
            }
            lastEnter = pet.enterNumber;
            current = pet.action;
            begunAt = pet.clock;
            summary.begun[current] += 1;
        }
        // Taken after the block above, which needs the values of the previous frame; moved before
        // it, they would describe the action that has just begun.
        lastFetchPhase = pet.fetchPhase;
        lastSceneEscaping = behavior.chaseScene() && (behavior.chaseScene()->stage == ChaseScene::Stage::escape ||
                                                      behavior.chaseScene()->stage == ChaseScene::Stage::finished);
        if (index % 30 == 0) {
            // std::hash promises equal results only within one execution, which is enough because
            // these traces are compared inside one test and never stored.
            std::uint64_t hash = std::hash<std::string_view>{}(rawValue(pet.action));
            for (double v : {pet.position.x, pet.position.y, pet.yaw, pet.weight, pet.age}) hash = mix(hash, v);
            summary.trace.push_back(hash);
        }
    }
    // The action still running at the end has no successor to close it. Counting its time so far
    // keeps a game that never ends from showing a longest time of zero.
    const double open = pet.clock - begunAt;
    if (current == PetAction::fetch) summary.longestFetch = std::max(summary.longestFetch, open);
    if (current == PetAction::squirrel || current == PetAction::catChase) {
        summary.longestChase = std::max(summary.longestChase, open);
    }
    return summary;
}

std::string describe(const SimulationRun& run) {
    return run.species + " size " + std::to_string(run.size) + " seed " + std::to_string(run.seed) + " stage " +
           std::to_string(run.stage.x) + "x" + std::to_string(run.stage.y) +
           (run.cursorPlay ? " cursor play" : " automatic");
}

} // namespace

TEST(BehaviourSimulation, ThirtyMinutesForEverySpeciesSizeAndMode) {
    for (const std::string species : {"cat", "dog", "human"}) {
        for (const double size : {0.6, 1.0, 1.8}) {
            // Each seed on its own stage: a common display, a low wide one and a small one.
            const std::pair<std::uint64_t, glm::dvec2> seeds[] = {
                {7, {1440, 900}}, {0xC0FFEE1234ULL, {1280, 500}}, {0xFFFFFFFFFFFFFFFFULL, {1024, 768}}};
            for (const auto& [seed, stage] : seeds) {
                for (const bool cursorPlay : {false, true}) {
                    const SimulationRun run{species, size, seed, cursorPlay, stage};
                    SCOPED_TRACE(describe(run));
                    Summary summary = simulate(run, 30);
                    for (const auto& failure : summary.failures) ADD_FAILURE() << failure;
                    EXPECT_GT(summary.travelled, 500.0);
                    if (cursorPlay) {
                        EXPECT_GT(summary.begun[PetAction::cursor], 0);
                        continue;
                    }
                    // Rests alternate with activities of some variety.
                    EXPECT_GE(summary.rests, 20);
                    // Idle and stroll serve as the rests, so they say nothing about variety.
                    std::set<PetAction> kinds;
                    for (const auto& [name, count] : summary.begun) {
                        if (name != PetAction::idle && name != PetAction::stroll) kinds.insert(name);
                    }
                    EXPECT_GE(kinds.size(), 5u);
                    // Games end: a fetch within its fixed length plus the settle; a chase once
                    // its visitor has left, within a few laps of a small pet across this stage.
                    EXPECT_LE(summary.longestFetch, 24 + 4);
                    EXPECT_LE(summary.longestChase, 240.0);
                    if (companionSpeciesFromRawValue(species) == CompanionSpecies::dog) {
                        EXPECT_GT(summary.fetchesFinished, 0);
                        EXPECT_GT(summary.chasesCompleted, 0);
                    }
                }
            }
        }
    }
}

TEST(BehaviourSimulation, SameSeedSameTrace) {
    for (const std::string species : {"cat", "dog", "human"}) {
        const SimulationRun run{species, 1.0, 42, false};
        const Summary first = simulate(run, 5);
        const Summary second = simulate(run, 5);
        EXPECT_EQ(first.trace, second.trace) << species;
        // Guards against a trace that ignores the seed. For the dog the seeds also differ in
        // breed: 42 is a husky, 43 a dachshund.
        const Summary other = simulate({species, 1.0, 43, false}, 5);
        EXPECT_NE(first.trace, other.trace) << species;
    }
}

} // namespace tumbletoe
