#include "tests/gl/RenderFixture.h"

#include "platform/core/MemoryRetention.h"
#include "platform/gl/GpuCache.h"

#include <algorithm>
#include <utility>

using namespace platform;

namespace {

// The studio sky is on the GPU before each test, so that the counts are the test's own.
class TextureUpload : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        // The stripes below are a texel wide, and magnified little: the edge filter would soften them.
        renderer->settings.edgeFilter = false;
        ASSERT_TRUE(renderer->uploadAhead(*root));
    }
};

// Black and white columns one texel wide: every level but the first is an even grey.
std::shared_ptr<TextureResource> stripes(int side, TextureResource::MipmapsMode mode) {
    RGBA8Image image(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            p[0] = p[1] = p[2] = x % 2 ? 255 : 0;
            p[3] = 255;
        }
    return TextureResource::generate(image, "stripes", {TextureResource::Semantic::color, mode});
}

std::shared_ptr<ModelEntity> wearing(const std::shared_ptr<TextureResource>& texture, float half) {
    UnlitMaterial m;
    m.color.texture = texture;
    return std::make_shared<ModelEntity>(square(half), std::vector<Material>{m});
}

// The darkest and lightest green in the middle of the picture.
std::pair<int, int> range(const RGBA8Image& image) {
    int lowest = 255, highest = 0;
    for (int y = 40; y < 56; ++y)
        for (int x = 40; x < 56; ++x) {
            lowest = std::min(lowest, at(image, x, y).g);
            highest = std::max(highest, at(image, x, y).g);
        }
    return {lowest, highest};
}

} // namespace

TEST_F(TextureUpload, NewTexturesArriveWithinTheBudgetCoarsestFirst) {
    // 128 texels across, magnified: level 0 shows its stripes, any coarser level an even grey.
    // The coarse levels (32 by 32 and below, 5460 bytes) fit a budget of 20 KB, the 64 by 64 level
    // (16 KB) comes next frame, and the first level, larger than the whole budget, the frame
    // after on its own.
    renderer->settings.textureUploadBudget = 20 * 1024;
    root->addChild(wearing(stripes(128, TextureResource::MipmapsMode::allocateAndGenerateAll), 4.0f));

    const auto first = range(draw());
    EXPECT_EQ(renderer->lastFrame().textureUploads, 1u);
    EXPECT_EQ(renderer->lastFrame().texturesIncomplete, 1u);
    EXPECT_LE(renderer->lastFrame().textureBytesUploaded, 20u * 1024);
    EXPECT_GT(renderer->lastFrame().textureBytesUploaded, 5000u);
    EXPECT_LT(first.second - first.first, 12) << "drawn with its coarse levels";
    EXPECT_NEAR(first.first, 188, 8);

    draw();
    EXPECT_EQ(renderer->lastFrame().textureBytesUploaded, 64u * 64 * 4);
    EXPECT_EQ(renderer->lastFrame().texturesIncomplete, 1u);

    const auto last = range(draw());
    EXPECT_EQ(renderer->lastFrame().textureBytesUploaded, 128u * 128 * 4);
    EXPECT_EQ(renderer->lastFrame().texturesIncomplete, 0u);
    EXPECT_GT(last.second - last.first, 150) << "the stripes show";

    draw();
    EXPECT_EQ(renderer->lastFrame().textureUploads, 0u);
    EXPECT_EQ(renderer->lastFrame().textureBytesUploaded, 0u);
}

TEST_F(TextureUpload, ABudgetServesEveryNewTextureBeforeTheFinestLevelsOfAny) {
    // 24 KB: room for both textures' levels down to 32 by 32 (5460 bytes each), not for a 64 by 64
    // level (16 KB) on top. Taken one texture at a time, the first would get its 64 by 64 level and
    // the second would stop at 16 by 16.
    gl::GpuCache cache(context->loader());
    const std::vector<std::shared_ptr<TextureResource>> textures{
        stripes(128, TextureResource::MipmapsMode::allocateAndGenerateAll),
        stripes(128, TextureResource::MipmapsMode::allocateAndGenerateAll)};
    gl::GpuCache::Uploads uploads(24 * 1024);
    EXPECT_FALSE(cache.upload(textures, uploads));
    for (const auto& texture : textures) EXPECT_EQ(cache.find(texture->identifier())->finestLevel, 2);
    EXPECT_EQ(uploads.textures, 2u);
    EXPECT_EQ(uploads.textureBytes, 2u * 5460);
}

TEST_F(TextureUpload, ATextureIsNeverDrawnWithoutALevel) {
    // With no budget at all, a new texture's coarsest level still goes up with the frame that
    // first draws it; for a texture without mipmaps that is the picture itself.
    renderer->settings.textureUploadBudget = 0;
    root->addChild(wearing(stripes(128, TextureResource::MipmapsMode::none), 4.0f));
    const auto [low, high] = range(draw());
    EXPECT_GT(high - low, 150);
    EXPECT_EQ(renderer->lastFrame().texturesIncomplete, 0u);

    // A mip chain gets its 1 by 1 level and, the budget being empty, one level more.
    root->addChild(wearing(stripes(128, TextureResource::MipmapsMode::allocateAndGenerateAll), 1.0f));
    draw();
    EXPECT_EQ(renderer->lastFrame().textureBytesUploaded, 4u + 16u);
    EXPECT_EQ(renderer->lastFrame().texturesIncomplete, 1u);
}

TEST_F(TextureUpload, UploadAheadLeavesTheFrameNothingToUpload) {
    renderer->settings.textureUploadBudget = 32 * 1024;
    auto model = wearing(stripes(128, TextureResource::MipmapsMode::allocateAndGenerateAll), 4.0f);
    model->isEnabled = false; // a look not swapped in yet
    root->addChild(model);
    int calls = 1;
    while (!renderer->uploadAhead(*root)) ASSERT_LT(++calls, 10);
    EXPECT_EQ(calls, 2); // the mesh, 5460 bytes and 16 KB, then 64 KB alone
    model->isEnabled = true;
    const auto [low, high] = range(draw());
    EXPECT_EQ(renderer->lastFrame().meshUploads, 0u);
    EXPECT_EQ(renderer->lastFrame().textureUploads, 0u);
    EXPECT_GT(high - low, 150);
}

TEST_F(TextureUpload, RenderersSharingACacheUploadEachResourceOnce) {
    auto cache = std::make_shared<gl::GpuCache>(context->loader());
    gl::Renderer first(context->loader(), cache), second(context->loader(), cache);
    EXPECT_EQ(second.cache(), cache);
    addKeyLight(*root, {-4, 4, 6});
    PhysicallyBasedMaterial coat = matte(Color::white());
    coat.baseColor.texture = stripes(64, TextureResource::MipmapsMode::allocateAndGenerateAll);
    root->addChild(std::make_shared<ModelEntity>(MeshResource::generateSphere(1.0f), std::vector<Material>{coat}));
    root->addChild(wearing(stripes(32, TextureResource::MipmapsMode::none), 0.5f));

    gl::RenderTarget target(context->functions(), 96, 96);
    first.render(*root, *camera, target);
    const RGBA8Image byFirst = target.readPixels();
    EXPECT_EQ(first.lastFrame().meshUploads, 2u);
    EXPECT_EQ(first.lastFrame().textureUploads, 3u); // the two and the studio sky
    second.render(*root, *camera, target);
    EXPECT_EQ(second.lastFrame().meshUploads, 0u);
    EXPECT_EQ(second.lastFrame().textureUploads, 0u);
    EXPECT_EQ(second.lastFrame().drawCalls, 2u);
    EXPECT_EQ(target.readPixels().pixels, byFirst.pixels);

    // A renderer with a cache of its own uploads everything again.
    gl::Renderer alone(context->loader());
    alone.render(*root, *camera, target);
    EXPECT_EQ(alone.lastFrame().meshUploads, 2u);
    EXPECT_NE(alone.cache(), cache);
}

// Copies whose resources are gone go at a sweep, and only a sweep that dropped one asks for the
// freed memory to go back to the system.
TEST_F(TextureUpload, ASweepThatDropsCopiesAsksForTheMemoryBack) {
    int asked = 0;
    setFreedMemoryGiveBack([&asked] {
        ++asked;
        freedMemoryGiveBackStarted();
    });
    {
        gl::GpuCache cache(context->loader());
        gl::GpuCache::Uploads uploads(std::size_t{1} << 20);
        auto mesh = MeshResource::generateSphere(1.0f);
        auto texture = stripes(32, TextureResource::MipmapsMode::allocateAndGenerateAll);
        cache.mesh(mesh, uploads);
        cache.texture(texture, uploads);
        cache.purge();
        EXPECT_EQ(asked, 0);
        EXPECT_EQ(cache.meshCount() + cache.textureCount(), 2u);

        texture.reset();
        cache.purge();
        EXPECT_EQ(cache.textureCount(), 0u);
        EXPECT_EQ(asked, 1);
        mesh.reset();
        cache.purge();
        EXPECT_EQ(cache.meshCount(), 0u);
        EXPECT_EQ(asked, 2);
        cache.purge();
        EXPECT_EQ(asked, 2);
    }
    setFreedMemoryGiveBack({});
}

// A copy no frame has looked up for the cache's idle frames goes even while its resource lives on
// (a species no longer shown, held by a cache of the model); one in use stays, and one looked up
// again is copied again.
TEST_F(TextureUpload, CopiesNoFrameUsesGoAfterTheIdleFrames) {
    gl::GpuCache cache(context->loader());
    cache.setIdleFrames(45);
    gl::GpuCache::Uploads uploads(std::size_t{1} << 20);
    auto shown = MeshResource::generateSphere(1.0f);
    auto hidden = MeshResource::generateSphere(2.0f);
    auto coat = stripes(32, TextureResource::MipmapsMode::allocateAndGenerateAll);
    auto oldCoat = stripes(16, TextureResource::MipmapsMode::allocateAndGenerateAll);
    cache.mesh(hidden, uploads);
    cache.texture(oldCoat, uploads);
    const auto frame = [&] {
        cache.mesh(shown, uploads);
        cache.texture(coat, uploads);
        cache.purgeNowAndThen();
    };
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_EQ(cache.meshCount(), 2u);
    EXPECT_EQ(cache.textureCount(), 2u);
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_EQ(cache.meshCount(), 1u);
    EXPECT_EQ(cache.textureCount(), 1u);
    EXPECT_EQ(cache.find(oldCoat->identifier()), nullptr);

    gl::GpuCache::Uploads again(std::size_t{1} << 20);
    EXPECT_EQ(cache.mesh(hidden, again).parts.size(), hidden->parts().size());
    EXPECT_EQ(again.meshes, 1u);
    cache.texture(oldCoat, again);
    EXPECT_EQ(cache.meshCount(), 2u);
    EXPECT_EQ(cache.textureCount(), 2u);
}
