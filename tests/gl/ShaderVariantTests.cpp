/*
 * Draws small scenes in different ways or at different times and compares the pictures byte by
 * byte, and checks the sky's harmonic coefficients as plain numbers. Helpers build textures,
 * materials, lights and models; the rendering tests put them under the fixture's root, write the
 * renderer's settings and call draw, so a setting has to be written before the draw it is meant
 * for. Root and settings outlast a draw, which is why the loops over cases set them again.
 */
#include "platform/gl/SkyHarmonics.h"
#include "tests/gl/RenderFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

using namespace platform;

namespace {

using ShaderVariants = RenderFixture;

// A busy texture (no two neighbours alike) whose alpha is a checkerboard of 4 by 4 squares, 40 and
// 255.
std::shared_ptr<TextureResource> busyTexture(std::uint32_t seed, TextureResource::Semantic semantic) {
    RGBA8Image image(16, 16);
    std::uint32_t state = seed;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // Unsigned arithmetic wraps at 32 bits, so a seed gives the same texels on each run.
            // The channels come from the upper bytes, since the low bits of such a generator
            // repeat after few steps.
            state = state * 1664525u + 1013904223u;
            std::uint8_t* p = image.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(state >> 24);
            p[1] = static_cast<std::uint8_t>(state >> 16);
            // A full blue channel keeps the decoded normal pointing out of the surface, however
            // red and green tilt it.
            p[2] = semantic == TextureResource::Semantic::normal ? 255 : static_cast<std::uint8_t>(state >> 8);
            // Texel (0, 0) has an even sum and gets 255; texel (4, 0) gives 1 + 0 and gets 40. As
            // a fraction 40 is about 0.16, below the 0.5 threshold of the cut-out row, so that row
            // both keeps and drops pixels.
            p[3] = (x / 4 + y / 4) % 2 ? 40 : 255;
        }
    return TextureResource::generate(image, "busy", {semantic});
}

std::shared_ptr<TextureResource> colour() { return busyTexture(1, TextureResource::Semantic::color); }
std::shared_ptr<TextureResource> raw(std::uint32_t seed) { return busyTexture(seed, TextureResource::Semantic::raw); }
std::shared_ptr<TextureResource> normalMap() { return busyTexture(9, TextureResource::Semantic::normal); }

PhysicallyBasedMaterial copper() {
    PhysicallyBasedMaterial m;
    m.baseColor.tint = Color::rgb(0xC87533);
    m.roughness.scale = 0.45f;
    return m;
}

void addPointLights(Entity& root, int count) {
    for (int i = 0; i < count; ++i) {
        auto point = std::make_shared<PointLight>();
        point->light.intensity = 40000.0f;
        point->light.attenuationRadius = 8.0f;
        // Light 0 stands at (-2, 1.5, 2.5) and light 7 at (5, -0.6, 2.5), about 5.6 from the
        // origin, so even the farthest of eight has the ball within its radius of 8.
        point->setPosition({-2.0f + float(i), 1.5f - 0.3f * float(i), 2.5f});
        root.addChild(point);
    }
}

// One scene of the comparison. The lights are counts because the test adds them itself, before it
// calls build on a fresh root.
struct Row {
    const char* name;
    int directionalLights;
    int pointLights;
    // Adds the row's models to the root.
    std::function<void(Entity&)> build;
};

std::shared_ptr<ModelEntity> ball(Material material) {
    return std::make_shared<ModelEntity>(MeshResource::generateSphere(1.2f),
                                         std::vector<Material>{std::move(material)});
}

std::shared_ptr<ModelEntity> skinnedSquare(Material material) {
    MeshDescriptor d("skinned");
    d.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    // The normals lean away from z because the root joint turns about z: a normal along z would
    // come out the same whether it was skinned or not.
    d.normals.assign(4, glm::normalize(glm::vec3(0.3f, 0.2f, 1.0f)));
    d.textureCoordinates = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    d.triangleIndices = {0, 1, 2, 0, 2, 3};
    // Weights pair with indices by position, and each corner's add up to 1. Corner 0 takes 0.7
    // from joint 0 and 0.3 from joint 1; corner 2 lists joint 1 first and so takes 0.6 from it and
    // 0.4 from joint 0.
    d.jointIndices = {{0, 1, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    d.jointWeights = {{0.7f, 0.3f, 0, 0}, {1, 0, 0, 0}, {0.6f, 0.4f, 0, 0}, {1, 0, 0, 0}};
    MeshSkeleton skeleton{"chain", {"root", "root/tip"}, {-1, 0}, {glm::mat4(1.0f), glm::mat4(1.0f)}};
    auto model = std::make_shared<ModelEntity>(MeshResource::generate({d}, skeleton),
                                               std::vector<Material>{std::move(material)});
    // Each transform is relative to the parent joint: the tip's (0.3, 0.2) is turned by the root's
    // 0.3 radians and then moved by 0.2 along x, which puts it near (0.43, 0.28).
    model->jointTransforms = {Transform({1, 1, 1}, glm::angleAxis(0.3f, glm::vec3(0, 0, 1)), {0.2f, 0, 0}),
                              Transform({1, 1, 1}, glm::quat(1, 0, 0, 0), {0.3f, 0.2f, 0})};
    return model;
}

} // namespace

TEST_F(ShaderVariants, EveryVariantDrawsWhatTheGeneralShaderDraws) {
    const Row rows[] = {
        {"lit, no maps", 1, 0, [](Entity& r) { r.addChild(ball(copper())); }},
        {"lit, no lights at all", 0, 0, [](Entity& r) { r.addChild(ball(copper())); }},
        {"colour map", 1, 0,
         [](Entity& r) {
             auto m = copper();
             m.baseColor.texture = colour();
             r.addChild(ball(m));
         }},
        {"roughness map", 1, 0,
         [](Entity& r) {
             auto m = copper();
             m.roughness = {0.9f, raw(2)};
             r.addChild(ball(m));
         }},
        {"metallic map", 1, 0,
         [](Entity& r) {
             auto m = copper();
             m.metallic = {1.0f, raw(3)};
             r.addChild(ball(m));
         }},
        {"specular map", 1, 0,
         [](Entity& r) {
             auto m = copper();
             m.specular = {1.0f, raw(4)};
             r.addChild(ball(m));
         }},
        {"normal map", 1, 0,
         [](Entity& r) {
             auto m = copper();
             m.normal.texture = normalMap();
             r.addChild(ball(m));
         }},
        {"every map, two key lights and two point lights", 2, 2,
         [](Entity& r) {
             auto m = copper();
             m.baseColor.texture = colour();
             m.roughness = {1.0f, raw(2)};
             m.metallic = {0.8f, raw(3)};
             m.specular = {0.7f, raw(4)};
             m.normal.texture = normalMap();
             r.addChild(ball(m));
         }},
        {"four key lights and eight point lights", 4, 8, [](Entity& r) { r.addChild(ball(copper())); }},
        {"cut out by the colour map's alpha", 1, 0,
         [](Entity& r) {
             auto m = copper();
             m.baseColor.texture = colour();
             m.opacityThreshold = 0.5f;
             r.addChild(ball(m));
         }},
        {"transparent with an opacity map, over an opaque ball", 1, 1,
         [](Entity& r) {
             auto m = copper();
             m.blending = Blending::transparent(0.8f);
             m.blending.opacity.texture = raw(5);
             auto front = ball(m);
             front->setPosition({0.4f, 0, 1.5f});
             front->transform.scale = glm::vec3(0.6f);
             r.addChild(ball(copper()));
             r.addChild(front);
         }},
        {"two-sided, seen from inside", 1, 0,
         [](Entity& r) {
             auto m = copper();
             m.faceCulling = FaceCulling::none;
             auto shell = ball(m);
             // The sphere grows to a radius of 3.6 to bring its inner side into view; those are
             // back faces, so culling has to be off for them to be drawn.
             shell->transform.scale = glm::vec3(3.0f);
             r.addChild(shell);
         }},
        {"unlit", 1, 0, [](Entity& r) { r.addChild(ball(UnlitMaterial(Color::rgb(0x3366FF)))); }},
        {"unlit colour map, no tone mapping", 0, 1,
         [](Entity& r) {
             UnlitMaterial m(Color::white());
             m.color.texture = colour();
             m.applyPostProcessToneMap = false;
             r.addChild(ball(m));
         }},
        {"skinned, with a colour map", 1, 0,
         [](Entity& r) {
             auto m = copper();
             m.baseColor.texture = colour();
             r.addChild(skinnedSquare(m));
         }},
    };
    for (bool sampled : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (sampled ? ", sky sampled" : ", sky harmonics"));
            root = std::make_shared<Entity>("root");
            for (int i = 0; i < row.directionalLights; ++i) addKeyLight(*root, {-4.0f + 2.5f * float(i), 4, 6});
            addPointLights(*root, row.pointLights);
            row.build(*root);
            renderer->settings.sampledReflections = sampled;
            renderer->settings.materialShaders = false;
            const RGBA8Image general = draw(48, 48);
            renderer->settings.materialShaders = true;
            const RGBA8Image variant = draw(48, 48);
            // Two empty pictures would agree perfectly, so a row must cover at least 100 of the
            // 2304 pixels. A row that fails is reported and skipped, and the rest still run.
            if (coveredPixels(general) < 100) {
                ADD_FAILURE() << "the scene is not in the picture";
                continue;
            }
            int largest = 0;
            for (std::size_t i = 0; i < general.pixels.size(); ++i)
                largest = std::max(largest, std::abs(int(general.pixels[i]) - int(variant.pixels[i])));
            // The two programs may round differently, so one level of 255 is allowed in any byte,
            // alpha included.
            EXPECT_LE(largest, 1);
        }
    }
}

// Lit one-sided dielectrics drawn with small triangles are shaded at their vertices, within a few
// levels of the shading at each pixel; large triangles, metals and two-sided parts are shaded at
// each pixel.
TEST_F(ShaderVariants, SmallTrianglesOfDielectricsAreShadedAtTheirVertices) {
    const auto coat = [] {
        auto m = matte(Color::rgb(0xD08040));
        m.baseColor.texture = colour(); // still read at each pixel
        m.roughness.scale = 0.6f;
        return m;
    };
    auto metal = copper();
    metal.metallic.scale = 1.0f;
    auto twoSided = coat();
    twoSided.faceCulling = FaceCulling::none;
    struct Case {
        const char* name;
        PhysicallyBasedMaterial material;
        int side; // of the picture: the ball is about half as wide
        bool vertexLit;
    } cases[] = {{"a small dielectric ball", coat(), 40, true},
                 {"a large dielectric ball", coat(), 400, false},
                 {"a small metal ball", metal, 40, false},
                 {"a small two-sided ball", twoSided, 40, false}};
    for (bool sampled : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (sampled ? ", sky sampled" : ", sky harmonics"));
            root = std::make_shared<Entity>("root");
            addKeyLight(*root, {-3, 4, 6});
            addPointLights(*root, 2);
            root->addChild(ball(c.material));
            renderer->settings.sampledReflections = sampled;
            const RGBA8Image perPixel = draw(c.side, c.side);
            // The reference needs the threshold at 0: if it were vertex-lit too, the comparison
            // would be between two pictures made the same way.
            ASSERT_EQ(renderer->lastFrame().vertexLitParts, 0u);
            renderer->settings.vertexLitTrianglePixels = gl::Renderer::kDefaultVertexLitTrianglePixels;
            const RGBA8Image drawn = draw(c.side, c.side);
            // Back to 0 at once, so that the next case's reference is shaded at each pixel again.
            renderer->settings.vertexLitTrianglePixels = 0.0f;
            EXPECT_EQ(renderer->lastFrame().vertexLitParts, c.vertexLit ? 1u : 0u);
            ASSERT_GT(coveredPixels(drawn), c.side * c.side / 5);
            double squares = 0.0;
            int largest = 0;
            for (std::size_t i = 0; i < drawn.pixels.size(); ++i) {
                const int d = std::abs(int(perPixel.pixels[i]) - int(drawn.pixels[i]));
                squares += double(d) * d;
                largest = std::max(largest, d);
            }
            // The mean is over all bytes, background included. If a quarter of them were off by 8
            // and the rest equal, the result would be 8 times the root of 0.25, or 4, just at the
            // limit.
            const double rms = std::sqrt(squares / double(drawn.pixels.size()));
            if (c.vertexLit) {
                EXPECT_LE(rms, 4.0) << "largest difference " << largest;
                EXPECT_GT(largest, 0) << "shaded at each pixel all the same";
            } else {
                // These parts are shaded the same way in both draws, so not even one level of
                // difference is allowed.
                EXPECT_EQ(largest, 0);
            }
        }
}

// A program holds much of the driver's memory: those of a look that is no longer drawn go once the
// cache has let its meshes go, those in use stay, and a look that comes back is drawn as before.
TEST_F(ShaderVariants, ProgramsNoLongerUsedGoWithTheirMeshes) {
    const auto scene = [&](Material material) {
        root = std::make_shared<Entity>("root");
        addKeyLight(*root, {-3, 4, 6});
        root->addChild(ball(std::move(material)));
    };
    auto textured = matte(Color::rgb(0xD08040));
    textured.baseColor.texture = colour();
    scene(copper());
    const RGBA8Image copperBall = draw(48, 48);
    scene(textured); // the copper ball and its sphere are gone
    const RGBA8Image texturedBall = draw(48, 48);
    ASSERT_GE(renderer->lastFrame().programs, 2u);
    // The number of frames the cache waits is left open: the loop stops once one program is left,
    // or after 400 frames, when the check after it fails. Comparing each frame shows that the
    // removal leaves the program in use untouched.
    for (int frame = 0; frame < 400 && renderer->lastFrame().programs > 1; ++frame) {
        const RGBA8Image again = draw(48, 48);
        ASSERT_EQ(again.pixels, texturedBall.pixels) << "frame " << frame;
    }
    EXPECT_EQ(renderer->lastFrame().programs, 1u);
    // The copper ball again, linked anew; then the textured one's program goes, the one in use stays.
    scene(copper());
    // There is no early stop here: the textured program has to be gone within these 200 frames,
    // and the picture must hold before and after it goes.
    for (int frame = 0; frame < 200; ++frame) {
        const RGBA8Image again = draw(48, 48);
        ASSERT_EQ(again.pixels, copperBall.pixels) << "frame " << frame;
    }
    EXPECT_EQ(renderer->lastFrame().programs, 1u);
}

TEST_F(ShaderVariants, ReflectionsFromTheSkyHarmonicsStayWithinTwoLevelsOfTheSampledSky) {
    // Dielectric balls, as a pet's fur, eyes and nose are, from smooth to rough and one with a
    // roughness map, and a rough metal, in the built-in studio under a key light. (A smoother metal
    // reflects the sky whole and shows the studio's horizon softened, by up to 15 levels at
    // roughness 0.4 and 6 at 0.8; a sky with sharp detail loses it on the smoothest balls.)
    addKeyLight(*root, {-4, 4, 6});
    const float roughness[] = {0.03f, 0.1f, 0.35f, 0.6f, 1.0f};
    for (int i = 0; i < 7; ++i) {
        PhysicallyBasedMaterial m;
        m.baseColor.tint = Color::rgb(i % 2 ? 0x9A7B5C : 0x2B2522);
        if (i < 5) {
            m.roughness.scale = roughness[i];
        } else if (i == 5) {
            m.roughness = {1.0f, raw(2)};
        } else {
            m = copper();
            m.metallic.scale = 1.0f;
            m.roughness.scale = 1.0f;
        }
        auto model = ball(m);
        model->transform.scale = glm::vec3(0.5f);
        // Four balls sit in the upper row at x = -2.1, -0.7, 0.7 and 2.1, three in the lower at
        // -1.4, 0 and 1.4. Scaled by 0.5 each has a radius of 0.6, so steps of 1.4 across and 1.6
        // down keep them apart.
        model->setPosition({i < 4 ? -2.1f + 1.4f * float(i) : -1.4f + 1.4f * float(i - 4), i < 4 ? 0.8f : -0.8f, 0});
        root->addChild(model);
    }
    renderer->settings.sampledReflections = true;
    const RGBA8Image sampled = draw(128, 96);
    renderer->settings.sampledReflections = false;
    const RGBA8Image harmonics = draw(128, 96);
    ASSERT_GT(coveredPixels(sampled), 3000);
    int largest = 0;
    for (std::size_t i = 0; i < sampled.pixels.size(); ++i)
        largest = std::max(largest, std::abs(int(sampled.pixels[i]) - int(harmonics.pixels[i])));
    EXPECT_LE(largest, 2);
}

TEST(SkyHarmonics, EachLevelProjectsTheSkyTheWayTheShaderLooksItUp) {
    // Linear 0.5 (sRGB 188) everywhere but one bright half: above the horizon, towards -z (the
    // middle of the picture is +z, its left and right edges -z), or towards +x (u = 0.25).
    constexpr int width = 64, height = 32;
    enum class Half { none, up, minusZ, plusX };
    struct Case {
        Half half;
        int band; // the coefficient that says where the light is: 1 (y), 2 (z), 3 (x)
        float sign;
    };
    const Case cases[] = {{Half::none, 0, 1.0f}, {Half::up, 1, 1.0f}, {Half::minusZ, 2, -1.0f}, {Half::plusX, 3, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.half));
        RGBA8Image sky(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Row 0 is the top of the sky. For -z the bright columns are 0 to 15 and 48 to 63;
                // for +x they are 0 to 31, centred on u = 0.25. Each choice lights half the
                // sphere.
                const bool bright = (c.half == Half::up && y < height / 2) ||
                                    (c.half == Half::minusZ && (x < width / 4 || x >= 3 * width / 4)) ||
                                    (c.half == Half::plusX && x < width / 2);
                std::uint8_t* p = sky.pixel(x, y);
                p[0] = p[1] = p[2] = bright ? 255 : 188;
                p[3] = 255;
            }
        const auto texture = TextureResource::generate(sky, "sky", {});
        const std::vector<glm::vec3> levels = gl::skyLevelHarmonics(*texture, 3);
        ASSERT_EQ(levels.size(), 27u);
        for (int level = 0; level < 3; ++level) {
            // The levels follow one another with nine coefficients each, so level 2 starts at
            // index 18.
            const glm::vec3* k = &levels[static_cast<std::size_t>(level) * 9];
            const float mean =
                c.half == Half::none ? srgbToLinear(188 / 255.0f) : 0.5f * (srgbToLinear(188 / 255.0f) + 1.0f);
            // The first coefficient is the mean times the constant basis function 0.282095 times
            // the sphere's area, 4 pi: about 1.77 for the even sky with mean 0.5, and 2.66 for a
            // half-bright one with mean 0.75.
            EXPECT_NEAR(k[0].g, mean * 0.282095f * 4.0f * 3.14159265f, 0.02f) << "level " << level;
            for (int band = 1; band < 9; ++band) {
                // Only the band along the bright direction may respond. Bands 4 to 8 stay near 0
                // because their functions are even: each half of the sphere holds half of an
                // integral that is 0. The even sky names band 0, which this loop never reaches, so
                // there all eight must be near 0.
                if (band == c.band)
                    EXPECT_GT(c.sign * k[band].g, 0.2f) << "level " << level << " band " << band;
                else
                    EXPECT_NEAR(k[band].g, 0.0f, 0.02f) << "level " << level << " band " << band;
            }
        }
    }
}
