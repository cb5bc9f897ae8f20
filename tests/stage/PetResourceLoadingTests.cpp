// Loading images and files for the scene: the heavy part runs as background work, the rest on the
// loop, and a cancelled task touches nothing.
#include "app/stage/PetBackgroundWork.h"
#include "app/stage/PetResourceLoading.h"

#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/scene/SceneFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

using namespace tumbletoe;
using platform::TextureResource;

// Drives texture and scene loading by hand: a manual loop and a manual work queue share one
// environment, and nothing moves until a test pumps them. Tests start tasks, run the loop once so
// the tasks get as far as queueing their work, check the queue, then call settle and read the
// results. Cancellation is tried both before the first loop turn and from inside a running job.
struct Loading : testing::Test {
    platform::ManualMainLoop loop;
    platform::ManualBackgroundWork work{loop};
    platform::TaskEnvironment environment{&loop, &work};

    // Alternates the two queues because a finished job can post its continuation to the loop, and
    // a resumed task can queue another job. The cap of 20 rounds ends a test whose tasks keep
    // rescheduling instead of hanging it.
    void settle() {
        for (int round = 0; round < 20 && (loop.postedCount() || work.queuedCount()); ++round) {
            loop.runPending();
            work.runAll();
        }
        loop.runPending();
    }

    // Each byte depends only on its index, wrapping at 256 (byte 37 gives 259, stored as 3), so
    // two pictures of one size are identical.
    static platform::RGBA8Image picture(int width, int height) {
        platform::RGBA8Image image(width, height);
        for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7);
        return image;
    }
};

TEST_F(Loading, ATextureIsMadeInTheBackgroundWithItsWholeMipChainAndSemantic) {
    auto handle =
        platform::startTask(environment, PetResourceLoading::texture(picture(16, 4), "Pemberfold Tumbletoe-iris-black",
                                                                     TextureResource::Semantic::normal));
    loop.runPending();
    EXPECT_EQ(work.queuedCount(), 1u) << "the chain is built by background work";
    settle();
    const auto texture = handle.result();
    EXPECT_EQ(texture->name(), "Pemberfold Tumbletoe-iris-black");
    EXPECT_EQ(texture->semantic(), TextureResource::Semantic::normal);
    EXPECT_EQ(texture->levels().size(), 5u); // 16x4, 8x2, 4x1, 2x1, 1x1
}

TEST_F(Loading, ACancelledTaskThrowsBeforeAnythingStarts) {
    auto image = platform::startTask(
        environment, PetResourceLoading::texture(picture(4, 4), "image", TextureResource::Semantic::color));
    auto file = platform::startTask(environment, PetResourceLoading::texture(std::filesystem::path("/nonexistent.png"),
                                                                             "file", TextureResource::Semantic::color));
    auto scene = platform::startTask(environment, PetResourceLoading::entity("/nonexistent.usdz"));
    image.cancel();
    file.cancel();
    scene.cancel();
    // The cancels come before this first turn, so no job is queued and the nonexistent paths
    // surface as CancellationError, not as file errors.
    loop.runPending();
    EXPECT_EQ(work.queuedCount(), 0u);
    settle();
    EXPECT_THROW(image.result(), platform::CancellationError);
    EXPECT_THROW(file.result(), platform::CancellationError);
    EXPECT_THROW(scene.result(), platform::CancellationError);
}

TEST_F(Loading, FilesAreDecodedInTheBackgroundAndTheirErrorsPassThrough) {
    test_support::TempFolder folder("loading");
    const auto path = folder.path() / "coat.png";
    platform::writePng(path, picture(8, 8));
    auto good = platform::startTask(environment, PetResourceLoading::texture(path, "canine-atlas-dog-beagle-tricolor",
                                                                             TextureResource::Semantic::color));
    auto missing = platform::startTask(
        environment, PetResourceLoading::texture(folder.path() / "none.png", "none", TextureResource::Semantic::color));
    auto scene = platform::startTask(environment, PetResourceLoading::entity(folder.path() / "none.usdz"));
    loop.runPending();
    // The missing files count too: they are noticed only when their jobs run.
    EXPECT_EQ(work.queuedCount(), 3u);
    settle();
    EXPECT_EQ(good.result()->levels().size(), 4u);
    EXPECT_EQ(good.result()->image().pixels, picture(8, 8).pixels);
    EXPECT_THROW(missing.result(), platform::TextureError);
    EXPECT_THROW(scene.result(), platform::SceneFileError);
}

// The job cancels the very task that awaits it, then records whether its stop token saw that. Both
// pointers are used when the job runs, so their targets must outlive it.
platform::Task<int> cancelWhileRunning(platform::TaskHandle<int>* self, bool* sawStop) {
    auto job = [self, sawStop](std::stop_token stop) {
        self->cancel();
        *sawStop = stop.stop_requested();
        return 3;
    };
    co_return co_await PetBackgroundWork::run(std::move(job));
}

TEST_F(Loading, CancellingTheCallerNeverInterruptsRunningWork) {
    bool sawStop = false;
    // Declared first so its address can be passed; the job uses it only during settle, after the
    // assignment.
    platform::TaskHandle<int> handle;
    handle = platform::startTask(environment, cancelWhileRunning(&handle, &sawStop));
    settle();
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(handle.result(), 3) << "the caller gets what the running work ended with";
}

} // namespace
