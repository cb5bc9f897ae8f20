#pragma once
// The real desktop cat the GL benchmarks draw: one frame update of an idle behaviour, its props
// hidden, under the pet's light rig, seen from the front a little from above and from its left.
#include "app/behaviour/CatBehavior.h"
#include "app/cat/CatRig.h"
#include "app/modelkit/CatCoat.h"
#include "app/stage/PetLighting.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

namespace bench_gl {

struct RealCat {
    platform::Entity root{"cat scene"};
    tumbletoe::PetLighting lighting{root};
    tumbletoe::CatRig rig{root, tumbletoe::CatCoat::find("orange-tabby").value_or(tumbletoe::CatCoat::all().front()),
                          false, tumbletoe::CatGeometry::shared(), tumbletoe::CatMaterialLibrary::shared()};
    std::shared_ptr<platform::PerspectiveCamera> camera = std::make_shared<platform::PerspectiveCamera>();

    RealCat() {
        tumbletoe::CatBehavior behavior(7);
        rig.update(behavior, 1.0f, 1.0f, 0.0f, 1.0 / 30.0);
        const platform::BoundingBox bounds = rig.world().visualBounds(true, nullptr, true);
        constexpr float fieldOfView = 30.0f;
        camera->camera.fieldOfViewInDegrees = fieldOfView;
        const float radius = std::max(bounds.boundingRadius(), 0.1f);
        const float distance = 1.1f * radius / std::sin(glm::radians(fieldOfView * 0.5f));
        const glm::vec3 direction = glm::normalize(glm::vec3(0.35f, 0.4f, 1.0f));
        camera->look(bounds.center(), bounds.center() + direction * distance, {0, 1, 0}, nullptr);
    }
};

} // namespace bench_gl
