// Levels of detail: how they are made (ranges, coarsening, locked borders, the joints of a skinned
// part), which one a frame draws from the projected size, and how the GPU cache and the renderer
// get them: once per mesh, on the level worker, drawn whole until they are in, nothing allocated
// when a steady frame chooses them.
#include "platform/gl/GpuCache.h"
#include "platform/gl/MeshLevels.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "platform/scene/Lights.h"
#include "platform/scene/ModelEntity.h"
#include "platform/scene/UvSphere.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace platform;
using namespace platform::gl;

MeshResource::Part partOf(MeshArrays arrays) {
    MeshResource::Part part;
    static_cast<MeshArrays&>(part) = std::move(arrays);
    for (const glm::vec3& p : part.positions) part.bounds.add(p);
    return part;
}

// Each triangle as its indices turned so that the smallest comes first (the winding kept).
std::multiset<std::array<std::uint32_t, 3>> triangles(const std::uint32_t* indices, std::size_t count) {
    std::multiset<std::array<std::uint32_t, 3>> made;
    for (std::size_t i = 0; i < count; i += 3) {
        std::array<std::uint32_t, 3> t{indices[i], indices[i + 1], indices[i + 2]};
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        made.insert(t);
    }
    return made;
}

// A bumpy square sheet of n by n quads: open all round its edge.
MeshArrays sheet(int n) {
    MeshArrays a;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float u = float(x) / n, v = float(y) / n;
            a.positions.push_back({u, v, 0.05f * std::sin(9.0f * u) * std::cos(7.0f * v)});
            a.normals.push_back({0, 0, 1});
            a.textureCoordinates.push_back({u, v});
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const std::uint32_t i = static_cast<std::uint32_t>(y * (n + 1) + x),
                                up = i + static_cast<std::uint32_t>(n) + 1;
            a.triangleIndices.insert(a.triangleIndices.end(), {i, i + 1, up + 1, i, up + 1, up});
        }
    return a;
}

TEST(MeshLevels, RangesAreValidCoarsenAndKeepTheWholePartFirst) {
    for (const MeshArrays& arrays : {UvSphere{.slices = 96, .rings = 64}.arrays(), sheet(48)}) {
        const MeshResource::Part part = partOf(arrays);
        const PartLevels made = makePartLevels(part);
        ASSERT_GE(made.levels.size(), 3u);
        EXPECT_EQ(made.levels[0].firstIndex, 0u);
        EXPECT_EQ(made.levels[0].indexCount, part.triangleIndices.size());
        EXPECT_EQ(made.levels[0].error, 0.0f);
        EXPECT_EQ(triangles(made.indices.data(), made.levels[0].indexCount),
                  triangles(part.triangleIndices.data(), part.triangleIndices.size()));
        for (std::size_t i = 0; i < made.levels.size(); ++i) {
            const DetailLevel& level = made.levels[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(level.indexCount % 3, 0u);
            EXPECT_GT(level.indexCount, 0u);
            ASSERT_LE(std::size_t{level.firstIndex} + level.indexCount, made.indices.size());
            for (std::uint32_t k = level.firstIndex; k < level.firstIndex + level.indexCount; ++k)
                ASSERT_LT(made.indices[k], part.positions.size());
            if (i > 0) {
                EXPECT_EQ(level.firstIndex, made.levels[i - 1].firstIndex + made.levels[i - 1].indexCount);
                EXPECT_LT(level.indexCount, made.levels[i - 1].indexCount);
                EXPECT_GE(level.error, made.levels[i - 1].error);
                EXPECT_GT(level.error, 0.0f);
            }
        }
        EXPECT_EQ(made.levels.back().firstIndex + made.levels.back().indexCount, made.indices.size());
        EXPECT_TRUE(made.joints.empty());
    }
}

TEST(MeshLevels, OpenBordersStayWhereTheyAre) {
    constexpr int n = 48;
    const MeshResource::Part part = partOf(sheet(n));
    const PartLevels made = makePartLevels(part);
    ASSERT_GE(made.levels.size(), 2u);
    for (const DetailLevel& level : made.levels) {
        const std::set<std::uint32_t> used(made.indices.begin() + level.firstIndex,
                                           made.indices.begin() + level.firstIndex + level.indexCount);
        for (int k = 0; k <= n; ++k)
            for (const std::uint32_t border : {std::uint32_t(k), std::uint32_t(n * (n + 1) + k),
                                               std::uint32_t(k * (n + 1)), std::uint32_t(k * (n + 1) + n)})
                ASSERT_TRUE(used.count(border)) << "border vertex " << border << " left out of a level";
    }
}

TEST(MeshLevels, SkinnedPartsKnowTheSpheresOfTheirJoints) {
    // The lower half wholly on joint 2, the upper half on joint 5, the equator's ring shared; no
    // weight at all counts as the first joint alone, as the vertex shader has it.
    MeshResource::Part part = partOf(UvSphere{.slices = 24, .rings = 16}.arrays());
    for (const glm::vec3& p : part.positions) {
        if (p.y < -0.01f) {
            part.jointIndices.push_back({2, 7, 0, 0});
            part.jointWeights.push_back({1, 0, 0, 0});
        } else if (p.y > 0.01f) {
            part.jointIndices.push_back({5, 2, 0, 0});
            part.jointWeights.push_back({0, 0, 0, 0});
        } else {
            part.jointIndices.push_back({2, 5, 0, 0});
            part.jointWeights.push_back({0.5f, 0.5f, 0, 0});
        }
    }
    const PartLevels made = makePartLevels(part);
    ASSERT_EQ(made.joints.size(), 2u);
    EXPECT_EQ(made.joints[0].joint, 2u);
    EXPECT_EQ(made.joints[1].joint, 5u);
    for (std::size_t v = 0; v < part.positions.size(); ++v)
        for (const JointSphere& sphere : made.joints) {
            const bool weighs = part.positions[v].y < -0.01f  ? sphere.joint == 2
                                : part.positions[v].y > 0.01f ? sphere.joint == 5
                                                              : true;
            if (weighs) {
                EXPECT_LE(glm::distance(part.positions[v], sphere.centre), sphere.radius + 1e-5f);
            }
        }
    EXPECT_LT(made.joints[0].radius, 1.2f); // a hemisphere's, not the whole sphere's
}

// A camera at (0, 0, 10) looking at the origin, 10 degrees high unless said, in a 400 by 300
// picture.
struct Viewing {
    PerspectiveCamera camera;
    glm::mat4 projection;
    DetailView view;

    explicit Viewing(float fieldOfView = 10.0f) {
        camera.camera.fieldOfViewInDegrees = fieldOfView;
        camera.look({0, 0, 0}, {0, 0, 10}, {0, 1, 0}, nullptr);
        projection = camera.projectionMatrix(400.0f / 300.0f, false);
        view = DetailView::of(camera.transformMatrix(nullptr), projection, 300, camera.camera.near);
    }

    // The picture's pixel of a world point.
    glm::vec2 pixel(glm::vec3 p) const {
        const glm::vec4 clip = projection * glm::inverse(camera.transformMatrix(nullptr)) * glm::vec4(p, 1.0f);
        return {(clip.x / clip.w * 0.5f + 0.5f) * 400.0f, (clip.y / clip.w * 0.5f + 0.5f) * 300.0f};
    }
};

TEST(LevelChoice, PixelsPerUnitNeverFallShortOfTheProjection) {
    // Short steps every way at the picture's centre and near a corner, at several depths, with a
    // wide camera (where a step along the line of sight near a corner shows most): the view's
    // figure is at least what a step spans on the picture, and no more than the picture's corner
    // stretches a step.
    const Viewing v(60.0f);
    std::vector<glm::vec3> ways;
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            for (int z = -4; z <= 4; ++z)
                if (x || y || z) ways.push_back(glm::normalize(glm::vec3(x, y, 0.25f * float(z))));
    for (const float depth : {2.0f, 10.0f, 300.0f})
        for (const glm::vec2 at : {glm::vec2(0.0f), glm::vec2(0.95f, 0.95f), glm::vec2(-0.95f, 0.5f)}) {
            const float half = depth * std::tan(glm::radians(30.0f));
            const glm::vec3 p(at.x * half * 400.0f / 300.0f, at.y * half, 10.0f - depth);
            const float figure = v.view.pixelsPerUnit(p, 0.0f);
            float most = 0.0f;
            for (const glm::vec3 step : ways) {
                const float length = 1e-3f * depth;
                most = std::max(most, glm::distance(v.pixel(p), v.pixel(p + length * step)) / length);
            }
            SCOPED_TRACE(testing::Message() << "depth " << depth << " at " << at.x);
            EXPECT_GE(figure, most * 0.999f);
            // The corner's stretch, a third here, counts everywhere.
            EXPECT_LE(figure, most * 1.4f);
        }
}

TEST(LevelChoice, TheCoarsestLevelWhoseErrorStaysUnderTheBound) {
    // Part units of error: none, a thousandth, a hundredth and a tenth.
    const std::vector<DetailLevel> levels{{0, 300, 0.0f}, {300, 150, 0.001f}, {450, 75, 0.01f}, {525, 36, 0.1f}};
    const Viewing v;
    const float unitPixels = v.view.pixelsAtUnitDepth; // a unit length 1 unit in front of the camera
    struct Case {
        const char* what;
        float depth;  // of the part's sphere's centre, in front of the camera
        float radius; // of the sphere
        float scale;  // the part's world scale
        std::size_t level;
    };
    const float bound = 0.02f;
    const Case cases[] = {
        {"near: whole", 20.0f, 1.0f, 1.0f, 0},
        {"a thousandth spans just under the bound", 1.01f * 0.001f * unitPixels / bound + 1.0f, 1.0f, 1.0f, 1},
        {"a thousandth spans just over it", 0.99f * 0.001f * unitPixels / bound + 1.0f, 1.0f, 1.0f, 0},
        {"a hundredth under it", 1.01f * 0.01f * unitPixels / bound + 1.0f, 1.0f, 1.0f, 2},
        {"a tenth under it", 1.01f * 0.1f * unitPixels / bound + 1.0f, 1.0f, 1.0f, 3},
        {"as far, but ten times the size", 1.01f * 0.1f * unitPixels / bound + 10.0f, 10.0f, 10.0f, 2},
        {"the camera inside the sphere", 1.0f, 5.0f, 1.0f, 0},
        {"behind the camera", -50.0f, 1.0f, 1.0f, 0},
    };
    for (const Case& c : cases) {
        const glm::vec3 centre(0.0f, 0.0f, 10.0f - c.depth);
        const float pixels = c.scale * v.view.pixelsPerUnit(centre, c.radius);
        EXPECT_EQ(chooseLevel(levels, pixels, bound), c.level) << c.what;
    }
    EXPECT_EQ(chooseLevel(levels, std::nanf("")), 0u);
    // A looser bound: a tenth spans 0.5 pixels where a hundredth spans 0.05.
    EXPECT_EQ(chooseLevel(levels, 0.05f / 0.01f, 0.5f), 2u);
    EXPECT_EQ(chooseLevel(levels, 0.99f * 0.5f / 0.1f, 0.5f), 3u);
    EXPECT_EQ(chooseLevel(std::vector<DetailLevel>{{0, 3, 0.0f}}, 0.0f), 0u);
    EXPECT_FLOAT_EQ(largestScale(glm::scale(glm::mat4(1.0f), {1.0f, 3.0f, 2.0f})), 3.0f);
}

TEST(LevelChoice, TheBoundGoesWithThePicturesSpanInQuarterOctaves) {
    struct Case {
        const char* what;
        float width, height; // of what is drawn
        std::optional<int> last;
        int step;
    };
    const float span = 130.0f;
    const float at07 = span * std::exp2(0.7f / 4.0f), at08 = span * std::exp2(0.8f / 4.0f);
    const Case cases[] = {
        {"the reference span", 130.0f, 130.0f, std::nullopt, 0},
        {"twice as wide and high: an octave", 260.0f, 260.0f, std::nullopt, 4},
        {"half as wide and high", 65.0f, 65.0f, std::nullopt, -4},
        {"the sides' harmonic mean: 2 * 260 * 130 / 390 = 173", 260.0f, 130.0f, std::nullopt, 2},
        {"no larger than 2.38 times", 2000.0f, 2000.0f, std::nullopt, 5},
        {"no smaller than half", 10.0f, 10.0f, std::nullopt, -4},
        {"nothing drawn", 0.0f, 130.0f, std::nullopt, 0},
        {"0.7 of a step up, fresh", at07, at07, std::nullopt, 1},
        {"0.7 of a step up from step 0 keeps it", at07, at07, 0, 0},
        {"0.8 of a step up from step 0 leaves it", at08, at08, 0, 1},
        {"0.3 of a step down from step 1 keeps it", at07, at07, 1, 1},
        {"far from the last step", 260.0f, 260.0f, 0, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(LevelErrorStep::of(span, c.width, c.height, c.last), c.step) << c.what;
    EXPECT_EQ(LevelErrorStep::of(0.0f, 260.0f, 260.0f), 0) << "no span: the bound stays";
    EXPECT_FLOAT_EQ(LevelErrorStep::bound(0.1f, 4), 0.2f);
    EXPECT_FLOAT_EQ(LevelErrorStep::bound(0.1f, -4), 0.05f);
}

// ---- The cache and the renderer -----------------------------------------------------------------

// A level worker whose jobs wait until the test opens its gate.
struct HeldWorker {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::thread::id ranOn;
    std::shared_ptr<LevelWorker> worker = std::make_shared<LevelWorker>([this] {
        std::unique_lock lock(mutex);
        ranOn = std::this_thread::get_id();
        changed.wait(lock, [&] { return open; });
    });

    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
    ~HeldWorker() { release(); }
};

std::chrono::steady_clock::time_point safetyNet() { return std::chrono::steady_clock::now() + std::chrono::minutes(2); }

class LevelsInTheRenderer : public testing::Test {
protected:
    static void SetUpTestSuite() { context = OffscreenContext::create(); }
    static void TearDownTestSuite() { context.reset(); }

    void SetUp() override {
        cache = std::make_shared<GpuCache>(context->functions(), held.worker);
        renderer = std::make_unique<Renderer>(context->loader(), cache);
        // The scenes below are placed for this bound: near enough to be drawn whole under it.
        renderer->settings.levelErrorPixels = 0.02f;
        camera->camera.fieldOfViewInDegrees = 40.0f;
        camera->look({0, 0, 0}, {0, 0, 6}, {0, 1, 0}, nullptr);
    }
    void TearDown() override {
        renderer.reset();
        cache.reset();
    }

    const Renderer::Statistics& draw() {
        renderer->render(root, *camera, target);
        return renderer->lastFrame();
    }

    std::shared_ptr<ModelEntity> add(std::shared_ptr<MeshResource> mesh, glm::vec3 at) {
        auto model = std::make_shared<ModelEntity>(mesh, std::vector<Material>{UnlitMaterial(Color::white())});
        model->setPosition(at);
        root.addChild(model);
        return model;
    }

    static std::shared_ptr<MeshResource> fineSphere() {
        MeshDescriptor d("fine sphere", UvSphere{.slices = 96, .rings = 64}.arrays());
        return MeshResource::generate(d);
    }

    static inline std::unique_ptr<OffscreenContext> context;
    HeldWorker held;
    std::shared_ptr<GpuCache> cache;
    std::unique_ptr<Renderer> renderer;
    RenderTarget target{context->functions(), 96, 96};
    Entity root{"root"};
    std::shared_ptr<PerspectiveCamera> camera = std::make_shared<PerspectiveCamera>();
};

TEST_F(LevelsInTheRenderer, DrawsWholeUntilTheLevelsAreMadeOnceOffTheDrawingThread) {
    const auto mesh = fineSphere();
    const std::vector<std::uint32_t> indices = mesh->parts()[0].triangleIndices;
    const std::size_t whole = mesh->triangleCount();
    add(mesh, {0, 0, -200}); // a few pixels across
    add(mesh, {1, 0, -200});

    // The frames do not wait for the held worker: whole meanwhile.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(draw().triangles, 2 * whole);
        EXPECT_EQ(cache->levelsPending(), 1u);
    }
    EXPECT_EQ(held.worker->meshesMade(), 0u);
    EXPECT_FALSE(cache->awaitLevels(std::chrono::steady_clock::now()));

    held.release();
    ASSERT_TRUE(cache->awaitLevels(safetyNet()));
    EXPECT_NE(held.ranOn, std::this_thread::get_id());
    EXPECT_EQ(cache->levelsPending(), 0u);
    const Renderer::Statistics& frame = draw();
    EXPECT_LT(frame.triangles, 2 * whole / 4);
    EXPECT_EQ(frame.wholeTriangles, 2 * whole);

    // Another renderer of the cache, and more frames: made once.
    Renderer other(context->loader(), cache);
    other.settings.levelErrorPixels = renderer->settings.levelErrorPixels;
    other.render(root, *camera, target);
    EXPECT_EQ(other.lastFrame().triangles, frame.triangles);
    for (int i = 0; i < 3; ++i) draw();
    EXPECT_EQ(held.worker->meshesMade(), 1u);

    // The model is as it was: its counts and its indices.
    EXPECT_EQ(mesh->triangleCount(), whole);
    EXPECT_EQ(mesh->parts()[0].triangleIndices, indices);

    // Near, and with levels off, the same mesh is drawn whole.
    camera->look({0, 0, -200}, {0, 0, -196}, {0, 1, 0}, nullptr);
    EXPECT_EQ(draw().triangles, 2 * whole);
    renderer->settings.levelsOfDetail = false;
    camera->look({0, 0, 0}, {0, 0, 6}, {0, 1, 0}, nullptr);
    EXPECT_EQ(draw().triangles, 2 * whole);
}

TEST_F(LevelsInTheRenderer, AThinLineIsDrawnWholeWhereItsTubeWouldTakeALevel) {
    // A thin line is drawn at least a pixel wide whatever its tube's radius, so the level's error,
    // which is the tube's, says nothing of how the line looks.
    const auto mesh = fineSphere();
    const std::size_t whole = mesh->triangleCount();
    PhysicallyBasedMaterial line;
    line.thinLine = true;
    const auto thin = add(mesh, {0, 0, -200});
    add(mesh, {1, 0, -200});
    thin->model->materials = {line};
    draw();
    held.release();
    ASSERT_TRUE(cache->awaitLevels(safetyNet()));
    const Renderer::Statistics& frame = draw();
    EXPECT_GT(frame.triangles, whole);
    EXPECT_LT(frame.triangles, whole + whole / 4);
}

TEST_F(LevelsInTheRenderer, SkinnedPartsChooseFromWhereTheirJointsPutThem) {
    // Bound wholly to the tip joint: in the bind pose at the camera's target, posed 200 units
    // further away, or posed there and scaled up a thousand times.
    MeshDescriptor d("skinned sphere", UvSphere{.slices = 96, .rings = 64}.arrays());
    d.jointIndices.assign(d.positions.size(), glm::u16vec4(1, 0, 0, 0));
    d.jointWeights.assign(d.positions.size(), glm::vec4(1, 0, 0, 0));
    const MeshSkeleton skeleton{"chain", {"root", "root/tip"}, {-1, 0}, {glm::mat4(1.0f), glm::mat4(1.0f)}};
    const auto mesh = MeshResource::generate({d}, skeleton);
    const auto model = add(mesh, {0, 0, 0});
    draw();
    ASSERT_EQ(held.worker->meshesMade(), 0u);
    held.release();
    ASSERT_TRUE(cache->awaitLevels(safetyNet()));
    const std::size_t whole = mesh->triangleCount();

    const auto pose = [&](float away, float scale) {
        model->jointTransforms = {Transform(), Transform(glm::vec3(scale), glm::quat(1, 0, 0, 0), {0.0f, 0.0f, -away})};
        return draw().triangles;
    };
    EXPECT_EQ(pose(0.0f, 1.0f), whole);
    const std::size_t far = pose(200.0f, 1.0f);
    EXPECT_LT(far, whole / 4);
    EXPECT_GT(pose(200.0f, 1000.0f), far);
    model->jointTransforms.clear(); // a pose that does not fit: drawn in the bind pose, near
    EXPECT_EQ(draw().triangles, whole);
}

TEST_F(LevelsInTheRenderer, TheBoundGrowsWithWhatThePictureShows) {
    // The sphere's box is drawn 26 and then 14 units from the camera: its span grows 1.86 times,
    // 3.6 quarter octaves.
    renderer->settings.levelErrorSpanPixels = 16.0f;
    const auto sphere = add(fineSphere(), {0, 0, -20});
    held.release();
    draw();
    ASSERT_TRUE(cache->awaitLevels(safetyNet()));
    const float far = draw().levelErrorPixels;
    // What lies outside the picture adds nothing to the span.
    const auto outside = add(fineSphere(), {40, 0, -8});
    EXPECT_FLOAT_EQ(draw().levelErrorPixels, far);
    root.removeChild(outside.get());
    sphere->setPosition({0, 0, -8});
    const float near = draw().levelErrorPixels;
    EXPECT_LT(far, 0.02f);
    EXPECT_GT(near, 0.02f);
    EXPECT_GE(near, far * std::exp2(0.75f) * 0.999f) << "3 or 4 of the bound's quarter octaves";
    // A bound for every span: the levels follow the sphere's pixels alone.
    renderer->settings.levelErrorSpanPixels = 0.0f;
    EXPECT_FLOAT_EQ(draw().levelErrorPixels, 0.02f);
    const std::size_t nearTriangles = renderer->lastFrame().triangles;
    sphere->setPosition({0, 0, -20});
    EXPECT_FLOAT_EQ(draw().levelErrorPixels, 0.02f);
    EXPECT_LT(renderer->lastFrame().triangles, nearTriangles);
}

TEST_F(LevelsInTheRenderer, ChoosingLevelsInASteadyFrameAllocatesNothing) {
    MeshDescriptor d("skinned sphere", UvSphere{.slices = 64, .rings = 48}.arrays());
    d.jointIndices.assign(d.positions.size(), glm::u16vec4(1, 0, 0, 0));
    d.jointWeights.assign(d.positions.size(), glm::vec4(1, 0, 0, 0));
    const MeshSkeleton skeleton{"chain", {"root", "root/tip"}, {-1, 0}, {glm::mat4(1.0f), glm::mat4(1.0f)}};
    const auto skinned = add(MeshResource::generate({d}, skeleton), {0, 0, -40});
    add(fineSphere(), {2, 0, -100});
    // A bound that stays as the picture's span shrinks, so that the receding sphere's level changes.
    renderer->settings.levelErrorSpanPixels = 0.0f;
    held.release();
    draw();
    ASSERT_TRUE(cache->awaitLevels(safetyNet()));
    float away = 0.0f;
    const auto step = [&] {
        away += 7.0f;
        skinned->jointTransforms = {Transform(), Transform(glm::vec3(1.0f), glm::quat(1, 0, 0, 0), {0, 0, -away})};
    };
    step();
    draw();
    const std::size_t first = renderer->lastFrame().triangles;
    test_support::AllocationCounter counter;
    for (int i = 0; i < 8; ++i) {
        step();
        draw();
    }
    EXPECT_EQ(counter.count(), 0);
    EXPECT_LT(renderer->lastFrame().triangles, first); // the levels did change on the way
}

} // namespace
