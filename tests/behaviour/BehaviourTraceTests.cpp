// A recorded trace of the behaviour: every species, three seeds, thirty simulated minutes, with a
// wandering pointer, the odd user request and a display change. Every frame folds the whole state
// the behaviour publishes (its readable fields, the chase scene and the status dictionary) into a
// hash, bit for bit. The recorded hashes are the behaviour as it stands: a change to the code that
// is meant to keep every figure the same must leave them as they are.
//
// TUMBLETOE_PRINT_TRACE=1 prints the hashes of the current code in the form of the table below.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "app/behaviour/CatBehavior.h"
#include "tests/behaviour/BehaviourTestSupport.h"
#include "tests/support/TraceHash.h"

namespace tumbletoe {

namespace {

// The traces' hash, with the behaviour's own values.
class TraceHash : public test_support::TraceHash {
public:
    using test_support::TraceHash::add;
    // An action folds as its text.
    void add(PetAction action) { add(rawValue(action)); }
    void add(glm::dvec2 p) {
        add(p.x);
        add(p.y);
    }
    void add(glm::vec2 p) {
        add(p.x);
        add(p.y);
    }
    // The flag goes in first, so an empty value still counts: empty then 3 folds false, true, 3,
    // while 3 then empty folds true, 3, false.
    template <typename T> void add(const std::optional<T>& v) {
        add(v.has_value());
        if (v) add(*v);
    }
};

// Entries fold in the dictionary's own order of iteration. Each adds its key, the index of its
// type and then its value; a value of a type not listed below adds just the first two.
void addStatus(TraceHash& hash, const PetModelValues& status) {
    for (const auto& [key, entry] : status) {
        hash.add(std::string_view(key));
        // The type index keeps a whole number 1 apart from true or 1.0. It depends on the order of
        // the alternatives in the storage, so reordering those changes the hashes.
        hash.add(static_cast<std::int64_t>(entry.storage.index()));
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
                    hash.add(v);
                } else if constexpr (std::is_same_v<T, std::string>) {
                    hash.add(std::string_view(v));
                } else if constexpr (std::is_same_v<T, PetModelValue::List>) {
                    for (const auto& item : v) hash.add(std::string_view(item));
                }
            },
            entry.storage);
    }
}

// The hash depends on the order of the folding, so adding, dropping or moving a field here puts
// the recorded values out of date even when the behaviour is unchanged.
void addScene(TraceHash& hash, const ChaseScene& scene) {
    hash.add(rawValue(scene.stage));
    // A braced list in a range-based for must hold a single type, so the fields are grouped by
    // type and not by meaning; a float among these doubles would not compile.
    for (double v : {scene.stageAge, scene.presentedCycle, scene.scale, scene.remainingWhenYielding, scene.escapeSign,
                     scene.exitRadius, scene.escapeStartX, scene.furthestEscapeProgress, scene.followingClearance,
                     scene.bestRemaining, scene.lastProgressAge, scene.lastContactAge, scene.standingAge,
                     scene.escapeHeadway, scene.escapeHeadwayAge, scene.sceneAge, scene.escapeProgress()}) {
        hash.add(v);
    }
    hash.add(scene.stageNumber);
    for (bool v : {scene.completed, scene.isCat, scene.mirror, scene.enterFromBottom, scene.dogHasJoinedTrail,
                   scene.chasingToEdge, scene.yieldingDog, scene.dogIsRunning()}) {
        hash.add(v);
    }
    for (float v : {scene.presentedAmount, scene.raceProgress, scene.wayAroundDog}) hash.add(v);
    for (glm::dvec2 p : {scene.dogTarget, scene.viewport, scene.envelopeOffset, scene.lastDog}) hash.add(p);
    const ChaseVisitorMotion& visitor = scene.visitor;
    for (glm::vec2 p : {visitor.point, visitor.velocity, scene.visitorTarget, scene.contactNormal, scene.routeStart,
                        scene.routeControl, scene.lastPresentedPoint}) {
        hash.add(p);
    }
    for (float v : {visitor.yaw, visitor.turnRate, visitor.pace, visitor.cycle, visitor.amount, visitor.maximumSpeed}) {
        hash.add(v);
    }
    hash.add(visitor.stopTarget);
    // The length goes in before the points, so the hash shows where the trail ends.
    hash.add(static_cast<std::int64_t>(scene.visitorTrail.size()));
    for (const auto& p : scene.visitorTrail) hash.add(p);
}

// Private figures read through CatBehaviorProbe fold in beside the public state, so a difference
// in the travel, choice, settle, pointer or fetch aim figures taken here shows even if the pet has
// not yet moved differently.
void addState(TraceHash& hash, const CatBehavior& b) {
    const CatBehavior::State& state = b.state();
    const auto& travel = CatBehaviorProbe::travel(b);
    const auto& choice = CatBehaviorProbe::choice(b);
    const auto& settle = CatBehaviorProbe::settle(b);
    const auto& pointer = CatBehaviorProbe::pointer(b);
    const auto& fetchAim = CatBehaviorProbe::fetchAim(b);
    for (double v : {b.width(),
                     b.height(),
                     state.position.x,
                     state.position.y,
                     state.velocity.x,
                     state.velocity.y,
                     state.yaw,
                     state.speed,
                     state.gait,
                     state.age,
                     state.phaseAge,
                     state.weight,
                     state.duration,
                     state.clock,
                     state.target.x,
                     state.target.y,
                     state.gaze.x,
                     state.gaze.y,
                     state.turnRate,
                     state.fetchAge,
                     state.fetchBall.x,
                     state.fetchBall.y,
                     state.fetchHome.x,
                     state.fetchHome.y,
                     settle.chaseAge,
                     settle.startWeight,
                     choice.restStartAge,
                     travel.departurePace,
                     travel.pathStart.x,
                     travel.pathStart.y,
                     travel.pathControl.x,
                     travel.pathControl.y,
                     travel.pathBend,
                     travel.waypointPause,
                     pointer.seenAt,
                     pointer.cursorStartedAt,
                     fetchAim.heading,
                     fetchAim.destination.x,
                     fetchAim.destination.y,
                     b.chasePoseAge()}) {
        hash.add(v);
    }
    // Enum values fold as their texts: reordering an enum leaves the hashes alone, changing a
    // value's text does not.
    hash.add(rawValue(state.action));
    hash.add(rawValue(state.phase));
    hash.add(state.pending);
    hash.add(rawValue(state.fetchPhase));
    // Unlike pending and restingAfter, previousAuto folds as bare text without a flag. Using the
    // optional overload here would change the recorded hashes.
    hash.add(choice.previousAuto ? rawValue(*choice.previousAuto) : std::string_view());
    hash.add(state.restingAfter);
    hash.add(rawValue(settle.chaseStage));
    hash.add(rawValue(b.chasePoseStage()));
    for (bool v : {b.paused(), state.departed, CatBehaviorProbe::initializedBounds(b), travel.waitingAtWaypoint,
                   choice.pendingAutomatic, choice.currentAutomatic, b.wantsPointerSample()}) {
        hash.add(v);
    }
    for (std::int64_t v : {state.changeNumber, state.enterNumber, travel.pursuitBeat}) hash.add(v);
    hash.add(pointer.sample);
    hash.add(pointer.filtered);
    const SafeArea area = b.safeArea();
    for (double v : {area.left, area.right, area.top, area.bottom}) hash.add(v);
    // The flag marks frames without a scene, and the test after it guards the dereference, since
    // chaseScene() is null when there is none.
    hash.add(b.chaseScene() != nullptr);
    if (b.chaseScene()) addScene(hash, *b.chaseScene());
    addStatus(hash, b.status());
}

struct TraceRun {
    const char* species;
    std::uint64_t seed;
    glm::dvec2 stage;
    std::uint64_t recorded;
};

// Thirty minutes at 1/30 s a frame; the run of the simulation tests, with every frame hashed.
std::uint64_t trace(const TraceRun& run) {
    const std::string species = run.species;
    CatBehavior behavior(run.seed);
    behavior.resize(run.stage.x, run.stage.y);
    PetModelValues values{{"species", species}, {"size", 1.0}, {"activityRestSeconds", 6.0}, {"energy", 0.7}};
    if (companionSpeciesFromRawValue(species) == CompanionSpecies::dog)
        values["breed"] = std::string(run.seed % 2 ? "dachshund" : "husky");
    behavior.configure(values);
    // A new behaviour is paused; without this its clock would not advance and the run would record
    // nothing of interest.
    behavior.setPaused(false);

    TraceHash hash;
    CatRandom requests{run.seed ^ 0x5DEECE66DULL};
    const auto manual = PetCatalog::actions(companionSpeciesFromRawValue(species).value());
    const double frame = 1.0 / 30.0;
    // 54000 frames. The narrow stage then lasts from index 21600 to 32399, 720 s to 1080 s; a 1280
    // wide stage is 960 wide meanwhile.
    const int frames = 30 * 60 * 30;
    for (int index = 0; index < frames; ++index) {
        const double t = index * frame;
        if (index == frames * 2 / 5) behavior.resize(0.75 * run.stage.x, run.stage.y);
        if (index == frames * 3 / 5) behavior.resize(run.stage.x, run.stage.y);
        if (behavior.wantsPointerSample()) {
            // std::sin may differ in the last bit between maths libraries, and a pointer position
            // that differs can carry into the state, which is hashed bit for bit.
            const glm::dvec2 pointer(behavior.width() * (0.5 + 0.4 * std::sin(t * 0.31)),
                                     behavior.height() * (0.5 + 0.35 * std::sin(t * 0.53)));
            behavior.updatePointer(index % 97 < 90 ? std::optional<glm::dvec2>(pointer) : std::nullopt);
        }
        if (index % 2400 == 1200) {
            // One draw every 80 s from 40 s on, 22 in all, spent even when it gives leave or the
            // request is refused. Skipping it in those cases would shift the later requests and
            // the hashes with them.
            const PetAction wanted = manual[static_cast<std::size_t>(requests.next() * manual.size())];
            if (wanted != PetAction::leave && behavior.queueAction(wanted, false, std::nullopt)) {
                behavior.setPaused(behavior.state().departed);
            }
        }
        behavior.update(frame);
        // Folding after each update means a passing difference in one frame reaches the final
        // value even if the behaviour later falls back in step. That value tells that something
        // differed, not when.
        addState(hash, behavior);
    }
    return hash.value();
}

// Recorded from the behaviour as it stands.
constexpr TraceRun recordedRuns[] = {
    {"cat", 7, {1440, 900}, 0xD29AAA0312CD03C1ULL},
    {"cat", 0xC0FFEE1234ULL, {1280, 500}, 0x1D3F0A05A36B2F0EULL},
    {"cat", 0xFFFFFFFFFFFFFFFFULL, {1024, 768}, 0xEBEFAC2BCA98C4D9ULL},
    {"dog", 7, {1440, 900}, 0xC06258A1837AE85BULL},
    {"dog", 0xC0FFEE1234ULL, {1280, 500}, 0x6F69FA23F8C91609ULL},
    {"dog", 0xFFFFFFFFFFFFFFFFULL, {1024, 768}, 0x2B724BF81C1A2EA8ULL},
    {"human", 7, {1440, 900}, 0x957370010263BE4DULL},
    {"human", 0xC0FFEE1234ULL, {1280, 500}, 0x4CDBC0963EE99541ULL},
    {"human", 0xFFFFFFFFFFFFFFFFULL, {1024, 768}, 0xE2C8C8EC02C04D1BULL},
};

} // namespace

TEST(BehaviourTrace, ThirtyMinutesMatchTheRecording) {
    // The variable only has to exist: an empty value or 0 turns printing on too.
    const bool print = std::getenv("TUMBLETOE_PRINT_TRACE") != nullptr;
    for (const auto& run : recordedRuns) {
        const std::uint64_t now = trace(run);
        if (print) {
            // The seed is printed in hexadecimal, so 7 appears as 0x7ULL. The casts are needed
            // because %llX takes unsigned long long, while std::uint64_t is another type on some
            // platforms.
            std::printf("    {\"%s\", 0x%llXULL, {%g, %g}, 0x%016llXULL},\n", run.species,
                        static_cast<unsigned long long>(run.seed), run.stage.x, run.stage.y,
                        static_cast<unsigned long long>(now));
        }
        // Checked when printing as well, and without stopping at a mismatch, so all nine runs are
        // compared and printed in one go.
        EXPECT_EQ(now, run.recorded) << run.species << " seed " << run.seed;
    }
}

} // namespace tumbletoe
