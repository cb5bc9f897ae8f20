// The sleigh of a flight drawn by the render thread (EGL, no display) over the generated Santa
// scene built in memory: the camera's fit, the layer beneath the particles, the turn of a flight
// from right to left, no pose while out of view, the picture in the layer for both kinds, the paced
// kind's own ticks, and a renderer without OpenGL.
#include "app/seasonal/coordinator/SeasonalSantaSleigh.h"

#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/gl/MeshLevels.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderView.h"
#include "platform/scene/ModelEntity.h"
#include "platform/scene/SceneFile.h"
#include "tools/santagen/SantaSceneBuilder.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tumbletoe {
namespace {

const SantaScene::Template& generated() {
    static const SantaScene::Template prepared = [] {
        SantaGen::Scene scene = SantaGen::build();
        return SantaScene::Template{platform::SceneFile::makeEntity(scene.layer), scene.manifest};
    }();
    return prepared;
}

std::optional<SantaScene::Template> copy() {
    return SantaScene::Template{generated().entity->clone(true), generated().manifest};
}

SeasonalFlight flight(bool leftToRight, double progress) {
    SeasonalFlight result;
    result.identifier = 1;
    result.displayID = 1;
    result.leftToRight = leftToRight;
    result.startVerticalFraction = 0.5;
    result.endVerticalFraction = 0.6;
    result.duration = 25;
    result.elapsed = progress * result.duration;
    return result;
}

class SleighTest : public ::testing::Test {
protected:
    SleighTest() {
        loop.onTimeChange([this](double now) {
            clock.advance(now - loopTime);
            loopTime = now;
        });
        foreground->setFrame({0, 0, viewport.width, viewport.height});
        foreground->addSublayer(particles);
    }

    std::unique_ptr<SeasonalSantaSleigh> make(bool paced, std::shared_ptr<platform::gl::RenderThread> renderer = {}) {
        SeasonalSantaPlacement placement;
        placement.displayID = 1;
        placement.parent = foreground;
        placement.below = particles;
        placement.advance = [this](double step) {
            steps.push_back(step);
            if (onStep) onStep(step);
        };
        placement.redraw = [this] { ++redraws; };
        placement.failed = [this](const std::string& text) { failures.push_back(text); };
        SeasonalSleighServices services{&loop, &clock, renderer ? renderer : thread, paced};
        return std::make_unique<SeasonalSantaSleigh>(std::move(placement), services, copy());
    }
    // Lets the render thread draw what was handed over and delivers it.
    void settle(platform::gl::RenderThread& renderer) {
        renderer.waitUntilIdle();
        loop.runPending();
    }

    platform::ManualMainLoop loop;
    double loopTime = 0;
    platform::ManualClock clock;
    std::shared_ptr<platform::gl::RenderThread> thread = platform::gl::RenderThread::shared();
    SeasonalSize viewport{1440, 876};
    std::shared_ptr<platform::layers::Layer> foreground = std::make_shared<platform::layers::Layer>();
    std::shared_ptr<platform::layers::Layer> particles = std::make_shared<platform::layers::Layer>();
    std::vector<double> steps;
    std::function<void(double)> onStep;
    int redraws = 0;
    std::vector<std::string> failures;
};

TEST_F(SleighTest, TheCameraFramesThePaddedRigAndTheLayerGoesBeneathTheParticles) {
    auto sleigh = make(false);
    const SantaFlightRig& rig = sleigh->rig();
    const platform::BoundingBox bounds = rig.root()->visualBounds(true, &sleigh->content(), false);
    const glm::vec3 e = bounds.extents();
    const float width = std::max(rig.width(), 1.0f) * 1.12f;
    const float height = std::max({rig.height(), e.y * 0.98722726f + e.z * 0.15931821f, 1.0f}) * 1.16f;
    EXPECT_FLOAT_EQ(static_cast<float>(sleigh->aspect()), width / height);
    EXPECT_GT(sleigh->aspect(), 1.0);
    EXPECT_LT(sleigh->aspect(), 20.0);
    const float distance = height / 0.17497732f;
    const glm::vec3 eye = sleigh->camera().position();
    EXPECT_NEAR(eye.x, 0, 1e-4);
    EXPECT_NEAR(eye.y, distance * 0.15931821f, 1e-3 * distance);
    EXPECT_NEAR(eye.z, distance * 0.98722726f, 1e-3 * distance);
    EXPECT_FLOAT_EQ(sleigh->camera().camera.fieldOfViewInDegrees, 10);
    EXPECT_FLOAT_EQ(sleigh->camera().camera.far, std::max(4 * distance, 1000.0f));
    // The camera looks at the origin: its -z axis points from the eye there.
    const glm::vec3 forward = sleigh->camera().orientation() * glm::vec3(0, 0, -1);
    EXPECT_NEAR(glm::dot(forward, glm::normalize(-eye)), 1.0f, 1e-5);
    // Stage: content, camera, three lights.
    EXPECT_EQ(sleigh->stage().children().size(), 5u);
    ASSERT_EQ(foreground->sublayers().size(), 2u);
    EXPECT_EQ(foreground->sublayers()[0], sleigh->layer());
    EXPECT_EQ(foreground->sublayers()[1], particles);
    sleigh->destroy();
    EXPECT_EQ(foreground->sublayers().size(), 1u);
    EXPECT_TRUE(sleigh->rig().destroyed());
}

TEST_F(SleighTest, OutOfViewNothingIsPosedAndARightToLeftFlightTurnsOnce) {
    auto sleigh = make(false);
    sleigh->update(flight(false, 0), viewport);
    EXPECT_TRUE(sleigh->isHidden());
    EXPECT_FALSE(sleigh->lastPoseTime().has_value());
    EXPECT_FALSE(sleigh->lastFacing().has_value());
    EXPECT_EQ(sleigh->submissions(), 0u);
    // The layer is where the flight's rectangle says, outside the right edge.
    EXPECT_EQ(sleigh->frame(), SeasonalSantaSleigh::wholeFrame(flight(false, 0).frame(viewport, sleigh->aspect())));
    EXPECT_GE(sleigh->frame().x, viewport.width);

    sleigh->update(flight(false, 0.5), viewport);
    EXPECT_FALSE(sleigh->isHidden());
    EXPECT_EQ(sleigh->lastFacing(), false);
    EXPECT_EQ(sleigh->lastPoseTime(), 12.5);
    const glm::quat turn = sleigh->content().orientation();
    EXPECT_NEAR(std::abs(glm::dot(turn, glm::angleAxis(3.14159265f, glm::vec3(0, 1, 0)))), 1.0f, 1e-6);
    // The rig's centre stays at the stage's origin.
    const glm::vec3 centre = turn * sleigh->center() + sleigh->content().position();
    EXPECT_NEAR(glm::length(centre), 0.0f, 1e-4);
    EXPECT_EQ(sleigh->submissions(), 1u);
    // The same time again poses and draws nothing.
    sleigh->update(flight(false, 0.5), viewport);
    EXPECT_EQ(sleigh->submissions(), 1u);
    // Out of view at the end.
    sleigh->update(flight(false, 1.0), viewport);
    EXPECT_TRUE(sleigh->isHidden());
    EXPECT_EQ(sleigh->lastPoseTime(), 12.5);
}

TEST_F(SleighTest, EachKindPutsThePictureInItsLayer) {
    for (const bool paced : {false, true}) {
        auto sleigh = make(paced);
        sleigh->update(flight(true, 0.5), viewport);
        settle(*thread);
        ASSERT_TRUE(failures.empty()) << failures.front();
        ASSERT_EQ(sleigh->frames(), 1u) << paced;
        const auto& picture = sleigh->layer()->contents();
        ASSERT_NE(picture, nullptr);
        // The layer lies on whole points at the picture's own size, so the window copies the
        // picture as it is.
        const SeasonalRect frame = sleigh->frame();
        EXPECT_EQ(picture->width, frame.width);
        EXPECT_EQ(picture->height, frame.height);
        EXPECT_EQ(frame.x, std::round(frame.x));
        EXPECT_EQ(frame.y, std::round(frame.y));
        // Something drawn, and clear around it.
        int opaque = 0;
        for (int y = 0; y < picture->height; y += 2)
            for (int x = 0; x < picture->width; x += 2) opaque += picture->pixel(x, y)[3] == 255;
        EXPECT_GT(opaque, 100);
        EXPECT_EQ(picture->pixel(0, 0)[3], 0);
        EXPECT_GT(redraws, 0);
        redraws = 0;
    }
}

TEST_F(SleighTest, ThePacedKindStepsOnItsOwnTicksWhileItHasAnInterval) {
    auto sleigh = make(true);
    sleigh->running = true;
    sleigh->update(flight(true, 0.5), viewport);
    sleigh->setInterval(1.0 / 30.0);
    loop.advance(0.5);
    EXPECT_GE(steps.size(), 12u);
    for (double step : steps) EXPECT_NEAR(step, 1.0 / 30.0, 1e-6);
    sleigh->setInterval(std::nullopt);
    const std::size_t count = steps.size();
    loop.advance(0.5);
    EXPECT_EQ(steps.size(), count);
    settle(*thread);
}

// The columns of the picture that one pair of the team covers, drawn alone (the rest of the scene
// left out), as the sleigh's camera sees it at a flight's time; [first, last], or none when nothing
// is drawn.
struct Columns {
    int first = 0;
    int last = -1;
};

TEST_F(SleighTest, AtTheCloseUpEachPairOfReindeerKeepsClearOfTheNext) {
    // The close-up of the flights' strip: a right-to-left flight over 1440 x 876, over one gallop
    // stride (its period is 2 pi / 8.796 s) at eight moments.
    auto sleigh = make(false);
    const SantaFlightRig& rig = sleigh->rig();
    std::vector<Columns> pairs;
    platform::gl::RenderView view(thread, loop, [&](const platform::gl::RenderedFrame& frame) {
        ASSERT_TRUE(frame.error.empty()) << frame.error;
        Columns columns{frame.pictureWidth, -1};
        for (int y = 0; y < frame.image->height; ++y)
            for (int x = 0; x < frame.image->width; ++x)
                if (frame.image->pixel(x, y)[3] > 24) {
                    columns.first = std::min(columns.first, frame.region.x + x);
                    columns.last = std::max(columns.last, frame.region.x + x);
                }
        pairs.push_back(columns);
    });
    const auto enableOnly = [&](std::int64_t pair) {
        rig.sleigh()->isEnabled = pair < 0;
        for (const SantaFlightRig::DrivenMesh& strap : rig.reins()) strap.entity->isEnabled = pair < 0;
        for (const SantaFlightRig::Reindeer& deer : rig.deer())
            deer.entity->isEnabled = pair < 0 || deer.definition.pair == pair || (pair == 4 && deer.definition.rudolph);
    };
    for (int moment = 0; moment < 8; ++moment) {
        SeasonalFlight at = flight(false, 0.56);
        at.elapsed += moment * (2 * 3.14159265 / 8.7964592) / 8;
        sleigh->update(at, viewport);
        settle(*thread);
        const int width = SeasonalSantaSleigh::pixels(sleigh->frame().width);
        const int height = SeasonalSantaSleigh::pixels(sleigh->frame().height);
        pairs.clear();
        // The four pairs from the sleigh forwards, then Rudolph alone at the front.
        for (std::int64_t pair = 0; pair <= 4; ++pair) {
            enableOnly(pair);
            view.submit(sleigh->stage(), sleigh->camera(), width, height);
            settle(*thread);
        }
        enableOnly(-1);
        ASSERT_EQ(pairs.size(), 5u);
        for (std::size_t k = 0; k + 1 < pairs.size(); ++k) {
            ASSERT_GE(pairs[k].last, pairs[k].first) << "pair " << k << " drew nothing";
            // Right to left: each pair further forward lies further left, a clear gap (a fiftieth of
            // the picture's width) between them.
            EXPECT_GT(pairs[k].first - pairs[k + 1].last, width / 50)
                << "moment " << moment << ": pair " << k + 1 << " reaches column " << pairs[k + 1].last << ", pair "
                << k << " begins at " << pairs[k].first << " (picture " << width << " x " << height << ")";
        }
    }
}

// The separate runs of covered pixels (touching across an edge or a corner) in a picture.
int runsOfCoveredPixels(const platform::RGBA8Image& image) {
    std::vector<char> seen(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0);
    // Marks the pixel seen and tells whether it began unseen and covered.
    const auto take = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height || image.pixel(x, y)[3] == 0) return false;
        char& at =
            seen[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)];
        return !std::exchange(at, char(1));
    };
    int runs = 0;
    std::vector<std::pair<int, int>> pending;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            if (!take(x, y)) continue;
            ++runs;
            pending.push_back({x, y});
            while (!pending.empty()) {
                const auto [px, py] = pending.back();
                pending.pop_back();
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (take(px + dx, py + dy)) pending.push_back({px + dx, py + dy});
            }
        }
    return runs;
}

TEST_F(SleighTest, TheReinsAreUnbrokenThinLines) {
    // Each strap is a tube a few hundredths of a unit across, under two pixels wide in the picture:
    // drawn as a thin line it shows as one unbroken run from the sleigh to its reindeer, so the nine
    // straps drawn alone make at most nine runs, on a small display as on a large one.
    auto sleigh = make(false);
    const SantaFlightRig& rig = sleigh->rig();
    ASSERT_FALSE(rig.reins().empty());
    for (const SantaFlightRig::DrivenMesh& strap : rig.reins())
        for (const platform::Material& material : strap.entity->model->materials)
            EXPECT_TRUE(std::visit([](const auto& m) { return m.thinLine; }, material));

    std::shared_ptr<const platform::RGBA8Image> picture;
    platform::gl::RenderView view(thread, loop, [&](const platform::gl::RenderedFrame& frame) {
        ASSERT_TRUE(frame.error.empty()) << frame.error;
        picture = frame.image;
    });
    rig.sleigh()->isEnabled = false;
    for (const SantaFlightRig::Reindeer& deer : rig.deer()) deer.entity->isEnabled = false;
    for (const SeasonalSize display : {SeasonalSize{640, 400}, SeasonalSize{1440, 876}}) {
        sleigh->update(flight(true, 0.5), display);
        view.submit(sleigh->stage(), sleigh->camera(), SeasonalSantaSleigh::pixels(sleigh->frame().width),
                    SeasonalSantaSleigh::pixels(sleigh->frame().height));
        settle(*thread);
        ASSERT_NE(picture, nullptr);
        EXPECT_LE(runsOfCoveredPixels(*picture), static_cast<int>(rig.deer().size()))
            << "over " << display.width << " x " << display.height << ", a picture of " << picture->width << " x "
            << picture->height;
        picture.reset();
    }
}

TEST_F(SleighTest, AtItsLargestTheSleighDrawsUnderHalfTheScenesTriangles) {
    // The scene holds the catalogue's 150,001 triangles or more; at the sleigh's largest picture
    // (1100 points wide, over a 1920 x 1080 display) the renderer needs far fewer, once the level
    // worker has made the meshes' levels.
    auto sleigh = make(false);
    const SeasonalSize display{1920, 1080};
    std::size_t drawn = 0;
    std::string error;
    platform::gl::RenderView view(thread, loop, [&](const platform::gl::RenderedFrame& frame) {
        error = frame.error;
        drawn = frame.statistics.triangles;
    });
    sleigh->update(flight(true, 0.5), display);
    const int width = SeasonalSantaSleigh::pixels(sleigh->frame().width);
    EXPECT_EQ(width, 1100);
    const auto draw = [&] {
        view.submit(sleigh->stage(), sleigh->camera(), width, SeasonalSantaSleigh::pixels(sleigh->frame().height));
        settle(*thread);
    };
    draw();
    ASSERT_TRUE(
        platform::gl::LevelWorker::shared()->waitUntilIdle(std::chrono::steady_clock::now() + std::chrono::minutes(2)));
    sleigh->update(flight(true, 0.51), display);
    draw();
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_GE(sleigh->rig().triangles(), 150'001);
    EXPECT_LT(drawn, 75'000u);
}

TEST_F(SleighTest, ThePacedKindMovesAtEveryStepAndDrawsEveryOther) {
    // The coordinator's part of a step: the flight moves on by the step and the sleigh follows.
    auto sleigh = make(true);
    SeasonalFlight moving = flight(true, 0.3);
    std::vector<double> places;
    onStep = [&](double step) {
        moving.elapsed += step;
        sleigh->update(moving, viewport);
        places.push_back(sleigh->frame().x);
    };
    sleigh->running = true;
    sleigh->update(moving, viewport);
    const std::uint64_t first = sleigh->submissions();
    sleigh->setInterval(1.0 / 30.0);
    loop.advance(1.0);
    settle(*thread);
    ASSERT_GE(steps.size(), 29u);
    // The layer moved at every step (the flight crosses the display in 25 s) ...
    for (std::size_t k = 1; k < places.size(); ++k) EXPECT_GT(places[k], places[k - 1]) << k;
    // ... and a new picture came with every other one.
    const std::uint64_t drawn = sleigh->submissions() - first;
    EXPECT_GE(drawn, steps.size() / 2 - 1);
    EXPECT_LE(drawn, steps.size() / 2 + 1);
    sleigh->setInterval(std::nullopt);
}

TEST_F(SleighTest, WithoutOpenGLTheFailureIsToldOnce) {
    platform::gl::RenderThread::Options options;
    options.makeContext = []() -> std::unique_ptr<platform::gl::OffscreenContext> { return nullptr; };
    auto renderer = std::make_shared<platform::gl::RenderThread>(options);
    auto sleigh = make(false, renderer);
    sleigh->update(flight(true, 0.5), viewport);
    settle(*renderer);
    sleigh->update(flight(true, 0.6), viewport);
    settle(*renderer);
    EXPECT_EQ(failures, (std::vector<std::string>{"OpenGL graphics is unavailable."}));
    EXPECT_EQ(sleigh->frames(), 0u);
}

} // namespace
} // namespace tumbletoe
