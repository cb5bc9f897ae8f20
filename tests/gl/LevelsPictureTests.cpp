// The default bound on a level of detail's error, against the pictures it makes: the desktop cat at
// its levels, edges filtered as the program draws it, against the whole cat.
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatRig.h"
#include "app/modelkit/CatCoat.h"
#include "app/stage/PetLighting.h"
#include "platform/gl/GpuCache.h"
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using platform::RGBA8Image;

// A desktop cat at rest under the pet's lights, seen from the front a little from above and from
// its left, framed by its visible bounds.
struct DesktopCat {
    platform::Entity root{"cat scene"};
    tumbletoe::PetLighting lighting{root};
    tumbletoe::CatRig rig{root, tumbletoe::CatCoat::find("orange-tabby").value_or(tumbletoe::CatCoat::all().front()),
                          false, tumbletoe::CatGeometry::shared(), tumbletoe::CatMaterialLibrary::shared()};
    std::shared_ptr<platform::PerspectiveCamera> camera = std::make_shared<platform::PerspectiveCamera>();

    DesktopCat() {
        tumbletoe::CatBehavior behavior(7);
        rig.update(behavior, 1.0f, 1.0f, 0.0f, 1.0 / 30.0);
        const platform::BoundingBox bounds = rig.world().visualBounds(true, nullptr, true);
        camera->camera.fieldOfViewInDegrees = 30.0f;
        const float distance = 1.1f * std::max(bounds.boundingRadius(), 0.1f) / std::sin(glm::radians(15.0f));
        camera->look(bounds.center(), bounds.center() + glm::normalize(glm::vec3(0.35f, 0.4f, 1.0f)) * distance,
                     {0, 1, 0}, nullptr);
    }
};

// PSNR over the smallest rectangle that holds every pixel either picture covers.
double psnrOverTheCovered(const RGBA8Image& a, const RGBA8Image& b) {
    int x0 = a.width, y0 = a.height, x1 = 0, y1 = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.pixel(x, y)[3] != 0 || b.pixel(x, y)[3] != 0) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
            }
    double squares = 0.0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 4; ++c) {
                const double d = double(a.pixel(x, y)[c]) - double(b.pixel(x, y)[c]);
                squares += d * d;
            }
    const double count = 4.0 * std::max(1, (x1 - x0) * (y1 - y0));
    return squares == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 * count / squares);
}

} // namespace

// At the sizes a desktop shows it (its rectangle about 90 to 330 pixels across), the cat as the
// program draws it (at its levels, its small triangles shaded at their vertices) is within 40 dB of
// the whole cat shaded at each pixel, and draws fewer triangles.
TEST(LevelsPicture, TheCatAtTheDefaultBoundStaysWithin40DecibelsOfTheWholeCat) {
    auto context = platform::gl::OffscreenContext::create();
    // Each with a cache of its own, so that the whole cat keeps its meshes' own index order.
    platform::gl::Renderer whole(context->loader()), detailed(context->loader());
    whole.settings.levelsOfDetail = false;
    whole.settings.vertexLitTrianglePixels = 0.0f;
    ASSERT_TRUE(whole.settings.edgeFilter && detailed.settings.edgeFilter);
    DesktopCat cat;
    for (const int side : {200, 400, 700}) {
        SCOPED_TRACE(side);
        platform::gl::RenderTarget target(context->functions(), side, side);
        whole.render(cat.root, *cat.camera, target);
        const RGBA8Image expected = target.readPixels();
        detailed.render(cat.root, *cat.camera, target);
        ASSERT_TRUE(detailed.cache()->awaitLevels(std::chrono::steady_clock::now() + std::chrono::minutes(2)));
        detailed.render(cat.root, *cat.camera, target);
        const RGBA8Image got = target.readPixels();
        EXPECT_LT(detailed.lastFrame().triangles, whole.lastFrame().triangles * 95 / 100);
        EXPECT_GT(detailed.lastFrame().vertexLitParts, detailed.lastFrame().drawCalls / 2);
        EXPECT_GE(psnrOverTheCovered(expected, got), 40.0);
    }
}
