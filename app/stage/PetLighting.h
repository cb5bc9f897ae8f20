#pragma once

#include "app/core/CompanionCatalog.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"

#include <memory>
#include <string>

namespace tumbletoe {

// The small light rig of a pet's scene: a directional key light and two point lights (a rim light
// behind the pet, a fill light in front), all under one root that the scene driver moves with the
// pet. Each species family has its own style.
class PetLighting {
public:
    enum class Style { cat, dog, baby };

    // Builds the rig in the cat style and adds its root to parent.
    explicit PetLighting(platform::Entity& parent);

    // Lights the species in its own style. Re-applying the current style touches nothing.
    void configure(CompanionSpecies species);

    const std::shared_ptr<platform::Entity>& root() const { return root_; }
    const std::shared_ptr<platform::DirectionalLight>& key() const { return key_; }
    const std::shared_ptr<platform::PointLight>& rim() const { return rim_; }
    const std::shared_ptr<platform::PointLight>& fill() const { return fill_; }
    Style style() const { return style_; }

private:
    void apply(Style style);

    std::shared_ptr<platform::Entity> root_;
    std::shared_ptr<platform::DirectionalLight> key_;
    std::shared_ptr<platform::PointLight> rim_;
    std::shared_ptr<platform::PointLight> fill_;
    Style style_ = Style::cat;
};

} // namespace tumbletoe
