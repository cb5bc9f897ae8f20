// The dog's contact geometry and the conversions between the window, the stage and the rig: the
// solid volumes of the current pose in root space, which keep the props and the ball out of the
// body, and the dog's outline as the window shows it, every body part projected to the view plane,
// where the chase visitors are kept out of it.
#include "app/dog/DogRig.h"

#include "app/modelkit/PetRigContact.h"
#include "app/stage/PetStageSpace.h"

#include <algorithm>
#include <cmath>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace tumbletoe {

namespace {

using Volume = PetContact::Volume;

// A world vector seen in the view plane, tilted by the stage's pitch; depth 0.
glm::dvec3 viewPlane(glm::vec3 v) {
    return {static_cast<double>(v.x),
            static_cast<double>(PetStageSpace::sinPitch * v.z - PetStageSpace::cosPitch * v.y), 0.0};
}

// The squared semi-axes of a projected ellipse never go below this, so a part seen edge-on still
// has an outline 0.01 across.
constexpr double smallestSquaredAxis = 1e-4;
// The depth of a silhouette: the visitors move in the view plane, so every part is a deep
// cylinder over its outline.
constexpr double silhouetteDepth = 1000;

// Window points per stage unit across and along the ground: the ground's depth is the window's
// height seen through the stage's pitch.
constexpr float groundAcross = PetStageSpace::pixelsPerUnit;
constexpr float groundAlong = PetStageSpace::pixelsPerUnit * PetStageSpace::sinPitch;

constexpr glm::vec3 upAxis{0.0f, 1.0f, 0.0f};

} // namespace

glm::vec3 DogRig::local(glm::vec3 stagePoint) const {
    return glm::angleAxis(-motion_.renderedYaw, upAxis) * (stagePoint - motion_.renderedRoot) / motion_.renderedSize;
}

glm::vec3 DogRig::staged(glm::vec3 modelPoint) const {
    return motion_.renderedRoot + glm::angleAxis(motion_.renderedYaw, upAxis) * (modelPoint * motion_.renderedSize);
}

glm::vec3 DogRig::localScreen(glm::vec2 point, float height, const CatBehavior& behavior) const {
    const glm::vec3 s = PetStageSpace::point(point, behavior.width(), behavior.height());
    return local(s + glm::vec3(0.0f, height * motion_.renderedSize, 0.0f));
}

glm::vec3 DogRig::groundPoint(glm::vec2 point, float height, const CatBehavior& behavior) const {
    const glm::dvec2 at = behavior.state().position;
    return motion_.renderedRoot + glm::vec3((point.x - float(at.x)) / groundAcross, height * motion_.renderedSize,
                                            (point.y - float(at.y)) / groundAlong);
}

std::span<const Volume> DogRig::solidVolumes(bool includeHead, bool includePaws, bool includeMouth) const {
    const DogGeometry& shape = *parts_.dogGeometry;
    const platform::Entity& space = *parts_.root;
    const std::size_t earCount = std::min(parts_.ears.size(), parts_.earEnclosures.size());
    solidList.clear();
    solidList.reserve(6 + 3 * parts_.legs.size() + earCount + parts_.tailEnclosures.size());

    solidList.push_back(PetRigContact::ellipsoid(*parts_.torso, space, glm::vec3(0.0f), shape.bodyRadii()));
    solidList.push_back(PetRigContact::ellipsoid(*parts_.neck, space, glm::vec3(0.0f), glm::vec3(1.0f)));
    if (includeHead)
        solidList.push_back(PetRigContact::ellipsoid(*parts_.skull, space, glm::vec3(0.0f), shape.skullRadii()));
    if (includeMouth) {
        solidList.push_back(PetRigContact::ellipsoid(*parts_.upperMuzzle, space, glm::vec3(0.0f), shape.muzzleRadii()));
        solidList.push_back(PetRigContact::ellipsoid(*parts_.lowerJaw, space, glm::vec3(0.0f), shape.jawRadii()));
        solidList.push_back(PetRigContact::ellipsoid(*parts_.nose, space, glm::vec3(0.0f), shape.noseRadii()));
    }

    // The clearances are the model's own: root carries the size.
    for (const DogLeg& leg : parts_.legs) {
        const glm::vec3 hip = PetRigContact::point(glm::vec3(0.0f), *leg.hip, space);
        const glm::vec3 knee = PetRigContact::point(glm::vec3(0.0f), *leg.knee, space);
        const glm::vec3 ankle = PetRigContact::point(glm::vec3(0.0f), *leg.ankle, space);
        solidList.push_back(
            PetRigContact::capsule(hip, knee, leg.front ? shape.foreUpperClearance() : shape.hindUpperClearance()));
        solidList.push_back(
            PetRigContact::capsule(knee, ankle, leg.front ? shape.foreLowerClearance() : shape.hindLowerClearance()));
        if (includePaws)
            solidList.push_back(PetRigContact::ellipsoid(*leg.paw, space, glm::vec3(0.0f), shape.pawRadii()));
    }

    for (std::size_t i = 0; i < earCount; ++i) {
        const auto& [center, radii] = parts_.earEnclosures[i];
        solidList.push_back(PetRigContact::ellipsoid(*parts_.ears[i], space, center, radii));
    }

    const glm::mat4 tail = parts_.tailRoot->transformMatrix(&space);
    for (const DogSkinTailSegment& segment : parts_.tailEnclosures) {
        solidList.push_back(PetRigContact::capsule(glm::vec3(tail * glm::vec4(segment.start, 1.0f)),
                                                   glm::vec3(tail * glm::vec4(segment.end, 1.0f)), segment.radius));
    }
    return solidList;
}

Volume DogRig::silhouette(const platform::Entity& entity, glm::vec3 radii, glm::vec3 center) const {
    const glm::mat4 m = entity.transformMatrix(parts_.world.get());
    const glm::dvec3 c = viewPlane(glm::vec3(m * glm::vec4(center, 1.0f)));
    double a = 0, b = 0, ab = 0;
    for (int k = 0; k < 3; ++k) {
        const glm::dvec3 p = viewPlane(glm::vec3(m[k]) * radii[k]);
        a += p.x * p.x;
        b += p.y * p.y;
        ab += p.x * p.y;
    }
    const double d = std::sqrt((a - b) * (a - b) + 4 * ab * ab);
    const double major = std::sqrt(std::max((a + b + d) / 2, smallestSquaredAxis));
    const double minor = std::sqrt(std::max((a + b - d) / 2, smallestSquaredAxis));
    const double theta = std::atan2(2 * ab, a - b) / 2;
    const double cosine = std::cos(theta), sine = std::sin(theta);
    return Volume::ellipsoid(c, {major, minor, silhouetteDepth}, {cosine, sine, 0}, {-sine, cosine, 0}, {0, 0, 1});
}

std::span<const Volume> DogRig::silhouetteVolumes() const {
    const DogGeometry& shape = *parts_.dogGeometry;
    const std::size_t earCount = std::min(parts_.ears.size(), parts_.earEnclosures.size());
    silhouetteList.clear();
    silhouetteList.reserve(6 + 3 * parts_.legs.size() + earCount + parts_.tailEnclosures.size());

    silhouetteList.push_back(silhouette(*parts_.torso, shape.bodyRadii(), glm::vec3(0.0f)));
    silhouetteList.push_back(silhouette(*parts_.neck, glm::vec3(1.0f), glm::vec3(0.0f)));
    silhouetteList.push_back(silhouette(*parts_.skull, shape.skullRadii(), glm::vec3(0.0f)));
    silhouetteList.push_back(silhouette(*parts_.upperMuzzle, shape.muzzleRadii(), glm::vec3(0.0f)));
    silhouetteList.push_back(silhouette(*parts_.lowerJaw, shape.jawRadii(), glm::vec3(0.0f)));
    silhouetteList.push_back(silhouette(*parts_.nose, shape.noseRadii(), glm::vec3(0.0f)));

    // The bones as capsules between their projected joints, as thick as the legs' clearances at the
    // size the dog is drawn.
    const auto jointAt = [this](const platform::Entity& joint) {
        return viewPlane(joint.position(parts_.world.get()));
    };
    const double size = motion_.renderedSize;
    for (const DogLeg& leg : parts_.legs) {
        const glm::dvec3 hip = jointAt(*leg.hip), knee = jointAt(*leg.knee), ankle = jointAt(*leg.ankle);
        const float upper = leg.front ? shape.foreUpperClearance() : shape.hindUpperClearance();
        const float lower = leg.front ? shape.foreLowerClearance() : shape.hindLowerClearance();
        silhouetteList.push_back(Volume::capsule(hip, knee, upper * size));
        silhouetteList.push_back(Volume::capsule(knee, ankle, lower * size));
        silhouetteList.push_back(silhouette(*leg.paw, shape.pawRadii(), glm::vec3(0.0f)));
    }

    for (std::size_t i = 0; i < earCount; ++i) {
        const auto& [center, radii] = parts_.earEnclosures[i];
        silhouetteList.push_back(silhouette(*parts_.ears[i], radii, center));
    }

    // The tail's segments lie in its root joint's space.
    const glm::mat4 tail = parts_.tailRoot->transformMatrix(parts_.world.get());
    for (const DogSkinTailSegment& segment : parts_.tailEnclosures) {
        const glm::dvec3 start = viewPlane(glm::vec3(tail * glm::vec4(segment.start, 1.0f)));
        const glm::dvec3 end = viewPlane(glm::vec3(tail * glm::vec4(segment.end, 1.0f)));
        silhouetteList.push_back(Volume::capsule(start, end, segment.radius * size));
    }
    return silhouetteList;
}

} // namespace tumbletoe
