#include "platform/core/testing/ManualMainLoop.h"
#include "platform/gl/RenderThread.h"
#include "platform/gl/RenderView.h"
#include "tests/gl/RenderFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/Polling.h"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tumbletoe {

namespace {

using platform::Color;
using platform::gl::RenderedFrame;
using platform::gl::RenderThread;
using platform::gl::RenderView;
using platform::gl::Submission;

// Holds the render thread in its first frame until the test lets it go.
class Gate {
public:
    void enterFirst() {
        std::unique_lock lock(mutex_);
        if (entered_++ > 0) return;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void waitUntilEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ > 0; });
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool open_ = false;
};

// A tube along y from -1 to 1 on two joints: the root at the bottom end, its child at the middle,
// the upper half following the child.
std::shared_ptr<platform::ModelEntity> skinnedTube() {
    constexpr int rings = 9, segments = 16;
    platform::MeshDescriptor d("Tube");
    for (int k = 0; k < rings; ++k) {
        const float y = -1.0f + 2.0f * float(k) / float(rings - 1);
        const float upper = y > 0.0f ? 1.0f : 0.0f;
        for (int s = 0; s < segments; ++s) {
            const float angle = glm::two_pi<float>() * float(s) / float(segments);
            const glm::vec3 out(std::cos(angle), 0.0f, std::sin(angle));
            d.positions.push_back(out * 0.3f + glm::vec3(0, y, 0));
            d.normals.push_back(out);
            d.textureCoordinates.push_back({float(s) / float(segments), float(k) / float(rings - 1)});
            d.jointIndices.push_back({0, 1, 0, 0});
            d.jointWeights.push_back({1.0f - upper, upper, 0.0f, 0.0f});
        }
    }
    for (int k = 0; k + 1 < rings; ++k)
        for (int s = 0; s < segments; ++s) {
            const auto a = std::uint32_t(k * segments + s), b = std::uint32_t(k * segments + (s + 1) % segments);
            const auto c = a + segments, e = b + segments;
            d.triangleIndices.insert(d.triangleIndices.end(), {a, c, b, b, c, e});
        }
    platform::MeshSkeleton skeleton{
        "Tube", {"Tube/root", "Tube/root/tip"}, {-1, 0}, {glm::translate(glm::mat4(1.0f), {0, 1, 0}), glm::mat4(1.0f)}};
    platform::PhysicallyBasedMaterial material;
    material.baseColor.tint = Color(0.8f, 0.7f, 0.3f);
    material.faceCulling = platform::FaceCulling::none;
    auto model = std::make_shared<platform::ModelEntity>(platform::MeshResource::generate({d}, skeleton),
                                                         std::vector<platform::Material>{material});
    model->jointTransforms = {platform::Transform({1, 1, 1}, {1, 0, 0, 0}, {0, -1, 0}),
                              platform::Transform({1, 1, 1}, {1, 0, 0, 0}, {0, 1, 0})};
    return model;
}

class RenderThreadTest : public RenderFixture {
protected:
    static constexpr int kSide = 64;

    void SetUp() override {
        RenderFixture::SetUp();
        key = addKeyLight(*root, {2, 3, 4});
        ball = sphere(matte(Color(0.9f, 0.2f, 0.2f)), 0.6f);
        ball->setPosition({-1.2f, 0.5f, 0});
        root->addChild(ball);
        tube = skinnedTube();
        tube->setPosition({0.8f, 0, 0});
        root->addChild(tube);
    }

    // Runs the loop's posted work until done() or a generous deadline (the fault it guards
    // against is a frame that never comes).
    bool runUntil(const std::function<bool()>& done) {
        return test_support::runUntil([&] { loop.runPending(); }, done);
    }

    // The picture the plain renderer draws of the scene as it is now.
    platform::RGBA8Image reference() { return draw(kSide, kSide); }

    // A view whose frames land in `frames`.
    std::unique_ptr<RenderView> makeView(const std::shared_ptr<RenderThread>& thread) {
        return std::make_unique<RenderView>(thread, loop,
                                            [this](const RenderedFrame& frame) { frames.push_back(frame); });
    }

    Submission submit(RenderView& view) { return view.submit(*root, *camera, kSide, kSide); }

    platform::ManualMainLoop loop;
    std::vector<RenderedFrame> frames;
    std::shared_ptr<platform::ModelEntity> ball;
    std::shared_ptr<platform::ModelEntity> tube;
    std::shared_ptr<platform::DirectionalLight> key;
};

// A frame's picture in R, G, B, A order, as the plain renderer reads its pictures back.
std::vector<std::uint8_t> rgbaPixels(const RenderedFrame& frame) {
    return platform::withOrder(*frame.image, platform::ChannelOrder::rgba).pixels;
}

// The thread's pictures are compared with whole ones shaded at each pixel, byte for byte: its
// renderer draws them so too, or levels would come in whenever the level worker is done.
RenderThread::Options drawingWhole(RenderThread::Options options = {}) {
    options.settings.levelsOfDetail = false;
    options.settings.vertexLitTrianglePixels = 0.0f;
    return options;
}

RenderThread::Options holdingFirstFrame(Gate& gate) {
    RenderThread::Options options;
    options.beforeFrame = [&gate] { gate.enterFirst(); };
    return options;
}

void setTint(platform::ModelEntity& model, Color tint) {
    std::get<platform::PhysicallyBasedMaterial>(model.model->materials[0]).baseColor.tint = tint;
}

// A slow first frame with three submits behind it: the first is drawn, the second waits and the
// third takes its place, so the second is never drawn and the third's picture is the last scene's.
TEST_F(RenderThreadTest, NewestSnapshotWinsWithOneFrameInFlight) {
    Gate gate;
    auto thread = std::make_shared<RenderThread>(drawingWhole(holdingFirstFrame(gate)));
    auto view = makeView(thread);

    EXPECT_EQ(submit(*view), Submission::handedOver);
    gate.waitUntilEntered();
    setTint(*ball, Color(0.2f, 0.9f, 0.2f));
    EXPECT_EQ(submit(*view), Submission::handedOver);
    setTint(*ball, Color(0.2f, 0.2f, 0.9f));
    EXPECT_EQ(submit(*view), Submission::replaced);
    const platform::RGBA8Image newest = reference();
    gate.open();

    ASSERT_TRUE(runUntil([&] { return frames.size() == 2; }));
    thread->waitUntilIdle();
    loop.runPending();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].sequence, 1u);
    EXPECT_EQ(frames[1].sequence, 3u);
    EXPECT_EQ(thread->framesDrawn(), 2u);
    EXPECT_FALSE(thread->rendererName().empty()); // the context's GL_RENDERER, for the capture
    ASSERT_TRUE(frames[1].image);
    EXPECT_TRUE(frames[1].image->premultiplied);
    EXPECT_EQ(frames[1].image->order, platform::ChannelOrder::argb32); // a window's, painted as it is
    EXPECT_EQ(rgbaPixels(frames[1]), newest.pixels);
    EXPECT_TRUE(frames[1].error.empty());
}

// What the changes below reach into.
struct Parts {
    platform::ModelEntity& ball;
    platform::ModelEntity& tube;
    platform::PerspectiveCamera& camera;
    platform::DirectionalLight& key;
};

struct InputChange {
    const char* name;
    std::function<void(const Parts&)> apply;
    bool shows = true; // whether the picture changes with it
};

// A snapshot equal to the last is not drawn; then each single input that changes draws again, and
// the picture is the plain renderer's of the changed scene.
TEST_F(RenderThreadTest, AfterASkippedFrameOneChangedInputDrawsTheChangedScene) {
    const InputChange changes[] = {
        {"a joint transform",
         [](const Parts& s) {
             s.tube.jointTransforms[1].rotation = platform::quaternion(0.6f, {0, 0, 1});
         }},
        {"a joint by the least float step",
         [](const Parts& s) {
             auto& x = s.tube.jointTransforms[1].translation.x;
             x = std::nextafter(x, 1.0f);
         },
         false},
        {"a material tint", [](const Parts& s) { setTint(s.ball, Color(0.2f, 0.3f, 0.9f)); }},
        {"the camera",
         [](const Parts& s) {
             s.camera.look({0, 0, 0}, {1.5f, 0.5f, 6}, {0, 1, 0}, nullptr);
         }},
        {"the camera's field of view", [](const Parts& s) { s.camera.camera.fieldOfViewInDegrees = 35.0f; }},
        {"a light's intensity", [](const Parts& s) { s.key.light.intensity *= 0.5f; }},
        {"an entity disabled", [](const Parts& s) { s.ball.isEnabled = false; }},
        {"an entity moved",
         [](const Parts& s) {
             s.tube.setPosition({0.7f, 0.1f, 0});
         }},
    };
    auto thread = std::make_shared<RenderThread>(drawingWhole());
    for (const InputChange& change : changes) {
        SCOPED_TRACE(change.name);
        SetUp();
        frames.clear();
        auto view = makeView(thread);

        EXPECT_EQ(submit(*view), Submission::handedOver);
        ASSERT_TRUE(runUntil([&] { return frames.size() == 1; }));
        ASSERT_TRUE(frames[0].image) << frames[0].error;
        EXPECT_EQ(rgbaPixels(frames[0]), reference().pixels);

        EXPECT_EQ(submit(*view), Submission::unchanged);
        change.apply({*ball, *tube, *camera, *key});
        EXPECT_EQ(submit(*view), Submission::handedOver);
        EXPECT_EQ(submit(*view), Submission::unchanged);
        ASSERT_TRUE(runUntil([&] { return frames.size() == 2; }));
        thread->waitUntilIdle();
        loop.runPending();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[1].sequence, 2u);
        ASSERT_TRUE(frames[1].image) << frames[1].error;
        EXPECT_EQ(rgbaPixels(frames[1]), reference().pixels);
        EXPECT_EQ(frames[1].image->pixels != frames[0].image->pixels, change.shows);
    }
}

// Once each of a view's buffers has held the scene, submitting it again, moving or still, allocates
// nothing on the main thread: the snapshot's lists and materials are assigned in place.
TEST_F(RenderThreadTest, SubmittingAMovingSceneAllocatesNothingOnceTheBuffersHoldIt) {
    Gate gate;
    auto thread = std::make_shared<RenderThread>(drawingWhole(holdingFirstFrame(gate)));
    auto view = makeView(thread);
    const auto step = [&](int i) {
        tube->jointTransforms[1].rotation = platform::quaternion(0.05f * float(i), {0, 0, 1});
        setTint(*ball, Color(0.1f * float(i % 8), 0.5f, 0.5f));
        ball->isEnabled = i % 3 != 0;
    };
    submit(*view); // drawn first, held at the gate
    gate.waitUntilEntered();
    // The other two buffers take turns; each sees the ball shown and hidden (which moves the tube
    // to another of the snapshot's model slots).
    for (int i = 0; i < 6; ++i) {
        step(i);
        submit(*view);
    }
    {
        test_support::AllocationCounter counter;
        for (int i = 6; i < 15; ++i) {
            step(i);
            EXPECT_EQ(submit(*view), Submission::replaced);
            EXPECT_EQ(submit(*view), Submission::unchanged);
        }
        EXPECT_EQ(counter.count(), 0);
    }
    gate.open();
    ASSERT_TRUE(runUntil([&] { return frames.size() == 2; }));
    EXPECT_EQ(frames[1].sequence, 16u);
    EXPECT_EQ(rgbaPixels(frames[1]), reference().pixels);
}

// Counts the render thread's allocations frame by frame: each frame's count, seen at the start of
// the next one, covers all the thread did for it (drawing, reading back, handing over) and its wait
// for more work.
class RenderThreadAllocations {
public:
    static constexpr int kFrames = 64;

    RenderThread::Options options() {
        RenderThread::Options options;
        options.beforeFrame = [this] {
            // Made on the render thread at its first frame and freed as the thread ends.
            thread_local test_support::AllocationCounter counter;
            const std::lock_guard lock(mutex_);
            if (frames_ < kFrames) totals_[frames_++] = counter.count();
        };
        return options;
    }
    // Allocations made for frame i (counting from 0), once frame i + 1 has started.
    std::int64_t forFrame(int i) const {
        const std::lock_guard lock(mutex_);
        return i + 1 < frames_ ? totals_[i + 1] - totals_[i] : -1;
    }

private:
    mutable std::mutex mutex_;
    std::int64_t totals_[kFrames] = {};
    int frames_ = 0;
};

// Once the view's picture buffers exist, a stream of moving frames of one size allocates nothing on
// the render thread: the pictures go into buffers the window and the frames let go of, and the
// hand-over to the main loop reuses its queue. A new size still draws right.
TEST_F(RenderThreadTest, SteadyFramesAllocateNothingOnTheRenderThread) {
    RenderThreadAllocations allocations;
    auto thread = std::make_shared<RenderThread>(drawingWhole(allocations.options()));
    RenderedFrame shown; // what the window holds: the newest picture only
    RenderView view(thread, loop, [&](const RenderedFrame& frame) { shown = frame; });
    int frame = 0;
    const auto step = [&](const platform::Entity& scene, int width, int height) {
        tube->jointTransforms[1].rotation = platform::quaternion(0.05f * float(frame++), {0, 0, 1});
        ASSERT_EQ(view.submit(scene, *camera, width, height), Submission::handedOver);
        thread->waitUntilIdle();
        loop.runPending();
        ASSERT_TRUE(shown.image) << shown.error;
        ASSERT_EQ(shown.sequence, static_cast<std::uint64_t>(frame));
    };
    constexpr int kWarmUp = 4, kSteady = 12;
    for (int i = 0; i < kWarmUp + kSteady; ++i) step(*root, kSide, kSide);
    EXPECT_EQ(rgbaPixels(shown), reference().pixels);

    // Odd sides (a middle row that stays in place, a row that is not a whole number of blocks) and
    // a picture that is not the same upside down: a red wall from the top rows down past the middle
    // one, and nothing below it.
    auto wall = std::make_shared<platform::ModelEntity>(
        square(20.0f), std::vector<platform::Material>{platform::UnlitMaterial(Color::rgb(0xFF0000))});
    wall->setPosition({0, 19.7f, 0}); // its lower edge a little below the middle of the view
    platform::Entity scene("wall");
    scene.addChild(wall);
    step(scene, kSide + 17, kSide - 7); // ends the count of the last steady frame
    for (int i = kWarmUp; i < kWarmUp + kSteady; ++i) EXPECT_EQ(allocations.forFrame(i), 0) << "frame " << i;
    ASSERT_EQ(shown.image->width, kSide + 17);
    ASSERT_EQ(shown.image->height, kSide - 7);
    const platform::RGBA8Image picture = platform::withOrder(*shown.image, platform::ChannelOrder::rgba);
    const int middle = picture.height / 2;
    const struct {
        int row;
        std::array<int, 4> colour; // R, G, B, A
    } rows[] = {{0, {255, 0, 0, 255}},
                {middle / 2, {255, 0, 0, 255}},
                {middle, {255, 0, 0, 255}},
                {middle + 10, {0, 0, 0, 0}},
                {picture.height - 1, {0, 0, 0, 0}}};
    for (const auto& row : rows)
        for (int x = 0; x < picture.width; ++x) {
            const Pixel p = at(picture, x, row.row);
            ASSERT_EQ((std::array{p.r, p.g, p.b, p.a}), row.colour) << "row " << row.row << ", column " << x;
        }
}

// The part of a picture at region, in R, G, B, A order.
platform::RGBA8Image part(const platform::RGBA8Image& picture, const platform::gl::PixelRect& region) {
    platform::RGBA8Image cut(region.width, region.height);
    for (int y = 0; y < region.height; ++y)
        std::memcpy(cut.pixel(0, y), picture.pixel(region.x, region.y + y), static_cast<std::size_t>(region.width) * 4);
    return cut;
}

// The largest difference of one channel between two pictures of one size.
int largestDifference(const platform::RGBA8Image& a, const platform::RGBA8Image& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) largest = std::max(largest, std::abs(a.pixels[i] - b.pixels[i]));
    return largest;
}

// Covered pixels of a picture outside a region.
int coveredOutside(const platform::RGBA8Image& picture, const platform::gl::PixelRect& region) {
    int covered = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (picture.pixel(x, y)[3] != 0 &&
                (x < region.x || x >= region.x + region.width || y < region.y || y >= region.y + region.height))
                ++covered;
    return covered;
}

// A part of a picture is drawn as the same camera sees the whole picture: its pixels are the whole
// picture's there, whatever part it is, in a target smaller than the picture and
// larger than the part (the first part makes the view's target, the next ones fit it) or as large
// as the picture. Cropped to its content, the part holds every pixel the whole picture covers.
// The edge filter reads a pixel's neighbours, which a part's border cuts off: with it, a part is
// the whole picture's where its border is transparent (cropped to the content, or the whole).
// Where the part's blocks of pixels fall elsewhere than the whole picture's, the rasteriser rounds
// a pixel's interpolated values differently in their last bits, which can turn a channel by one
// level; anything more is a different picture.
TEST_F(RenderThreadTest, APartOfThePictureHasTheWholePicturesPixels) {
    constexpr int kWidth = 300, kHeight = 200; // not square: the projection is the whole picture's
    tube->jointTransforms[1].rotation = platform::quaternion(0.9f, {0, 0, 1}); // its upper half bent out
    ball->setPosition({-1.0f, -0.2f, 0.5f});
    using platform::gl::PixelRect;
    const struct {
        const char* name;
        std::function<void(platform::gl::SceneSnapshot&)> choose;
        std::optional<PixelRect> expected; // none: cropped to the content
        bool filtered;                     // drawn with the edge filter too
    } cases[] = {
        {"an odd part through the tube",
         [](auto& s) {
             s.setRegion({173, 61, 61, 77});
         },
         PixelRect{173, 61, 61, 77}, false},
        {"a part clipped by the left and bottom edges",
         [](auto& s) {
             s.setRegion({-10, 150, 70, 90});
         },
         PixelRect{0, 150, 60, 50}, false},
        {"the lower right corner",
         [](auto& s) {
             s.setRegion({kWidth - 9, kHeight - 5, 9, 5});
         },
         PixelRect{kWidth - 9, kHeight - 5, 9, 5}, false},
        {"cropped to the content, 3 pixels of margin", [](auto& s) { s.cropToContent(3); }, std::nullopt, true},
        {"the whole picture", [](auto&) {}, PixelRect{0, 0, kWidth, kHeight}, true},
    };
    for (const bool edgeFilter : {false, true}) {
        SCOPED_TRACE(edgeFilter ? "edge filter" : "as drawn");
        renderer->settings.edgeFilter = edgeFilter;
        const platform::RGBA8Image whole = draw(kWidth, kHeight);
        ASSERT_GT(coveredPixels(whole), 2000);
        RenderThread::Options options = drawingWhole();
        options.settings.edgeFilter = edgeFilter;
        auto thread = std::make_shared<RenderThread>(options);
        auto view = makeView(thread);
        for (const auto& c : cases) {
            if (edgeFilter && !c.filtered) continue;
            SCOPED_TRACE(c.name);
            frames.clear();
            platform::gl::SceneSnapshot& snapshot = view->snapshot();
            snapshot.capture(*root, *camera, kWidth, kHeight);
            c.choose(snapshot);
            const PixelRect region = snapshot.region();
            if (c.expected) {
                EXPECT_EQ(region, *c.expected);
            } else {
                EXPECT_LT(region.width * region.height, kWidth * kHeight / 2);
                EXPECT_EQ(coveredOutside(whole, region), 0);
            }
            ASSERT_EQ(view->submit(), Submission::handedOver);
            ASSERT_TRUE(runUntil([&] { return frames.size() == 1; }));
            const RenderedFrame& frame = frames[0];
            ASSERT_TRUE(frame.image) << frame.error;
            EXPECT_EQ(frame.region, region);
            EXPECT_EQ(frame.pictureWidth, kWidth);
            EXPECT_EQ(frame.pictureHeight, kHeight);
            ASSERT_EQ(frame.image->width, region.width);
            ASSERT_EQ(frame.image->height, region.height);
            EXPECT_LE(
                largestDifference(platform::withOrder(*frame.image, platform::ChannelOrder::rgba), part(whole, region)),
                1);
        }
        view.reset();
        thread.reset();
    }
}

// Where the crop finds nothing to draw, or cannot tell.
TEST_F(RenderThreadTest, CroppingToTheContentKnowsWhenThereIsNoneAndWhenItCannotTell) {
    using platform::gl::PixelRect;
    const PixelRect whole{0, 0, kSide, kSide};
    const struct {
        const char* name;
        std::function<void()> arrange;
        Color background;
        PixelRect expected;
    } cases[] = {
        {"everything off to the side",
         [&] {
             ball->setPosition({40, 0, 0});
             tube->setPosition({-40, 0, 0});
         },
         Color::clear(), PixelRect{}},
        {"nothing but lights",
         [&] {
             ball->isEnabled = false;
             tube->isEnabled = false;
         },
         Color::clear(), PixelRect{}},
        {"a background to fill", [] {}, Color(0.2f, 0.3f, 0.4f, 1.0f), whole},
        {"a model around the camera",
         [&] {
             ball->setPosition({0, 0, 6});
         },
         Color::clear(), whole},
    };
    auto thread = std::make_shared<RenderThread>(drawingWhole());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange();
        auto view = makeView(thread);
        frames.clear();
        platform::gl::SceneSnapshot& snapshot = view->snapshot();
        snapshot.capture(*root, *camera, kSide, kSide, c.background);
        EXPECT_EQ(snapshot.cropToContent(2), c.expected);
        ASSERT_EQ(view->submit(), Submission::handedOver);
        ASSERT_TRUE(runUntil([&] { return frames.size() == 1; }));
        ASSERT_TRUE(frames[0].image) << frames[0].error;
        EXPECT_EQ(frames[0].image->width, c.expected.width);
        EXPECT_EQ(frames[0].image->height, c.expected.height);
    }
}

// A part that moves and changes its size with every frame is drawn into the view's target and
// buffers as they are: once they have room for it, the frames allocate nothing on the render
// thread (nor does capturing and cropping on the main thread), and the last part is the whole
// picture's there.
TEST_F(RenderThreadTest, PartsOfChangingSizesAllocateNothingOnceTheViewHasRoom) {
    constexpr int kWidth = 160, kHeight = 120;
    RenderThreadAllocations allocations;
    auto thread = std::make_shared<RenderThread>(drawingWhole(allocations.options()));
    RenderedFrame shown;
    RenderView view(thread, loop, [&](const RenderedFrame& frame) { shown = frame; });
    int frame = 0;
    std::int64_t mainThreadAllocations = 0;
    const auto step = [&] {
        const float t = 0.1f * float(frame++);
        ball->setPosition({-1.2f + 0.05f * t, 0.5f - 0.03f * t, 0});
        ball->setScale(glm::vec3(0.8f + 0.2f * std::sin(t)));
        tube->jointTransforms[1].rotation = platform::quaternion(0.4f * std::sin(2 * t), {0, 0, 1});
        {
            test_support::AllocationCounter counter;
            view.snapshot().capture(*root, *camera, kWidth, kHeight);
            view.snapshot().cropToContent(4);
            ASSERT_EQ(view.submit(), Submission::handedOver);
            mainThreadAllocations = counter.count();
        }
        thread->waitUntilIdle();
        loop.runPending();
        ASSERT_TRUE(shown.image) << shown.error;
        ASSERT_EQ(shown.sequence, static_cast<std::uint64_t>(frame));
    };
    constexpr int kWarmUp = 4, kSteady = 16;
    std::vector<platform::gl::PixelRect> regions;
    for (int i = 0; i < kWarmUp + kSteady + 1; ++i) {
        step();
        regions.push_back(shown.region);
        if (i >= kWarmUp) {
            EXPECT_EQ(mainThreadAllocations, 0) << "frame " << i;
        }
    }
    for (int i = kWarmUp; i < kWarmUp + kSteady; ++i) EXPECT_EQ(allocations.forFrame(i), 0) << "frame " << i;
    std::sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a.width < b.width; });
    EXPECT_GT(regions.back().width, regions.front().width + 4); // the parts did change their size
    EXPECT_EQ(largestDifference(platform::withOrder(*shown.image, platform::ChannelOrder::rgba),
                                part(draw(kWidth, kHeight), shown.region)),
              0);
}

// A view's target and picture buffers (whose reserved room follows the target's) stay as large as a
// part once needed while parts are far smaller only for a short while, and shrink once they have
// stayed far smaller.
TEST_F(RenderThreadTest, TheViewsRoomShrinksOnlyOncePartsHaveStayedFarSmaller) {
    constexpr int kPicture = 256;
    auto thread = std::make_shared<RenderThread>(drawingWhole());
    RenderedFrame shown;
    RenderView view(thread, loop, [&](const RenderedFrame& frame) { shown = frame; });
    int frame = 0;
    const auto roomAfter = [&](std::optional<platform::gl::PixelRect> region) {
        setTint(*ball, Color(0.1f + 0.001f * float(frame++), 0.5f, 0.5f)); // never the same picture
        view.snapshot().capture(*root, *camera, kPicture, kPicture);
        if (region) view.snapshot().setRegion(*region);
        EXPECT_EQ(view.submit(), Submission::handedOver);
        thread->waitUntilIdle();
        loop.runPending();
        EXPECT_TRUE(shown.image) << shown.error;
        return shown.image ? shown.image->pixels.capacity() : 0;
    };
    const std::size_t whole = std::size_t(kPicture) * kPicture * 4;
    EXPECT_EQ(roomAfter(std::nullopt), whole);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(roomAfter(platform::gl::PixelRect{100, 100, 20, 20}), whole) << i;
    std::size_t room = whole;
    for (int i = 0; i < 200 && room == whole; ++i) room = roomAfter(platform::gl::PixelRect{100, 100, 20, 20});
    EXPECT_LT(room, whole / 4);
    EXPECT_GE(room, std::size_t(20) * 20 * 4);
}

// Pictures the main thread still holds, more of them than the view keeps buffers for, are never
// drawn over, however many frames come after them.
TEST_F(RenderThreadTest, HeldPicturesStayAsTheyWereWhileMoreFramesAreDrawn) {
    constexpr int kHeld = 5, kFrames = 9;
    auto thread = std::make_shared<RenderThread>(drawingWhole());
    RenderedFrame shown;
    RenderView view(thread, loop, [&](const RenderedFrame& frame) { shown = frame; });
    std::vector<std::shared_ptr<const platform::RGBA8Image>> held;
    std::vector<std::vector<std::uint8_t>> heldPixels;
    for (int i = 0; i < kFrames; ++i) {
        setTint(*ball, Color(0.1f * float(i), 0.9f - 0.1f * float(i), 0.5f));
        submit(view);
        thread->waitUntilIdle();
        loop.runPending();
        ASSERT_EQ(shown.sequence, static_cast<std::uint64_t>(i + 1));
        ASSERT_TRUE(shown.image) << shown.error;
        EXPECT_EQ(rgbaPixels(shown), reference().pixels) << "frame " << i;
        for (const auto& image : held) EXPECT_NE(shown.image, image) << "frame " << i;
        if (i < kHeld) {
            held.push_back(shown.image);
            heldPixels.push_back(shown.image->pixels);
        }
    }
    for (int k = 0; k < kHeld; ++k) EXPECT_TRUE(held[k]->pixels == heldPixels[k]) << "held frame " << k;
}

// A callback that submits again and a render thread that has the next frame ready before the
// callback returns (it waits for it) do not keep the loop in one delivery: each frame comes on a
// turn of its own, after the work posted before it, and the frames keep coming.
TEST_F(RenderThreadTest, AViewThatSubmitsFromItsCallbackLetsTheLoopTakeTurns) {
    constexpr int kFrames = 6;
    auto thread = std::make_shared<RenderThread>(drawingWhole());
    int turns = 0;                // posted work run so far, one piece posted by each callback
    std::vector<int> turnsBefore; // for each frame, those that ran before it came
    RenderView* self = nullptr;
    RenderView view(thread, loop, [&](const RenderedFrame& frame) {
        ASSERT_TRUE(frame.image) << frame.error;
        turnsBefore.push_back(turns);
        loop.post([&] { ++turns; });
        if (turnsBefore.size() == kFrames) return;
        setTint(*ball, Color(0.1f * float(turnsBefore.size()), 0.5f, 0.5f));
        ASSERT_EQ(submit(*self), Submission::handedOver);
        thread->waitUntilIdle(); // the next frame is drawn and waits to be delivered
    });
    self = &view;
    submit(view);
    thread->waitUntilIdle();
    loop.runPending();
    ASSERT_EQ(turnsBefore.size(), std::size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(turnsBefore[i], i) << "frame " << i;
    EXPECT_EQ(turns, kFrames);
    EXPECT_EQ(view.submitted(), std::uint64_t(kFrames));
}

// A main loop whose post() returns once the main thread has run the work, as a blocking queued
// call does: the main thread takes the work with runNext().
class HandingOverLoop final : public platform::MainLoop {
public:
    void post(std::function<void()> work) override {
        std::unique_lock lock(mutex_);
        work_ = std::move(work);
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !pending_; });
    }
    platform::TimerId scheduleOnce(double, std::function<void()>, double) override { return 0; }
    platform::TimerId scheduleRepeating(double, std::function<void()>, double) override { return 0; }
    void cancel(platform::TimerId) override {}

    void runNext() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return pending_; });
        const std::function<void()> work = std::move(work_);
        lock.unlock();
        work();
        lock.lock();
        pending_ = false;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;
    std::function<void()> work_;
};

// The render thread posts a frame holding none of the locks a delivery takes on the main thread:
// with a loop whose post() waits for the main thread to run the delivery, the frame still arrives
// (and the frames after it). A deadlock here hangs the test until ctest stops it.
TEST_F(RenderThreadTest, AFrameIsPostedWithoutTheLocksItsDeliveryTakes) {
    HandingOverLoop handingOver;
    auto thread = std::make_shared<RenderThread>(drawingWhole());
    RenderView view(thread, handingOver, [&](const RenderedFrame& frame) { frames.push_back(frame); });
    for (int i = 1; i <= 3; ++i) {
        setTint(*ball, Color(0.2f * float(i), 0.5f, 0.5f));
        ASSERT_EQ(submit(view), Submission::handedOver);
        handingOver.runNext();
        ASSERT_EQ(frames.size(), std::size_t(i));
        EXPECT_EQ(frames.back().sequence, std::uint64_t(i));
        EXPECT_TRUE(frames.back().image) << frames.back().error;
    }
}

// Whether the frame is being drawn or already posted when the view goes, and also when its own
// callback destroys it, the callback does not run again.
TEST_F(RenderThreadTest, ADestroyedViewHearsNothing) {
    Gate gate;
    auto thread = std::make_shared<RenderThread>(drawingWhole(holdingFirstFrame(gate)));

    auto drawing = makeView(thread);
    submit(*drawing);
    gate.waitUntilEntered();
    drawing.reset();
    gate.open();
    thread->waitUntilIdle();

    auto posted = makeView(thread);
    submit(*posted);
    thread->waitUntilIdle();
    posted.reset();
    loop.runPending();
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(thread->framesDrawn(), 2u);

    std::unique_ptr<RenderView> selfDestroying;
    int heard = 0;
    selfDestroying = std::make_unique<RenderView>(thread, loop, [&](const RenderedFrame&) {
        ++heard;
        selfDestroying.reset();
    });
    submit(*selfDestroying);
    setTint(*ball, Color::white());
    submit(*selfDestroying);
    ASSERT_TRUE(runUntil([&] { return heard > 0; }));
    thread->waitUntilIdle();
    loop.runPending();
    EXPECT_EQ(heard, 1);
}

// Stopping drops what waits, and nothing drawn before reaches a view afterwards, whether it was
// being drawn or already posted.
TEST_F(RenderThreadTest, StoppingDropsPendingFramesAndDeliversNothing) {
    Gate gate;
    auto thread = std::make_shared<RenderThread>(drawingWhole(holdingFirstFrame(gate)));
    auto view = makeView(thread);
    auto other = makeView(thread);
    submit(*view);
    gate.waitUntilEntered();
    submit(*other);
    setTint(*ball, Color::white());
    submit(*view);
    gate.open();
    thread->stop();
    loop.runPending();
    EXPECT_TRUE(frames.empty());
    setTint(*ball, Color::black());
    EXPECT_EQ(submit(*view), Submission::unavailable);
    view.reset();

    auto idle = std::make_shared<RenderThread>(drawingWhole());
    auto posted = makeView(idle);
    submit(*posted);
    idle->waitUntilIdle();
    ASSERT_EQ(idle->framesDrawn(), 1u);
    idle->stop();
    loop.runPending();
    EXPECT_TRUE(frames.empty());
}

// Without a context every view, made before the thread found out or after, hears the one sentence
// once, and submits go nowhere.
TEST_F(RenderThreadTest, WithoutAContextEveryViewHearsGraphicsIsUnavailable) {
    const struct {
        const char* name;
        bool throws;
    } factories[] = {{"a factory that throws", true}, {"a factory that gives nothing", false}};
    for (const auto& factory : factories) {
        SCOPED_TRACE(factory.name);
        frames.clear();
        Gate gate;
        RenderThread::Options options;
        options.makeContext = [&, throws = factory.throws]() -> std::unique_ptr<platform::gl::OffscreenContext> {
            gate.enterFirst();
            if (throws) throw platform::gl::RenderError("There is no OpenGL 3.3 core context.");
            return nullptr;
        };
        auto thread = std::make_shared<RenderThread>(drawingWhole(std::move(options)));
        auto early = makeView(thread);
        submit(*early);
        gate.open();
        ASSERT_TRUE(runUntil([&] { return frames.size() == 1; }));
        auto late = makeView(thread);
        ASSERT_TRUE(runUntil([&] { return frames.size() == 2; }));
        setTint(*ball, Color::white());
        EXPECT_EQ(submit(*early), Submission::unavailable);
        EXPECT_EQ(submit(*late), Submission::unavailable);
        thread->waitUntilIdle();
        loop.runPending();
        ASSERT_EQ(frames.size(), 2u);
        for (const RenderedFrame& frame : frames) {
            EXPECT_EQ(frame.error, "OpenGL graphics is unavailable.");
            EXPECT_FALSE(frame.image);
        }
        EXPECT_EQ(thread->framesDrawn(), 0u);
        EXPECT_EQ(thread->rendererName(), "");
    }
}

} // namespace

} // namespace tumbletoe
