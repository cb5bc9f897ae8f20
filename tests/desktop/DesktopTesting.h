#pragma once

// What the desktop tests that run the program's pet renderer share: the application, a rig of
// nothing, renderer services around it and the first error the renderer reported.
#include "app/behaviour/PetCatalog.h"
#include "app/modelkit/PetRendererPreparation.h"
#include "app/stage/PetRenderer.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"
#include "platform/core/PointerService.h"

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

inline platform::Task<std::optional<PetAppearancePreparation::Release>> nothingToPrepare(PetRendererConfiguration) {
    co_return std::nullopt;
}

// The renderer's services on the test's loop, work and pointer and the system clock: every kind of
// pet gets the empty rig, and no appearance needs preparing.
inline PetRendererServices emptyRigServices(platform::MainLoop& loop, platform::BackgroundWork& work,
                                            const platform::PointerService& pointer) {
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
    return services;
}

// The message of the first error among the renderer's events.
inline std::optional<std::string> firstError(const std::vector<PetRendererEvent>& events) {
    for (const PetRendererEvent& event : events)
        if (const auto* error = event.as<PetRendererEvent::Error>()) return error->message;
    return std::nullopt;
}

} // namespace tumbletoe::desktop_testing
