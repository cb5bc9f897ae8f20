// The pet renderer drawing through a pet window: its frames come back from the render thread as
// the window's picture, and a render thread without a context fails the renderer.
#include "app/desktop/PetImageRenderView.h"

#include "app/behaviour/PetCatalog.h"
#include "app/modelkit/PetRendererPreparation.h"
#include "app/stage/PetRenderer.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/qt/QtPointer.h"
#include "tests/support/QtWaiting.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tumbletoe {

namespace {

void ensureApplication() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

using test_support::waitFor;

// A rig of nothing: the stage then holds only its lights.
class EmptyRig final : public PetRig {
public:
    explicit EmptyRig(const CatSettings& settings)
        : appearance_(PetCatalog::appearanceID(settings.species, settings.breed, settings.coat)) {}
    std::int64_t triangles() const override { return 0; }
    std::string appearanceID() const override { return appearance_; }
    void applyAppearance(const CatSettings& settings) override {
        appearance_ = PetCatalog::appearanceID(settings.species, settings.breed, settings.coat);
    }
    void update(CatBehavior&, float, float, float, double) override {}
    std::optional<std::string> takeContactCue() override { return std::nullopt; }
    std::optional<std::string> takeError() override { return std::nullopt; }
    void destroy() override {}

private:
    std::string appearance_;
};

platform::Task<std::optional<PetAppearancePreparation::Release>> nothingToPrepare(PetRendererConfiguration) {
    co_return std::nullopt;
}

struct Desktop {
    platform::QtMainLoop loop;
    platform::ThreadPoolWork work{loop, 1};
    platform::QtPointerService pointer;
    platform::glwindow::PetImageWindow window;
    std::vector<PetRendererEvent> events;
    std::unique_ptr<PetRenderer> renderer;

    explicit Desktop(std::shared_ptr<platform::gl::RenderThread> thread) {
        window.resize(160, 120);
        window.show();
        PetRendererServices services;
        services.tasks = {&loop, &work};
        services.clock = &platform::SystemClock::shared();
        services.pointer = &pointer;
        const auto maker = [](platform::Entity&, const CatSettings& settings) -> std::unique_ptr<PetRig> {
            return std::make_unique<EmptyRig>(settings);
        };
        services.rigs.cat = maker;
        services.rigs.dog = maker;
        services.rigs.baby = maker;
        services.rigs.catCoatBulk = [](std::string_view) -> std::optional<float> { return 1.0f; };
        services.preparation = petRendererPreparation();
        services.preparation.prepare = nothingToPrepare;
        renderer = std::make_unique<PetRenderer>(std::make_unique<PetImageRenderView>(window, std::move(thread), loop),
                                                 glm::dvec2{160, 120}, std::move(services),
                                                 [this](const PetRendererEvent& event) { events.push_back(event); });
    }
    ~Desktop() { renderer.reset(); }

    std::optional<std::string> error() const {
        for (const PetRendererEvent& event : events)
            if (const auto* error = event.as<PetRendererEvent::Error>()) return error->message;
        return std::nullopt;
    }
};

TEST(PetImageRenderView, TheRenderersFramesBecomeTheWindowsPicture) {
    ensureApplication();
    Desktop desktop(platform::gl::RenderThread::shared());
    desktop.renderer->configure({});
    ASSERT_TRUE(waitFor([&] { return desktop.window.canvas().image() != nullptr; }));
    const auto& image = *desktop.window.canvas().image();
    EXPECT_EQ(QSize(image.width, image.height), desktop.window.pixelSize());
    EXPECT_FALSE(desktop.error());
    EXPECT_FALSE(desktop.renderer->isFailed());
}

TEST(PetImageRenderView, ARenderThreadWithoutAContextFailsTheRenderer) {
    ensureApplication();
    platform::gl::RenderThread::Options options;
    options.makeContext = [] { return std::unique_ptr<platform::gl::OffscreenContext>(); };
    Desktop desktop(std::make_shared<platform::gl::RenderThread>(std::move(options)));
    desktop.renderer->configure({});
    ASSERT_TRUE(waitFor([&] { return desktop.error().has_value(); }));
    EXPECT_EQ(*desktop.error(), "OpenGL graphics is unavailable.");
    EXPECT_TRUE(desktop.renderer->isFailed());
    EXPECT_EQ(desktop.window.canvas().image(), nullptr);
}

} // namespace

} // namespace tumbletoe
