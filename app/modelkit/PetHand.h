#pragma once

#include "app/modelkit/CatGeometry.h"
#include "app/modelkit/PetModelBuilder.h"
#include "platform/scene/Entity.h"

#include <memory>
#include <vector>

#include <glm/vec3.hpp>

namespace tumbletoe {

// The carer's visible hand: palm, wrist, sleeve cuff, four fingers of two segments and a nail,
// and a thumb, all ellipsoids of the shared spheres, built once. The owner hangs root() in its
// own tree and places, scales and shows it every frame. In the hand's space +z runs from the
// wrist to the finger tips, +y is the back of the hand and the thumb is on the -x side.
// Main thread only.
class PetHand {
public:
    static constexpr const char* rootName = "Visible affection hand";

    explicit PetHand(const CatGeometry& geometry);
    PetHand(const PetHand&) = delete;
    PetHand& operator=(const PetHand&) = delete;

    const std::shared_ptr<platform::Entity>& root() const { return root_; }
    // The four finger pivots, from the one beside the thumb to the little finger.
    const std::vector<std::shared_ptr<platform::Entity>>& fingers() const { return fingers_; }
    // Every model part in making order (18) and their triangle total, which the owner counts.
    const PetModelBuilder& builder() const { return builder_; }

    // Where a held tool's handle sits, in the hand's space. Pinched: under the palm at the finger
    // roots, between the fingers and the thumb, the handle along the fingers. In the fist: the
    // handle runs along x across the palm, wrapped by fingers bent by fistBend.
    static constexpr glm::vec3 gripPoint{0.0f, -0.05f, 0.13f};
    static constexpr glm::vec3 fistPoint{0.0f, -0.12f, 0.19f};
    static constexpr float fistBend = 1.25f;

    // Bends each finger about its pivot's x axis: a rest bend (0.1 rad unless the hand grips
    // something) and a ripple of amount times 0.045 running from the first finger to the last.
    // The thumb never curls.
    void curl(float amount, float time, float bend = 0.1f);

    // Pushes the hand along the surface normal (point and normal in reference's space) until no
    // part lies closer than clearance to the plane; gives the distance moved. It never rotates the
    // hand or moves it towards the surface; a zero or non-finite normal changes nothing.
    float support(glm::vec3 point, glm::vec3 normal, const platform::Entity& reference, float clearance);

private:
    std::shared_ptr<platform::Entity> root_;
    std::vector<std::shared_ptr<platform::Entity>> fingers_;
    PetModelBuilder builder_;
};

} // namespace tumbletoe
