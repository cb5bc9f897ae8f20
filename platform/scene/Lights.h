#pragma once

#include "platform/scene/Color.h"
#include "platform/scene/Entity.h"

#include <optional>

namespace platform {

// Light travelling along the entity's -z axis (aim it with look). Intensity in lux.
class DirectionalLight : public Entity {
public:
    struct Component {
        Color color = Color::white();
        float intensity = 2145.7f;
    };
    struct Shadow {
        float maximumDistance = 5.0f;
        float depthBias = 1.0f;
    };

    Component light;
    // Shadows are not drawn by this renderer; the setting is kept for callers that clear it.
    std::optional<Shadow> shadow = Shadow{};

protected:
    std::shared_ptr<Entity> cloneNode() const override;
};

// Light from the entity's origin in every direction, intensity in lumens, fading to nothing at
// attenuationRadius.
class PointLight : public Entity {
public:
    struct Component {
        Color color = Color::white();
        float intensity = 26963.76f;
        float attenuationRadius = 10.0f;
    };

    Component light;

protected:
    std::shared_ptr<Entity> cloneNode() const override;
};

// A camera looking along its -z axis, +y up on the picture.
class PerspectiveCamera : public Entity {
public:
    struct Component {
        float near = 0.01f;
        float far = 1000.0f;
        float fieldOfViewInDegrees = 60.0f; // vertical
    };

    Component camera;

    // The camera's projection for a picture of the given aspect ratio (width / height). With
    // reversedDepth near maps to 1 and far to 0 (for clip control set to zero-to-one depth);
    // otherwise it is the classic -1..1 projection. A far plane at infinity is allowed; an unusable
    // near, far or field of view falls back to 0.01, twice the near distance or 60 degrees.
    glm::mat4 projectionMatrix(float aspectRatio, bool reversedDepth = true) const;

protected:
    std::shared_ptr<Entity> cloneNode() const override;
};

} // namespace platform
