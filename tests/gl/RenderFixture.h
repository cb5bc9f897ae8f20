/*
 * Draws small scenes offscreen and reads the pixels back, so that tests can check pictures by
 * value. A test hangs entities under the root, calls draw(), and passes the image to the free
 * functions, which sample or summarise it on the CPU. The context and renderer are static and
 * carry over from test to test, while the scene, camera and renderer settings are set afresh
 * before each one.
 */
#pragma once

#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "platform/scene/Lights.h"
#include "platform/scene/ModelEntity.h"

#include <gtest/gtest.h>

#include <memory>

// One offscreen context and renderer for a whole test program; each test builds its own scene.
class RenderFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        context = platform::gl::OffscreenContext::create();
        renderer = std::make_unique<platform::gl::Renderer>(context->loader());
    }
    static void TearDownTestSuite() {
        // The renderer was built on the context's loader, so it goes while the context still
        // exists.
        renderer.reset();
        context.reset();
    }

    void SetUp() override {
        // The renderer is shared, so settings changed by an earlier test would otherwise leak into
        // this one.
        renderer->settings = {};
        // Levels come from another thread whenever they are ready: the pictures here are whole.
        renderer->settings.levelsOfDetail = false;
        // And shaded at each pixel, whatever size their triangles are drawn.
        renderer->settings.vertexLitTrianglePixels = 0.0f;
        root = std::make_shared<platform::Entity>("root");
        camera = std::make_shared<platform::PerspectiveCamera>();
        camera->camera.fieldOfViewInDegrees = 40.0f;
        // Seen from (0, 0, 6), a square picture reaches 6 * tan(20°), about 2.18 units, to each
        // side of the origin in the plane z = 0.
        camera->look({0, 0, 0}, {0, 0, 6}, {0, 1, 0}, nullptr);
    }

    platform::RGBA8Image draw(int width = 96, int height = 96) {
        // The target lives only for this call, so the pixels are read back before it goes.
        platform::gl::RenderTarget target(context->functions(), width, height);
        renderer->render(*root, *camera, target);
        return target.readPixels();
    }

    static std::shared_ptr<platform::DirectionalLight> addKeyLight(platform::Entity& parent, glm::vec3 from) {
        auto light = std::make_shared<platform::DirectionalLight>();
        light->light.intensity = 1500.0f;
        light->look({0, 0, 0}, from, {0, 1, 0}, nullptr);
        parent.addChild(light);
        return light;
    }

    static std::shared_ptr<platform::ModelEntity> sphere(platform::Material material, float radius = 1.0f) {
        return std::make_shared<platform::ModelEntity>(platform::MeshResource::generateSphere(radius),
                                                       std::vector<platform::Material>{std::move(material)});
    }

    static platform::PhysicallyBasedMaterial matte(platform::Color tint) {
        platform::PhysicallyBasedMaterial m;
        m.baseColor.tint = tint;
        m.roughness.scale = 0.9f;
        return m;
    }

    static inline std::unique_ptr<platform::gl::OffscreenContext> context;
    static inline std::unique_ptr<platform::gl::Renderer> renderer;
    // Replaced by every SetUp() call, so a test that calls it again midway starts from an empty
    // scene.
    std::shared_ptr<platform::Entity> root;
    std::shared_ptr<platform::PerspectiveCamera> camera;
};

struct Pixel {
    int r, g, b, a;
};

// Takes the bytes as R, G, B, A; a picture in another channel order has to be converted first.
inline Pixel at(const platform::RGBA8Image& image, int x, int y) {
    const std::uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// Centre of the covered pixels (alpha above half), or (-1, -1) when none.
inline glm::vec2 coverageCentre(const platform::RGBA8Image& image) {
    // Averages pixel indices, not pixel centres: a fully covered row 96 wide gives x = 47.5, the
    // mean of 0 to 95.
    glm::dvec2 sum(0.0);
    double count = 0.0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.pixel(x, y)[3] > 127) {
                sum += glm::dvec2(x, y);
                count += 1.0;
            }
    return count > 0 ? glm::vec2(sum / count) : glm::vec2(-1.0f);
}

// A square facing +z whose texture coordinates run (0, 0) at its bottom-left to (1, 1) at its
// top-right.
inline std::shared_ptr<platform::MeshResource> square(float half) {
    platform::MeshDescriptor d("square");
    d.positions = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    d.normals.assign(4, {0, 0, 1});
    d.textureCoordinates = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Both triangles run counter-clockwise seen from +z, matching the normals, and share the
    // diagonal from corner 0 to corner 2.
    d.triangleIndices = {0, 1, 2, 0, 2, 3};
    return platform::MeshResource::generate(d);
}

inline int coveredPixels(const platform::RGBA8Image& image) {
    int count = 0;
    // Alpha is every fourth byte, from index 3. Any nonzero alpha counts, so a faint edge pixel
    // with alpha 40 is covered here but ignored by coverageCentre().
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) count += image.pixels[i] != 0;
    return count;
}
