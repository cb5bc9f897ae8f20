/*
 * Answers mesh questions for model entities, copies the scene's node types and builds the camera's
 * projection. A clone is a new object of the same type that takes the shared state through
 * copyBaseState and then its own fields, so a field added to one of these classes must be added to
 * its cloneNode too.
 */
#include "platform/scene/ModelEntity.h"

#include "platform/scene/Lights.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace platform {

const std::vector<std::string>& ModelEntity::jointNames() const {
    // Static because a reference is returned, which must outlive the call.
    static const std::vector<std::string> none;
    if (model && model->mesh && model->mesh->skeleton()) return model->mesh->skeleton()->jointNames;
    return none;
}

std::size_t ModelEntity::triangleCount() const { return model && model->mesh ? model->mesh->triangleCount() : 0; }

std::shared_ptr<Entity> ModelEntity::cloneNode() const {
    auto copy = std::make_shared<ModelEntity>();
    copyBaseState(*copy);
    // The copy shares the mesh through its pointer but has its own material list and joint
    // transforms, so it can be posed separately.
    copy->model = model;
    copy->jointTransforms = jointTransforms;
    return copy;
}

BoundingBox ModelEntity::localBounds() const { return model && model->mesh ? model->mesh->bounds() : BoundingBox{}; }

std::shared_ptr<Entity> DirectionalLight::cloneNode() const {
    auto copy = std::make_shared<DirectionalLight>();
    copyBaseState(*copy);
    copy->light = light;
    copy->shadow = shadow;
    return copy;
}

std::shared_ptr<Entity> PointLight::cloneNode() const {
    auto copy = std::make_shared<PointLight>();
    copyBaseState(*copy);
    copy->light = light;
    return copy;
}

std::shared_ptr<Entity> PerspectiveCamera::cloneNode() const {
    auto copy = std::make_shared<PerspectiveCamera>();
    copyBaseState(*copy);
    copy->camera = camera;
    return copy;
}

glm::mat4 PerspectiveCamera::projectionMatrix(float aspectRatio, bool reversedDepth) const {
    const float n = std::isfinite(camera.near) && camera.near > 0.0f ? camera.near : 0.01f;
    const bool infinite = std::isinf(camera.far) && camera.far > 0.0f;
    // A NaN or negative far distance fails the comparison and takes the fallback, which uses the
    // near distance already corrected.
    const float f = infinite || camera.far > n ? camera.far : n * 2.0f;
    const float fov = std::isfinite(camera.fieldOfViewInDegrees) && camera.fieldOfViewInDegrees > 0.0f &&
                              camera.fieldOfViewInDegrees < 179.0f
                          ? camera.fieldOfViewInDegrees
                          : 60.0f;
    // At 60 degrees this is about 1.732, so a point 1 above the axis at distance 1.732 lands on
    // the picture's top edge.
    const float t = 1.0f / std::tan(glm::radians(fov) * 0.5f);
    const float aspect = aspectRatio > 0.0f && std::isfinite(aspectRatio) ? aspectRatio : 1.0f;
    glm::mat4 p(0.0f);
    p[0][0] = t / aspect;
    p[1][1] = t;
    // Matrices are indexed column first; this entry makes w the distance in front of the camera.
    p[2][3] = -1.0f;
    if (reversedDepth) {
        // z_ndc = (n z / (f - n) + f n / (f - n)) / -z: 1 at z = -n, 0 at z = -f.
        p[2][2] = infinite ? 0.0f : n / (f - n);
        // An infinite far plane needs the limits written out, since infinity divided by infinity
        // is NaN. Depth is then n divided by distance.
        p[3][2] = infinite ? n : f * n / (f - n);
    } else {
        p[2][2] = infinite ? -1.0f : -(f + n) / (f - n);
        p[3][2] = infinite ? -2.0f * n : -2.0f * f * n / (f - n);
    }
    return p;
}

} // namespace platform
