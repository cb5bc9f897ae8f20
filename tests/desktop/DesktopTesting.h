#pragma once

// What the desktop tests that run the program's pet renderer share: the application, a rig of one
// ball, renderer services around it and the first error the renderer reported.
#include "app/behaviour/PetCatalog.h"
#include "app/modelkit/PetRendererPreparation.h"
#include "app/stage/PetRenderer.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"
#include "platform/core/PointerService.h"
#include "platform/scene/ModelEntity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumbletoe::desktop_testing {

// The one application of the test program (QGuiApplication, or QApplication for widgets), made by
// the first test that needs it.
template <class Application> void ensureApplication() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static Application application(argc, argv);
}

// A rig of one small ball on the stage's origin, the middle of the picture: the stage holds it and
// its lights, and a picture shows something there only.
class BallRig final : public PetRig {
public:
    BallRig(platform::Entity& parent, const CatSettings& settings)
        : appearance_(PetCatalog::appearanceID(settings.species, settings.breed, settings.coat)) {
        platform::PhysicallyBasedMaterial material;
        material.baseColor.tint = platform::Color(0.9f, 0.5f, 0.2f);
        ball_ = std::make_shared<platform::ModelEntity>(platform::MeshResource::generateSphere(0.2f),
                                                        std::vector<platform::Material>{material});
        parent.addChild(ball_);
    }
    std::int64_t triangles() const override { return 0; }
    std::string appearanceID() const override { return appearance_; }
    void applyAppearance(const CatSettings& settings) override {
        appearance_ = PetCatalog::appearanceID(settings.species, settings.breed, settings.coat);
    }
    void update(CatBehavior&, float, float, float, double) override {}
    std::optional<std::string> takeContactCue() override { return std::nullopt; }
    std::optional<std::string> takeError() override { return std::nullopt; }
    void destroy() override { ball_->removeFromParent(); }

private:
    std::string appearance_;
    std::shared_ptr<platform::ModelEntity> ball_;
};

inline platform::Task<std::optional<PetAppearancePreparation::Release>> nothingToPrepare(PetRendererConfiguration) {
    co_return std::nullopt;
}

// The renderer's services on the test's loop, work and pointer and the system clock: every kind of
// pet gets the ball rig, and no appearance needs preparing.
inline PetRendererServices ballRigServices(platform::MainLoop& loop, platform::BackgroundWork& work,
                                           const platform::PointerService& pointer) {
    PetRendererServices services;
    services.tasks = {&loop, &work};
    services.clock = &platform::SystemClock::shared();
    services.pointer = &pointer;
    const auto maker = [](platform::Entity& parent, const CatSettings& settings) -> std::unique_ptr<PetRig> {
        return std::make_unique<BallRig>(parent, settings);
    };
    services.rigs.cat = maker;
    services.rigs.dog = maker;
    services.rigs.baby = maker;
    services.rigs.catCoatBulk = [](std::string_view) -> std::optional<float> { return 1.0f; };
    services.preparation = petRendererPreparation();
    services.preparation.prepare = nothingToPrepare;
    return services;
}

// The message of the first error among the renderer's events.
inline std::optional<std::string> firstError(const std::vector<PetRendererEvent>& events) {
    for (const PetRendererEvent& event : events)
        if (const auto* error = event.as<PetRendererEvent::Error>()) return error->message;
    return std::nullopt;
}

} // namespace tumbletoe::desktop_testing
