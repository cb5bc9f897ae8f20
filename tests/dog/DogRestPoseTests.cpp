/*
 * Checks the joint places computed from a breed's proportions against numbers worked out by hand,
 * then the table of joint parents against the slash-separated joint names. The first test
 * overwrites the proportions it relies on, so its numbers don't depend on the beagle's own. The
 * second reads the path in each name as the authority on which joint hangs from which.
 */
#include "app/dog/DogRestPose.h"

#include "app/dog/DogSkinManifest.h"

#include <gtest/gtest.h>

namespace tumbletoe {
namespace {

namespace Rest = DogRestPose;

TEST(DogRestPose, JointPlacesFollowTheBreedsProportions) {
    DogMorphology breed = DogMorphology::find(DogBreed::beagle);
    breed.bodyHeight = 0.5;
    breed.headHeight = 0.3;
    breed.headDepth = 0.25;
    breed.shoulder = 0.4;
    breed.hip = -0.6;
    breed.bodyWidth = 0.5;
    breed.bodyDepth = 1.0;
    breed.legLength = 0.6;
    EXPECT_EQ(Rest::spinePosition(breed), glm::vec3(0, 0.5f, 0));
    EXPECT_EQ(Rest::headPosition(breed), glm::vec3(0, 0.252f, 0.555f));
    EXPECT_EQ(Rest::tailPosition(breed), glm::vec3(0, 0.12f, -0.88f));
    struct Hip {
        int leg;
        glm::vec3 place;
    };
    // Half track 0.36: fore legs 0.84 of it at the shoulder, hind legs 0.94 at the hip.
    for (const Hip& hip : {Hip{0, {-0.36f * 0.84f, -0.075f, 0.4f}}, Hip{1, {0.36f * 0.84f, -0.075f, 0.4f}},
                           Hip{2, {-0.36f * 0.94f, -0.075f, -0.6f}}, Hip{3, {0.36f * 0.94f, -0.075f, -0.6f}}})
        EXPECT_EQ(Rest::hipPosition(breed, hip.leg), hip.place) << hip.leg;
    // Both offsets point straight down and scale with the leg: 0.342 and 0.354 for a leg of 0.6.
    EXPECT_EQ(Rest::kneeOffset(breed), glm::vec3(0, -0.57f * 0.6f, 0));
    EXPECT_EQ(Rest::ankleOffset(breed), glm::vec3(0, -0.59f * 0.6f, 0));
    // Short legs get the thinner sole; 0.65 and longer the thicker one.
    EXPECT_FLOAT_EQ(Rest::paw(breed).scale.y, 0.115f);
    breed.legLength = 0.65;
    EXPECT_FLOAT_EQ(Rest::paw(breed).scale.y, 0.145f);
    // The sole's width follows the body's width, not the leg: 0.34 * 0.5 + 0.03 = 0.2.
    EXPECT_EQ(Rest::paw(breed).scale.x, 0.34f * 0.5f + 0.03f);
}

TEST(DogRestPose, ParentsMatchTheJointPaths) {
    const auto& parents = Rest::jointParents();
    for (std::size_t i = 0; i < DogSkinFormat::jointNames.size(); ++i) {
        const std::string_view name = DogSkinFormat::jointNames[i];
        if (parents[i] < 0) {
            EXPECT_EQ(name, "spine");
            continue;
        }
        const std::string_view parent = DogSkinFormat::jointNames[static_cast<std::size_t>(parents[i])];
        // Parents come before their children, so one forward pass over the joints finds each
        // parent already done.
        EXPECT_LT(parents[i], static_cast<int>(i));
        // The slash is part of the comparison, so a joint whose name merely begins with the same
        // letters is no match.
        EXPECT_EQ(name.substr(0, parent.size() + 1), std::string(parent) + "/") << name;
        // No further slash may follow, which rules out a grandparent given as the parent.
        EXPECT_EQ(name.find('/', parent.size() + 1), std::string_view::npos) << name;
    }
}

} // namespace
} // namespace tumbletoe
