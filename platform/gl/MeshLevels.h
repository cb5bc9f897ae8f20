#pragma once

#include "platform/scene/MeshResource.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

namespace platform::gl {

// Levels of detail: each part of a mesh drawn from a simplified index list when the simplified
// surface would stray less than a small part of a pixel from the whole one. The vertices stay the mesh's
// own (a level only leaves some out), so normals, texture coordinates, seams and skin weights
// are kept; borders of open parts do not move, so parts that meet keep meeting.

// What the frame's picture may show of a level's error, in pixels, where the drawn parts span
// kDefaultLevelErrorSpanPixels (LevelErrorStep scales it with the span), unless the renderer's
// settings say otherwise. An outline, or the line where two parts cross, that moves by a fraction
// of a pixel turns pixels from one colour to the other; the simplifier's error is a measure of the
// surface's move, not a bound on the worst vertex. Without antialiasing (llvmpipe draws without
// multisampling) whole pixels turn: held to half a pixel, cats, dogs and the baby at the desktop's
// and the gallery's sizes came out at 24 to 36 dB PSNR from their whole pictures. With the
// renderer's edge filter the outlines are ramps that move by a part of a level. Held to a tenth of
// a pixel at every size, cats came out at 43.5 to 48.9 dB, dogs at 38.3 to 51.1 and the baby at
// 33.9 to 45.7: the smaller the pet, the lower, since the pixels a moved line spoils grow with its
// sides and the picture's pixels with their product. The baby is the least: its eyes sit in its
// head and its clothes are shells over its limbs, and where two parts cross at a shallow angle a
// level's error moves the line where they cross by several times as much. With the bound grown and
// shrunk with the span, pets at sizes 0.6, 1 and 1.8 and in the gallery come out at 44.7 to 47.1
// dB (cats), 39.4 to 49.8 (dogs) and 36.6 to 37.9 (the baby), a desktop cat at 84,902 of its
// 105,962 triangles at every size and the baby at 54,286 to 57,348 of 164,058 (snapshot
// --detail-check prints the figures; the gl_SnapshotTool test holds each of them to 36 dB and the
// gl_LevelsPicture test the desktop cat to 40 dB).
inline constexpr float kDefaultLevelErrorPixels = 0.1f;
inline constexpr float kDefaultLevelErrorSpanPixels = 130.0f;

// One way of drawing a part: a range of its level index list, and how far the level's surface
// may stray from the whole part, in the part's own units. A part's first level is the whole part
// (error 0); the later ones are coarser.
struct DetailLevel {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    float error = 0.0f;
};

// A sphere holding the bind-pose positions of every vertex one joint gives weight to, and the box
// round them (tighter for a long, thin group).
struct JointSphere {
    std::uint32_t joint = 0;
    glm::vec3 centre{0.0f};
    float radius = 0.0f;
    glm::vec3 low{0.0f}, high{0.0f};
};

// The joints that move one vertex together, as indices into a part's joints: a posed vertex is a
// weighted mean of what its joints make of it, so it lies within the bounds round their boxes as
// posed (though it may lie outside each box alone, inside a bent knee).
struct JointGroup {
    std::array<std::uint16_t, 4> spheres{};
    std::uint8_t count = 0;
    bool operator==(const JointGroup&) const = default;
};

// The levels of one part: every level's indices in one list (the whole part first, ordered for
// the vertex cache and then against overdraw; each coarser level ordered for the cache), and for a
// skinned part the joints that move it and each set of them that moves a vertex.
struct PartLevels {
    std::vector<std::uint32_t> indices;
    std::vector<DetailLevel> levels;
    std::vector<JointSphere> joints;
    std::vector<JointGroup> jointGroups;
};

struct MeshLevels {
    std::vector<PartLevels> parts; // in the mesh's part order
};

// Pure computations: any thread. A stop requested between parts ends the work early with the
// parts made so far.
PartLevels makePartLevels(const MeshResource::Part& part);
MeshLevels makeMeshLevels(const MeshResource& mesh, std::stop_token stop = {});

// How a frame's camera maps lengths to pixels.
struct DetailView {
    glm::vec3 eye{0.0f};
    glm::vec3 forward{0.0f, 0.0f, -1.0f}; // unit length
    // Pixels that a unit length spans at depth 1 anywhere in the picture: the projection's scale
    // times half the picture's height, stretched by what a corner of the picture stretches.
    float pixelsAtUnitDepth = 0.0f;
    float near = 0.01f;

    // projection is the frame's (perspective) projection matrix, height the picture's in pixels.
    static DetailView of(const glm::mat4& cameraWorld, const glm::mat4& projection, int height, float near);

    // The most pixels a unit length spans anywhere within the sphere (in world space): at its
    // nearest depth, no nearer than the near plane.
    float pixelsPerUnit(glm::vec3 centre, float radius) const;
};

// The largest factor by which the matrix's upper 3 x 3 stretches a length (its longest column,
// exact for rotations with a scale).
float largestScale(const glm::mat4& matrix);

// The coarsest level whose error, at pixelsPerPartUnit pixels to a unit of the part's space, spans
// less than errorPixels; the first level when none does. Allocates nothing.
std::size_t chooseLevel(std::span<const DetailLevel> levels, float pixelsPerPartUnit,
                        float errorPixels = kDefaultLevelErrorPixels);

// The bound on a level's error grows and shrinks with the span of what the picture shows: at a
// span of spanPixels it is the given bound, and it goes in steps of a quarter of an octave, from
// step -4 (half) to step 5 (2.38 times). The span of parts drawn over width by height pixels is
// the sides' harmonic mean, 2wh / (w + h): an outline or a crossing line that a level moves spoils
// pixels along its length, which grows with the sides' sum, and the picture's mean error spreads
// them over its area, so a bound in proportion keeps that mean, and its PSNR, whatever the pet's
// size. The step of the last frame into the same picture is kept while the span stays within
// three quarters of a step of it, so that a span wandering about a step's edge (a breathing pet)
// keeps its bound, and its layer of still parts. No span (zero or less) is step 0.
struct LevelErrorStep {
    static constexpr int least = -4, most = 5;
    static int of(float spanPixels, float width, float height, std::optional<int> last = std::nullopt);
    static float bound(float errorPixels, int step) { return errorPixels * std::exp2(static_cast<float>(step) / 4.0f); }
};

// Makes the levels of meshes, one mesh after another, on a thread of its own at a low priority,
// so that the thread that draws never waits for them. Thread-safe.
class LevelWorker {
public:
    // The levels of one mesh on their way. The worker fills it; the drawing thread polls it.
    class Request {
    public:
        bool ready() const { return ready_.load(std::memory_order_acquire); }
        // Waits until ready or until the deadline; gives ready().
        bool waitUntil(std::chrono::steady_clock::time_point deadline) const;
        // The levels, once ready (empty when the mesh was gone before its turn).
        const MeshLevels& levels() const { return levels_; }
        // The thread that made them.
        std::thread::id madeOn() const { return madeOn_; }

    private:
        friend class LevelWorker;
        void finish(MeshLevels levels);

        mutable std::mutex mutex_;
        mutable std::condition_variable done_;
        std::atomic<bool> ready_{false};
        MeshLevels levels_;
        std::thread::id madeOn_;
    };

    // beforeJob runs on the worker's thread before each mesh (tests hold the work back with it).
    explicit LevelWorker(std::function<void()> beforeJob = {});
    // Stops: the mesh in hand stops at its next part, the waiting ones are dropped (never ready).
    ~LevelWorker();

    LevelWorker(const LevelWorker&) = delete;
    LevelWorker& operator=(const LevelWorker&) = delete;

    // The process's worker while someone holds it, else a new one.
    static std::shared_ptr<LevelWorker> shared();

    // Queues the mesh; the request holds it only weakly.
    std::shared_ptr<const Request> request(const std::shared_ptr<const MeshResource>& mesh);

    // Meshes whose levels this worker has made.
    std::size_t meshesMade() const { return made_.load(); }
    // Waits until no mesh is waiting or being worked on, or until the deadline; gives whether
    // none is. For benchmarks that draw a thread's frames once their levels are in.
    bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);

private:
    struct Job {
        std::weak_ptr<const MeshResource> mesh;
        std::shared_ptr<Request> request;
    };
    void run(std::stop_token stop);

    std::function<void()> beforeJob_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    bool busy_ = false; // a mesh is being worked on
    std::atomic<std::size_t> made_{0};
    std::stop_source stop_;
    std::thread thread_;
};

} // namespace platform::gl
