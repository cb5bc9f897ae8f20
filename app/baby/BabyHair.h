#pragma once
// The baby's hair: for each hair style a few soft locks laid over the scalp, each the centre line
// of a tube with its root radius and how thin its tip becomes. The face builder turns every lock
// into a tube mesh. Pure: the same style always gives the same locks.
#include "app/core/CompanionSettings.h"

#include <vector>

#include <glm/vec3.hpp>

namespace tumbletoe {

class BabyHairGeometry {
public:
    BabyHairGeometry() = delete;

    struct Lock {
        std::vector<glm::vec3> points; // centre line, root first, head coordinates
        float radius = 0;              // at the root
        float tipScale = 1;            // the radius at the last point, as a fraction of radius
    };

    // The style's locks in their fixed order: none when bald, 3 of 4 points for the swept tuft,
    // 5 of 4 for the side part, 7 curls of 10.
    static std::vector<Lock> locks(BabyProfile::HairStyle style);
};

} // namespace tumbletoe
