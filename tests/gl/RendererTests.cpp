#include "platform/gl/SceneSnapshot.h"
#include "tests/gl/RenderFixture.h"

#include <glm/gtc/constants.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// Counts this program's C++ allocations while a test asks for it.
namespace {
std::atomic<bool> countingAllocations{false};
std::atomic<long> allocationCount{0};
} // namespace

void* operator new(std::size_t size) {
    if (countingAllocations.load(std::memory_order_relaxed)) allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replacement pair is malloc and free, which the compiler cannot see as matching.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace platform;

namespace {

using Renderer = RenderFixture;

float luminance(Pixel p) { return 0.2126f * p.r + 0.7152f * p.g + 0.0722f * p.b; }

// Four quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
std::shared_ptr<TextureResource> quadrantTexture() {
    RGBA8Image image(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            bool top = y < 4, left = x < 4;
            p[0] = (top && left) || (!top && !left) ? 255 : 0;
            p[1] = (top && !left) || (!top && !left) ? 255 : 0;
            p[2] = (!top && left) || (!top && !left) ? 255 : 0;
            p[3] = 255;
        }
    return TextureResource::generate(image, "quadrants", {TextureResource::Semantic::color});
}

} // namespace

TEST_F(Renderer, LitSphereOnTransparentBackground) {
    addKeyLight(*root, {-4, 4, 6});
    root->addChild(sphere(matte(Color::white())));
    RGBA8Image image = draw();

    EXPECT_EQ(at(image, 0, 0).a, 0);
    EXPECT_EQ(at(image, 95, 95).a, 0);
    EXPECT_EQ(at(image, 0, 95).a, 0);
    Pixel centre = at(image, 48, 48);
    EXPECT_EQ(centre.a, 255);
    EXPECT_GT(luminance(centre), 60.0f);
    // The key light comes from the upper left: that side is brighter than the lower right.
    EXPECT_GT(luminance(at(image, 38, 38)), luminance(at(image, 58, 58)) + 20.0f);
    // Premultiplied: no colour channel ever exceeds alpha.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c) ASSERT_LE(image.pixels[i + c], image.pixels[i + 3]);
}

TEST_F(Renderer, SrgbTintIsLinearisedForShading) {
    // An unlit mid-grey tint is drawn back exactly as its sRGB value.
    auto model =
        std::make_shared<ModelEntity>(square(3.0f), std::vector<Material>{UnlitMaterial(Color::rgb(0x808080))});
    root->addChild(model);
    Pixel centre = at(draw(), 48, 48);
    EXPECT_NEAR(centre.r, 128, 1);
    EXPECT_NEAR(centre.g, 128, 1);
    EXPECT_EQ(centre.a, 255);
}

TEST_F(Renderer, DisabledSubtreesLeaveNoPixel) {
    addKeyLight(*root, {0, 0, 5});
    auto parent = std::make_shared<Entity>("parent");
    auto child = sphere(matte(Color::white()));
    parent->addChild(child);
    root->addChild(parent);
    ASSERT_GT(coveredPixels(draw()), 100);

    child->isEnabled = false;
    EXPECT_EQ(coveredPixels(draw()), 0);

    child->isEnabled = true;
    parent->isEnabled = false;
    EXPECT_EQ(coveredPixels(draw()), 0);
    EXPECT_EQ(renderer->lastFrame().drawCalls, 0u);
}

TEST_F(Renderer, ParentTransformMovesAndScalesChild) {
    addKeyLight(*root, {0, 0, 5});
    auto parent = std::make_shared<Entity>("parent");
    auto child = sphere(matte(Color::white()), 0.5f);
    child->setPosition({0.0f, 0.5f, 0.0f});
    parent->addChild(child);
    root->addChild(parent);
    RGBA8Image before = draw();
    glm::vec2 start = coverageCentre(before);

    parent->setPosition({1.0f, 0.0f, 0.0f});
    parent->setScale(glm::vec3(2.0f));
    RGBA8Image after = draw();
    glm::vec2 moved = coverageCentre(after);
    EXPECT_GT(moved.x, start.x + 10.0f); // right on the picture
    EXPECT_LT(moved.y, start.y - 5.0f);  // the scaled offset lifts it (rows grow downwards)
    EXPECT_GT(coveredPixels(after), coveredPixels(before) * 3);
}

TEST_F(Renderer, TextureRowsAndColumnsAreTheRightWayRound) {
    auto model = std::make_shared<ModelEntity>(square(1.5f), std::vector<Material>{[] {
                                                   UnlitMaterial m;
                                                   m.color.texture = quadrantTexture();
                                                   return m;
                                               }()});
    root->addChild(model);
    RGBA8Image image = draw();
    Pixel topLeft = at(image, 36, 36), topRight = at(image, 60, 36);
    Pixel bottomLeft = at(image, 36, 60), bottomRight = at(image, 60, 60);
    EXPECT_GT(topLeft.r, 200);
    EXPECT_LT(topLeft.g, 40);
    EXPECT_GT(topRight.g, 200);
    EXPECT_LT(topRight.r, 40);
    EXPECT_GT(bottomLeft.b, 200);
    EXPECT_LT(bottomLeft.r, 40);
    EXPECT_GT(bottomRight.r, 200);
    EXPECT_GT(bottomRight.b, 200);
}

TEST_F(Renderer, SphereWearsThePictureTopRowAtTheNorthPole) {
    RGBA8Image picture(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            p[0] = y < 8 ? 255 : 0;
            p[2] = y < 8 ? 0 : 255;
            p[3] = 255;
        }
    UnlitMaterial m;
    m.color.texture = TextureResource::generate(picture, "north-red", {});
    root->addChild(sphere(m));
    RGBA8Image image = draw();
    EXPECT_GT(at(image, 48, 36).r, 200);
    EXPECT_LT(at(image, 48, 36).b, 40);
    EXPECT_GT(at(image, 48, 60).b, 200);
    EXPECT_LT(at(image, 48, 60).r, 40);
}

TEST_F(Renderer, TransparentMaterialBlendsWithPremultipliedAlpha) {
    UnlitMaterial front(Color::rgb(0xFFFFFF));
    front.blending = Blending::transparent(0.5f);
    auto glass = std::make_shared<ModelEntity>(square(3.0f), std::vector<Material>{front});
    root->addChild(glass);
    Pixel alone = at(draw(), 48, 48);
    EXPECT_NEAR(alone.a, 128, 2);
    EXPECT_NEAR(alone.r, 128, 2);

    // Over an opaque red square behind it the picture is opaque, half red, half white.
    auto back = std::make_shared<ModelEntity>(square(3.0f), std::vector<Material>{UnlitMaterial(Color::rgb(0xFF0000))});
    back->setPosition({0, 0, -1});
    root->addChild(back);
    Pixel blended = at(draw(), 48, 48);
    EXPECT_EQ(blended.a, 255);
    EXPECT_GT(blended.r, 250);
    EXPECT_NEAR(blended.g, 128, 2);
}

TEST_F(Renderer, DepthStaysPreciseFarFromTheCamera) {
    // Near 0.01 and far 1000, as the pet's camera: two squares a hundredth apart at 80 units.
    camera->camera = {0.01f, 1000.0f, 10.0f};
    camera->look({0, 0, 0}, {0, 0, 80}, {0, 1, 0}, nullptr);
    auto red = std::make_shared<ModelEntity>(square(4.0f), std::vector<Material>{UnlitMaterial(Color::rgb(0xFF0000))});
    auto blue = std::make_shared<ModelEntity>(square(4.0f), std::vector<Material>{UnlitMaterial(Color::rgb(0x0000FF))});
    red->setPosition({0, 0, 0.01f});
    root->addChild(blue); // drawn after red would be wrong if depth were lost
    root->addChild(red);
    Pixel p = at(draw(), 48, 48);
    EXPECT_GT(p.r, 250);
    EXPECT_LT(p.b, 5);
    EXPECT_TRUE(renderer->reversedDepth());
}

TEST_F(Renderer, UploadsEachMeshAndTextureOnce) {
    auto mesh = MeshResource::generateSphere(0.5f);
    UnlitMaterial m;
    m.color.texture = quadrantTexture();
    for (int i = 0; i < 3; ++i) {
        auto model = std::make_shared<ModelEntity>(mesh, std::vector<Material>{m});
        model->setPosition({float(i) - 1.0f, 0, 0});
        root->addChild(model);
    }
    draw();
    EXPECT_EQ(renderer->lastFrame().meshUploads, 1u);
    EXPECT_EQ(renderer->lastFrame().textureUploads, 1u);
    EXPECT_EQ(renderer->lastFrame().drawCalls, 3u);
    draw();
    EXPECT_EQ(renderer->lastFrame().meshUploads, 0u);
    EXPECT_EQ(renderer->lastFrame().textureUploads, 0u);
    EXPECT_EQ(renderer->lastFrame().triangles, 3 * mesh->triangleCount());
}

TEST_F(Renderer, SkinnedMeshFollowsItsJoints) {
    // A square bound wholly to the second joint of a two-joint chain.
    MeshDescriptor d("skinned");
    d.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    d.normals.assign(4, {0, 0, 1});
    d.textureCoordinates.assign(4, {0, 0});
    d.triangleIndices = {0, 1, 2, 0, 2, 3};
    d.jointIndices.assign(4, glm::u16vec4(1, 0, 0, 0));
    d.jointWeights.assign(4, glm::vec4(1, 0, 0, 0));
    MeshSkeleton skeleton{"chain", {"root", "root/tip"}, {-1, 0}, {glm::mat4(1.0f), glm::mat4(1.0f)}};
    auto model = std::make_shared<ModelEntity>(MeshResource::generate({d}, skeleton),
                                               std::vector<Material>{UnlitMaterial(Color::white())});
    ASSERT_EQ(model->jointNames().size(), 2u);
    root->addChild(model);
    glm::vec2 bindPose = coverageCentre(draw());

    model->jointTransforms = {Transform({1, 1, 1}, glm::quat(1, 0, 0, 0), {0.5f, 0, 0}),
                              Transform({1, 1, 1}, glm::quat(1, 0, 0, 0), {0.5f, 0, 0})};
    glm::vec2 posed = coverageCentre(draw());
    EXPECT_GT(posed.x, bindPose.x + 15.0f); // one unit is about 22 pixels here
    EXPECT_NEAR(posed.y, bindPose.y, 1.0f);
}

TEST_F(Renderer, NormalMapsTiltAlongTheTextureAxes) {
    // Red leans the normal towards +u (the picture's right), green towards +v (the picture's top
    // row). A light grazing in along one axis brightens the square whose map leans towards it and
    // darkens the one leaning away.
    auto normalMap = [](std::uint8_t red, std::uint8_t green) {
        RGBA8Image image(4, 4);
        for (int i = 0; i < 16; ++i) {
            std::uint8_t* p = image.pixels.data() + i * 4;
            p[0] = red;
            p[1] = green;
            p[2] = red == 128 && green == 128 ? 255 : 218;
            p[3] = 255;
        }
        return TextureResource::generate(image, "normal", {TextureResource::Semantic::normal});
    };
    auto brightness = [&](std::uint8_t red, std::uint8_t green) {
        PhysicallyBasedMaterial m = matte(Color::white());
        m.normal.texture = normalMap(red, green);
        auto model = std::make_shared<ModelEntity>(square(2.0f), std::vector<Material>{m});
        root->addChild(model);
        float value = luminance(at(draw(), 48, 48));
        model->removeFromParent();
        return value;
    };
    struct Case {
        const char* axis;
        glm::vec3 lightFrom;
        std::uint8_t towardsRed, towardsGreen, awayRed, awayGreen;
    };
    const Case cases[] = {
        {"u", {10, 0, 2}, 218, 128, 37, 128},
        {"v", {0, 10, 2}, 128, 218, 128, 37},
    };
    for (const Case& c : cases) {
        auto key = addKeyLight(*root, c.lightFrom);
        const float flat = brightness(128, 128);
        const float towards = brightness(c.towardsRed, c.towardsGreen);
        const float away = brightness(c.awayRed, c.awayGreen);
        EXPECT_GT(towards, flat + 10.0f) << c.axis << ": " << flat << " " << towards << " " << away;
        EXPECT_LT(away, flat - 5.0f) << c.axis;
        key->removeFromParent();
    }
}

TEST_F(Renderer, TransparentPartsAreDrawnBackToFront) {
    auto glass = [&](std::uint32_t rgb, float z) {
        UnlitMaterial m(Color::rgb(rgb));
        m.blending = Blending::transparent(0.5f);
        auto model = std::make_shared<ModelEntity>(square(3.0f), std::vector<Material>{m});
        model->setPosition({0, 0, z});
        return model;
    };
    root->addChild(glass(0x0000FF, 0.5f)); // nearer, added first
    root->addChild(glass(0xFF0000, -0.5f));
    Pixel p = at(draw(), 48, 48);
    EXPECT_GT(p.b, p.r + 40); // the near blue glass lies over the red one
    EXPECT_NEAR(p.a, 191, 2); // 1 - (1 - 0.5)^2
}

TEST_F(Renderer, OpacityTexturesAndThresholdsCutThePicture) {
    // Left half of the opacity picture is 0.2, right half full; the contact shadow's kind of
    // material: unlit black with its opacity from a raw texture.
    RGBA8Image mask(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = mask.pixel(x, y);
            p[0] = x < 2 ? 51 : 255;
            p[3] = 255;
        }
    auto opacity =
        TextureResource::generate(mask, "mask", {TextureResource::Semantic::raw, TextureResource::MipmapsMode::none});
    UnlitMaterial shadow(Color::black());
    shadow.blending = Blending::transparent({1.0f, opacity});
    auto model = std::make_shared<ModelEntity>(square(1.5f), std::vector<Material>{shadow});
    root->addChild(model);
    RGBA8Image image = draw();
    EXPECT_NEAR(at(image, 36, 48).a, 51, 3);
    EXPECT_EQ(at(image, 60, 48).a, 255);
    EXPECT_EQ(at(image, 60, 48).r, 0);

    // The same mask as a cut-out of an opaque material: the faint half is gone entirely.
    UnlitMaterial cutout(Color::white());
    cutout.blending = Blending::opaque();
    cutout.opacityThreshold = 0.5f;
    cutout.color.texture = [&] {
        RGBA8Image picture(4, 4);
        for (int i = 0; i < 16; ++i) {
            picture.pixels[i * 4] = picture.pixels[i * 4 + 1] = picture.pixels[i * 4 + 2] = 255;
            picture.pixels[i * 4 + 3] = (i % 4) < 2 ? 51 : 255;
        }
        return TextureResource::generate(picture, "cutout", {});
    }();
    model->model->materials = {cutout};
    image = draw();
    EXPECT_EQ(at(image, 36, 48).a, 0);
    EXPECT_EQ(at(image, 60, 48).a, 255);
}

TEST_F(Renderer, SeveralTreesShareOneFrameAndItsLights) {
    // The light lives in one tree and lights the model of another, as an extra key light does.
    auto lights = std::make_shared<Entity>("lights");
    addKeyLight(*lights, {0, 0, 5});
    root->addChild(sphere(matte(Color::white())));
    platform::gl::RenderTarget target(context->functions(), 96, 96);
    renderer->render({root, nullptr, lights}, *camera, target);
    const float lit = luminance(at(target.readPixels(), 48, 48));
    renderer->render(*root, *camera, target);
    const float unlit = luminance(at(target.readPixels(), 48, 48));
    EXPECT_GT(lit, unlit + 30.0f);
}

TEST_F(Renderer, ASteadySceneDrawsWithoutAllocating) {
    // Lights, opaque and transparent parts, a texture and a posed skinned mesh: after the first
    // frames have made their GPU copies, drawing the same scene again allocates nothing.
    addKeyLight(*root, {-4, 4, 6});
    auto point = std::make_shared<PointLight>();
    point->setPosition({2, 2, 3});
    root->addChild(point);
    UnlitMaterial textured;
    textured.color.texture = quadrantTexture();
    root->addChild(std::make_shared<ModelEntity>(square(1.0f), std::vector<Material>{textured}));
    for (int i = 0; i < 2; ++i) {
        UnlitMaterial glassMaterial(Color::rgb(0x3366FF));
        glassMaterial.blending = Blending::transparent(0.5f);
        auto glass = std::make_shared<ModelEntity>(square(1.5f), std::vector<Material>{glassMaterial});
        glass->setPosition({0, 0, 0.5f + float(i)});
        root->addChild(glass);
    }
    MeshDescriptor d = [] {
        MeshDescriptor m("skinned");
        m.positions = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}};
        m.normals.assign(3, {0, 0, 1});
        m.textureCoordinates.assign(3, {0, 0});
        m.triangleIndices = {0, 1, 2};
        m.jointIndices.assign(3, glm::u16vec4(1, 0, 0, 0));
        m.jointWeights.assign(3, glm::vec4(1, 0, 0, 0));
        return m;
    }();
    MeshSkeleton skeleton{"chain", {"root", "root/tip"}, {-1, 0}, {glm::mat4(1.0f), glm::mat4(1.0f)}};
    auto skinned = std::make_shared<ModelEntity>(MeshResource::generate({d}, skeleton),
                                                 std::vector<Material>{matte(Color::white())});
    skinned->jointTransforms.assign(2, Transform({1, 1, 1}, glm::quat(1, 0, 0, 0), {0.2f, 0, 0}));
    root->addChild(skinned);
    root->addChild(sphere(matte(Color::rgb(0xE0904A)), 0.4f));

    platform::gl::RenderTarget target(context->functions(), 64, 64);
    const std::vector<std::shared_ptr<Entity>> trees{root};
    for (int i = 0; i < 3; ++i) renderer->render(trees, *camera, target);
    context->functions().Finish();
    allocationCount = 0;
    countingAllocations = true;
    for (int i = 0; i < 5; ++i) {
        skinned->jointTransforms[1].translation.y = 0.05f * float(i);
        renderer->render(*root, *camera, target);
        renderer->render(trees, *camera, target);
    }
    countingAllocations = false;
    EXPECT_EQ(allocationCount.load(), 0);
    EXPECT_EQ(renderer->lastFrame().drawCalls, 5u);
}

TEST_F(Renderer, MinifiedTexturesUseMipmapsAveragedInLinearLight) {
    // A one-pixel black and white checkerboard drawn about sixteen times smaller: with every mipmap
    // level the square is an even grey, and because colour textures are filtered as linear light
    // that grey is sRGB 188 (half the light), not 128. Without mipmaps the pixels alias to black
    // and white.
    RGBA8Image checker(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = checker.pixel(x, y);
            p[0] = p[1] = p[2] = ((x + y) % 2) ? 255 : 0;
            p[3] = 255;
        }
    auto draw16 = [&](TextureResource::MipmapsMode mode) {
        UnlitMaterial m;
        m.color.texture = TextureResource::generate(checker, "checker", {TextureResource::Semantic::color, mode});
        auto model = std::make_shared<ModelEntity>(square(0.5f), std::vector<Material>{m});
        root->addChild(model);
        RGBA8Image image = draw();
        model->removeFromParent();
        int lowest = 255, highest = 0;
        for (int y = 44; y < 52; ++y)
            for (int x = 44; x < 52; ++x) {
                lowest = std::min(lowest, at(image, x, y).g);
                highest = std::max(highest, at(image, x, y).g);
            }
        return std::pair{lowest, highest};
    };
    auto [low, high] = draw16(TextureResource::MipmapsMode::allocateAndGenerateAll);
    EXPECT_NEAR(low, 188, 12);
    EXPECT_NEAR(high, 188, 12);
    auto [rawLow, rawHigh] = draw16(TextureResource::MipmapsMode::none);
    EXPECT_GT(rawHigh - rawLow, 60);
}

TEST_F(Renderer, PremultipliedTexturesDrawAsTheirStraightTwins) {
    // Half-transparent orange on the left, light blue on the right: once with straight alpha and
    // once premultiplied, as the 2D painter leaves its pictures. Drawn transparent the alpha shows;
    // drawn opaque the colour alone.
    const std::uint8_t left[3] = {255, 160, 0}, right[3] = {40, 140, 255};
    const std::uint8_t alpha = 128;
    RGBA8Image straight(8, 8), premultiplied(8, 8);
    premultiplied.premultiplied = true;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t* colour = x < 4 ? left : right;
            for (int c = 0; c < 3; ++c) {
                straight.pixel(x, y)[c] = colour[c];
                premultiplied.pixel(x, y)[c] = static_cast<std::uint8_t>((colour[c] * alpha + 127) / 255);
            }
            straight.pixel(x, y)[3] = premultiplied.pixel(x, y)[3] = alpha;
        }
    for (const Blending& blending : {Blending::transparent(1.0f), Blending::opaque()}) {
        auto drawn = [&](const RGBA8Image& picture) {
            UnlitMaterial m;
            m.color.texture = TextureResource::generate(picture, "twin", {});
            m.blending = blending;
            auto model = std::make_shared<ModelEntity>(square(1.5f), std::vector<Material>{m});
            root->addChild(model);
            RGBA8Image image = draw();
            model->removeFromParent();
            return image;
        };
        const RGBA8Image fromStraight = drawn(straight), fromPremultiplied = drawn(premultiplied);
        for (int x : {32, 40, 56, 64}) {
            const Pixel a = at(fromStraight, x, 48), b = at(fromPremultiplied, x, 48);
            EXPECT_NEAR(a.r, b.r, 2) << x;
            EXPECT_NEAR(a.g, b.g, 2) << x;
            EXPECT_NEAR(a.b, b.b, 2) << x;
            EXPECT_EQ(a.a, b.a) << x;
        }
        EXPECT_GT(at(fromPremultiplied, 40, 48).g, 60); // the picture is there at all
    }
}

TEST_F(Renderer, PremultipliedSkyLightsAsItsStraightTwin) {
    // A half-transparent sky, bright on top: its diffuse light comes from its colour, whichever way
    // the alpha is stored.
    RGBA8Image straight(32, 16), premultiplied(32, 16);
    premultiplied.premultiplied = true;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const std::uint8_t value = y < 8 ? 240 : 60;
            for (int c = 0; c < 3; ++c) {
                straight.pixel(x, y)[c] = value;
                premultiplied.pixel(x, y)[c] = static_cast<std::uint8_t>((value * 128 + 127) / 255);
            }
            straight.pixel(x, y)[3] = premultiplied.pixel(x, y)[3] = 128;
        }
    auto fromStraight = EnvironmentResource::generate(straight, "sky");
    auto fromPremultiplied = EnvironmentResource::generate(premultiplied, "sky");
    // Within the rounding of the premultiplied bytes (about 1 %).
    for (int k = 0; k < 9; ++k) {
        const glm::vec3 a = fromStraight->irradiance()[k], b = fromPremultiplied->irradiance()[k];
        EXPECT_NEAR(a.r, b.r, 0.02f * std::abs(fromStraight->irradiance()[0].r)) << k;
        EXPECT_NEAR(a.g, b.g, 0.02f * std::abs(fromStraight->irradiance()[0].g)) << k;
    }
}

TEST_F(Renderer, PremultipliedMipmapsAverageWithoutDarkFringes) {
    // Opaque red and fully transparent pixels in a one-pixel checkerboard, drawn about sixteen
    // times smaller: averaged as premultiplied colours the square is red at half alpha, not a
    // darker red (nor tinted by whatever colour the transparent pixels hold).
    RGBA8Image checker(256, 256);
    checker.premultiplied = true;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if ((x + y) % 2) {
                checker.pixel(x, y)[0] = 255;
                checker.pixel(x, y)[3] = 255;
            }
    UnlitMaterial m;
    m.color.texture = TextureResource::generate(checker, "checker", {});
    m.blending = Blending::transparent(1.0f);
    root->addChild(std::make_shared<ModelEntity>(square(0.5f), std::vector<Material>{m}));
    const Pixel p = at(draw(), 48, 48);
    EXPECT_NEAR(p.a, 128, 12);
    EXPECT_NEAR(p.r, p.a, 3); // full red, premultiplied
    EXPECT_LT(p.g, 4);
}

TEST_F(Renderer, APartThatComesAndGoesLeavesTheStillPartsInTheLayer) {
    // A sleeping pet's mouth opens and closes among parts that stay put: while it shows and once it
    // has gone, the parts before and after it in the tree are still copied from the layer, and
    // every frame is the full draw's, byte for byte. Shown or hidden, it is drawn over the layer.
    addKeyLight(*root, {-4, 4, 6});
    auto body = sphere(matte(Color::rgb(0xE0904A)), 1.0f);
    auto mouth = sphere(matte(Color::rgb(0x802030)), 0.3f);
    mouth->setPosition({0.2f, -0.2f, 1.0f});
    auto cap = sphere(matte(Color::rgb(0x40C060)), 0.5f);
    cap->setPosition({0.6f, 0.6f, 0.5f});
    auto moving = sphere(matte(Color::rgb(0x3080E0)), 0.4f);
    for (const auto& child : {body, mouth, cap, moving}) root->addChild(child);

    constexpr int width = 64, height = 64;
    platform::gl::RenderTarget layered(context->functions(), width, height), full(context->functions(), width, height);
    platform::gl::SceneSnapshot snapshot;
    for (int frame = 0; frame < 24; ++frame) {
        moving->setPosition({std::sin(0.7f * float(frame)) * 1.2f, -0.6f, 0.8f});
        mouth->isEnabled = frame % 6 < 3;
        snapshot.capture(*root, *camera, width, height);
        renderer->settings.stillLayers = false;
        renderer->render(snapshot, full);
        renderer->settings.stillLayers = true;
        renderer->render(snapshot, layered);
        if (frame >= 8) {
            EXPECT_EQ(renderer->lastFrame().stillParts, 2u) << "frame " << frame << ": the body and the cap";
        }
        const RGBA8Image expected = full.readPixels(), got = layered.readPixels();
        ASSERT_EQ(std::memcmp(got.pixels.data(), expected.pixels.data(), expected.pixels.size()), 0)
            << "frame " << frame;
    }
}

TEST_F(Renderer, ALayerWhoseTargetDrawsNoMoreLetsItsTexturesGo) {
    // A preview drawn for a while, with its still parts in a layer, then closed while the pet
    // draws on: once its scene is gone, nothing of the renderer keeps its texture.
    addKeyLight(*root, {-4, 4, 6});
    platform::gl::RenderTarget petTarget(context->functions(), 48, 48);
    std::weak_ptr<TextureResource> texture;
    {
        UnlitMaterial textured;
        textured.color.texture = quadrantTexture();
        texture = textured.color.texture;
        auto preview = std::make_shared<Entity>();
        preview->addChild(std::make_shared<ModelEntity>(square(1.5f), std::vector<Material>{textured}));
        platform::gl::RenderTarget target(context->functions(), 48, 48);
        platform::gl::SceneSnapshot snapshot;
        for (int frame = 0; frame < 12; ++frame) {
            snapshot.capture(*preview, *camera, 48, 48);
            renderer->render(snapshot, target);
        }
        ASSERT_GT(renderer->lastFrame().stillParts, 0u) << "the preview's square came from a layer";
    }
    auto pet = sphere(matte(Color::rgb(0xE0904A)), 1.0f);
    root->addChild(pet);
    platform::gl::SceneSnapshot petSnapshot;
    for (int frame = 0; frame < 200 && !texture.expired(); ++frame) {
        pet->setPosition({0.1f * std::sin(float(frame)), 0, 0});
        petSnapshot.capture(*root, *camera, 48, 48);
        renderer->render(petSnapshot, petTarget);
    }
    EXPECT_TRUE(texture.expired());
}

TEST_F(Renderer, StillPartsKeptInALayerDrawTheFullPicture) {
    // Parts that stay put while others move, change their material or see the camera move, drawn
    // from snapshots whose drawn part grows and shrinks at the top as a breathing pet's does: each
    // frame drawn with the layer of still parts is the full draw's, byte for byte, and the layer
    // does serve the frames in between.
    addKeyLight(*root, {-4, 4, 6});
    UnlitMaterial textured;
    textured.color.texture = quadrantTexture();
    auto backdrop = std::make_shared<ModelEntity>(square(2.0f), std::vector<Material>{textured});
    backdrop->setPosition({0, 0, -1.5f});
    auto moving = sphere(matte(Color::rgb(0x3080E0)), 0.6f);
    auto body = sphere(matte(Color::rgb(0xE0904A)), 1.0f);
    auto cap = sphere(matte(Color::rgb(0x40C060)), 0.5f);
    cap->setPosition({0.6f, 0.6f, 0.5f});
    UnlitMaterial glassMaterial(Color::rgb(0xFFFFFF));
    glassMaterial.blending = Blending::transparent(0.3f);
    auto glass = std::make_shared<ModelEntity>(square(0.8f), std::vector<Material>{glassMaterial});
    glass->setPosition({-0.4f, -0.4f, 1.2f});
    // The moving sphere comes before the still ones it passes through.
    for (const auto& child : {backdrop, moving, body, cap, glass}) root->addChild(child);

    constexpr int width = 80, height = 72;
    platform::gl::RenderTarget layered(context->functions(), width, height), full(context->functions(), width, height);
    platform::gl::SceneSnapshot snapshot;
    std::size_t framesFromTheLayer = 0;
    for (int frame = 0; frame < 20; ++frame) {
        moving->setPosition({std::sin(0.7f * float(frame)) * 1.2f, -0.3f, 0.4f * std::cos(0.5f * float(frame))});
        if (frame == 9) body->model->materials[0] = matte(Color::rgb(0xA0A0F0));
        if (frame == 12) camera->look({0, 0.05f, 0}, {0.1f, 0, 6}, {0, 1, 0}, nullptr);
        snapshot.capture(*root, *camera, width, height);
        const int top = 8 + (frame * 5) % 17;
        snapshot.setRegion({0, top, width, height - top});
        renderer->settings.stillLayers = false;
        renderer->render(snapshot, full);
        renderer->settings.stillLayers = true;
        renderer->render(snapshot, layered);
        if (renderer->lastFrame().stillParts > 0) ++framesFromTheLayer;
        EXPECT_EQ(renderer->lastFrame().drawCalls, 5u);
        const RGBA8Image expected = full.readPixels(), got = layered.readPixels();
        ASSERT_EQ(std::memcmp(got.pixels.data(), expected.pixels.data(), expected.pixels.size()), 0)
            << "frame " << frame;
    }
    EXPECT_GE(framesFromTheLayer, 8u);
}
