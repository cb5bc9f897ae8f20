#include "platform/glwindow/SceneWindow.h"
#include "platform/scene/ModelEntity.h"

#include <QGuiApplication>
#include <QImage>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace platform;

TEST(SceneWindow, ShowsTheSceneOnATransparentWindow) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);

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
    QElapsedTimer waited;
    waited.start();
    while (!window.isExposed() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(window.isExposed());
    QImage picture = window.grabFramebuffer();
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_NE(window.renderer(), nullptr);
    EXPECT_GE(frames, 1);
    ASSERT_FALSE(picture.isNull());
    QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 40);
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(picture.pixelColor(2, 2).alpha(), 0);
}
