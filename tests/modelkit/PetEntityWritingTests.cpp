#include "app/modelkit/PetEntityWriting.h"

#include <limits>

#include <gtest/gtest.h>

#include <glm/vec3.hpp>

namespace tumbletoe {
namespace {

// A prop shown by amount: hidden at the threshold and below keeping its last scale, else enabled at
// the clamped uniform scale.
TEST(PetEntityWritingTest, ShowScaledShowsHidesAndScales) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        bool enabled;
        glm::vec3 scale;
        float amount;
        bool expectEnabled;
        glm::vec3 expectScale;
    };
    const Case cases[] = {
        {true, glm::vec3(1.0f), 0.0005f, false, glm::vec3(1.0f)}, // hidden keeps its last scale
        {true, glm::vec3(0.4f), 0.001f, false, glm::vec3(0.4f)},  // the threshold itself hides
        {false, glm::vec3(0.3f), 0.0011f, true, glm::vec3(0.0011f)},
        {false, glm::vec3(0.3f), 0.5f, true, glm::vec3(0.5f)},
        {true, glm::vec3(0.2f), 7.0f, true, glm::vec3(1.0f)},
        {true, {1.0f, 2.0f, 1.0f}, 1.0f, true, glm::vec3(1.0f)}, // a stretched scale becomes uniform
        {true, glm::vec3(0.6f), nan, false, glm::vec3(0.6f)},
        {true, glm::vec3(0.6f), -2.0f, false, glm::vec3(0.6f)},
        {false, glm::vec3(0.2f), 0.0f, false, glm::vec3(0.2f)},
    };
    for (const Case& c : cases) {
        platform::Entity entity;
        entity.isEnabled = c.enabled;
        entity.setScale(c.scale);
        petkit::showScaled(entity, c.amount);
        EXPECT_EQ(entity.isEnabled, c.expectEnabled) << c.amount;
        EXPECT_EQ(entity.scale(), c.expectScale) << c.amount;
    }
}

} // namespace
} // namespace tumbletoe
