#include "app/dog/DogSkin.h"

#include "app/dog/DogRestPose.h"
#include "app/modelkit/DogAppearance.h"
#include "tests/gl/RenderFixture.h"

#include <glm/gtc/quaternion.hpp>

namespace tumbletoe {
namespace {

using DogSkinRender = RenderFixture;

// Covered pixels (alpha above half) in the columns [x0, x1) of the image.
int coveredColumns(const platform::RGBA8Image& image, int x0, int x1) {
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = x0; x < x1; ++x) count += image.pixel(x, y)[3] > 127;
    return count;
}

// The leftmost covered column, or the image's width when none is.
int leftEdge(const platform::RGBA8Image& image) {
    for (int x = 0; x < image.width; ++x)
        if (coveredColumns(image, x, x + 1) > 0) return x;
    return image.width;
}

// A beagle's generated skin bound to a bare joint tree, seen from the front: turning the fore left
// knee outwards swings the paw out past the body's left edge, and only once the skin has copied the
// joints.
TEST_F(DogSkinRender, ABentKneeMovesThePawsPixels) {
    CatMaterialLibrary materials;
    DogSkinTemplates templates;
    auto place = std::make_shared<platform::Entity>("dog");
    root->addChild(place);
    DogSkin skin("beagle", *place, templates);
    DogSkin::LiveJoints live;
    std::vector<std::shared_ptr<platform::Entity>> joints;
    const auto& parents = DogRestPose::jointParents();
    for (std::size_t i = 0; i < 17; ++i) {
        const std::string name(DogSkinFormat::jointNames[i]);
        auto joint = std::make_shared<platform::Entity>(name);
        joint->setPosition(skin.jointPosition(name));
        (parents[i] < 0 ? *place : *joints[static_cast<std::size_t>(parents[i])]).addChild(joint);
        joints.push_back(joint);
        live[name] = joint.get();
    }
    skin.bind(live, DogAppearance::coat("beagle", "tricolor"), materials);
    addKeyLight(*root, {0, 4, 8});
    camera->look({0, 0.55f, 0}, {0, 0.55f, 7}, {0, 1, 0}, nullptr);

    const auto rest = draw(128, 128);
    const int edge = leftEdge(rest);
    ASSERT_GT(edge, 10);
    ASSERT_LT(edge, 64);
    EXPECT_EQ(coveredColumns(rest, 0, edge), 0);

    // The camera on +z looks down -z, so the dog's left (-x) is the picture's left; a turn about
    // +z by a negative angle swings the lower leg out to -x.
    live.at("spine/foreLHip/knee")->setOrientation(glm::angleAxis(-1.2f, glm::vec3(0, 0, 1)));
    EXPECT_EQ(draw(128, 128).pixels, rest.pixels) << "the skin moved before it copied the joints";

    skin.update();
    const auto bent = draw(128, 128);
    EXPECT_GT(coveredColumns(bent, 0, edge), 20) << "the paw did not swing out";
    EXPECT_LT(leftEdge(bent), edge - 3);
}

} // namespace
} // namespace tumbletoe
