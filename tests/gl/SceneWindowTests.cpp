/*
 * Opens real windows on one shared Qt application and checks what they paint. Each test builds an
 * entity tree and a camera, hooks the window's callbacks, hands over the scene, sizes and shows
 * the window, then calls waitFor until a condition holds. The first test reads pixels back; the
 * second counts frames while a texture is uploaded.
 */
#include "platform/glwindow/SceneWindow.h"
#include "platform/scene/ModelEntity.h"

#include "tests/support/QtWaiting.h"

#include <QGuiApplication>
#include <QImage>

#include <functional>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// One application object for the whole test program.
void ensureApplication() {
    // QGuiApplication refers to argc and argv for as long as it lives, so they are static like the
    // application itself.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication application(argc, argv);
}

using test_support::waitFor;

} // namespace

TEST(SceneWindow, ShowsTheSceneOnATransparentWindow) {
    ensureApplication();

    auto root = std::make_shared<Entity>();
    auto square = std::make_shared<ModelEntity>(MeshResource::generateBox({1.0f, 1.0f, 0.1f}),
                                                std::vector<Material>{UnlitMaterial(Color::rgb(0xFF0000))});
    root->addChild(square);
    auto camera = std::make_shared<PerspectiveCamera>();
    camera->camera.fieldOfViewInDegrees = 30.0f;
    camera->look({0, 0, 0}, {0, 0, 6}, {0, 1, 0}, nullptr);

    glwindow::SceneWindow window;
    std::string failure;
    window.onFailure = [&](const std::string& message) { failure = message; };
    int frames = 0;
    window.beforeFrame = [&] { ++frames; };
    window.setScene(root, camera);
    window.resize(120, 120);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.isExposed(); }));
    QImage picture = window.grabFramebuffer();
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_NE(window.renderer(), nullptr);
    EXPECT_GE(frames, 1);
    ASSERT_FALSE(picture.isNull());
    // The box is 1 wide and about 6 away under a 30 degree view, so it reaches about 19 pixels
    // either side of the middle of a 120 pixel picture: the centre is red and (2, 2) is
    // background. The centre comes from the picture's own size, which may exceed the window's on a
    // dense screen.
    QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 40);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(picture.pixelColor(2, 2).alpha(), 0);
}

TEST(SceneWindow, PaintsAgainUntilNewTexturesHaveArrived) {
    // With no upload budget a new texture arrives a level a frame: the window keeps painting
    // without being asked until every level is there.
    ensureApplication();
    RGBA8Image stripes(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = stripes.pixel(x, y);
            p[0] = p[1] = p[2] = x % 2 ? 255 : 0;
            p[3] = 255;
        }
    UnlitMaterial material;
    material.color.texture = TextureResource::generate(stripes, "stripes", {});
    auto root = std::make_shared<Entity>();
    root->addChild(
        std::make_shared<ModelEntity>(MeshResource::generateBox({1.0f, 1.0f, 0.1f}), std::vector<Material>{material}));
    auto camera = std::make_shared<PerspectiveCamera>();
    camera->look({0, 0, 0}, {0, 0, 6}, {0, 1, 0}, nullptr);

    glwindow::SceneWindow window;
    int frames = 0;
    window.beforeFrame = [&] {
        window.renderer()->settings.textureUploadBudget = 0;
        ++frames;
    };
    window.setScene(root, camera);
    window.resize(60, 60);
    window.show();
    // The renderer is null until the window has made one, and an incomplete count read before the
    // first frame would say nothing about the texture.
    ASSERT_TRUE(waitFor([&] { return window.renderer() && frames > 0; }));
    EXPECT_TRUE(waitFor([&] { return window.renderer()->lastFrame().texturesIncomplete == 0; })) << frames;
    EXPECT_GE(frames, 8); // nine levels, the first two in the first frame
}
