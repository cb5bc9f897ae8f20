// Building babies from one supply of their own, so that the meshes they generate can be counted
// from the first one: a failed build leaves nothing in the scene, and two rigs share every mesh.
#include "app/baby/BabyGeometry.h"
#include "app/baby/BabyMaterials.h"
#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "app/stage/PetRigFactory.h"
#include "tests/baby/BabyRigProbe.h"
#include "tests/baby/WatchedMeshes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

namespace tumbletoe {
namespace {

CatSettings babySettings() {
    CatSettings settings;
    settings.species = CompanionSpecies::human;
    return settings;
}

TEST(BabyRigConstruction, AFailedBuildLeavesNothingAndTwoRigsShareEveryMesh) {
    platform::Entity parent("scene");
    parent.addChild(std::make_shared<platform::Entity>("already there"));
    std::function<void(const std::string&)> watch;
    const BabyRigSupply supply(BabyMaterials::generateTexture, watchedMeshes(watch));

    // A baby mesh that cannot be made ends the build before anything is attached.
    watch = [](const std::string& name) {
        if (name == "baby-shorts") throw std::runtime_error("no shorts");
    };
    EXPECT_THROW(BabyRig(parent, babySettings(), supply.sources(programRigServices())), std::runtime_error);
    ASSERT_EQ(parent.children().size(), 1u);

    std::map<std::string, int> made;
    watch = [&made](const std::string& name) { ++made[name]; };
    BabyRig first(parent, babySettings(), supply.sources(programRigServices()));
    BabyRig second(parent, babySettings(), supply.sources(programRigServices()));

    for (const auto& [name, count] : made) EXPECT_EQ(count, 1) << name;
    // The meshes made before the failure are not made again.
    EXPECT_EQ(made.count("baby-body"), 0u);
    EXPECT_EQ(made.count("baby-shorts"), 1u);
    EXPECT_GT(first.triangles(), 0);
    EXPECT_EQ(first.triangles(), second.triangles());

    // Each root is the last child added when its rig was complete.
    ASSERT_EQ(parent.children().size(), 3u);
    EXPECT_EQ(parent.children()[1], first.root);
    EXPECT_EQ(parent.children()[2], second.root);
}

// The shared meshes and materials stay while a baby is shown and go with the last one.
TEST(BabyRigConstruction, TheLastBabyGoneTakesTheSharedMeshesAndMaterialsWithIt) {
    platform::Entity parent("scene");
    const BabyRigSupply supply;
    std::weak_ptr<platform::MeshResource> body;
    std::weak_ptr<platform::TextureResource> fabric;
    {
        BabyRig first(parent, babySettings(), supply.sources(programRigServices()));
        body = supply.geometry().mesh(BabyShape::body).resource;
        fabric = supply.materials().cloth(BabyProfile::outfits[0]).color.texture;
        { BabyRig second(parent, babySettings(), supply.sources(programRigServices())); }
        EXPECT_GT(supply.geometry().cachedCount(), 0u);
        EXPECT_FALSE(body.expired());
        EXPECT_FALSE(fabric.expired());
    }
    EXPECT_EQ(supply.geometry().cachedCount(), 0u);
    EXPECT_TRUE(body.expired());
    EXPECT_TRUE(fabric.expired());
    // A later baby builds them again.
    BabyRig again(parent, babySettings(), supply.sources(programRigServices()));
    EXPECT_GT(supply.geometry().cachedCount(), 0u);
}

// A supply keeps meshes and materials of its own; the scene driver's babies share the program's.
TEST(BabyRigConstruction, EachSupplyKeepsItsOwnAndTheFactorysBabiesShareTheProgramsOne) {
    platform::Entity parent("scene");
    const BabyRigSupply one;
    const BabyRigSupply other;
    {
        BabyRig a(parent, babySettings(), one.sources(programRigServices()));
        BabyRig b(parent, babySettings(), other.sources(programRigServices()));
        EXPECT_NE(BabyRigProbe::parts(a).top->model->mesh, BabyRigProbe::parts(b).top->model->mesh);
        EXPECT_NE(&BabyRigProbe::materials(a), &BabyRigProbe::materials(b));
        EXPECT_EQ(&BabyRigProbe::materials(a), &one.materials());
    }

    PetRigFactory factory;
    addBabyRig(factory, programRigServices());
    const BabyGeometry& program = BabyRigSupply::program().geometry();
    {
        const std::unique_ptr<PetRig> first = factory.make(parent, babySettings());
        const std::unique_ptr<PetRig> second = factory.make(parent, babySettings());
        const auto& firstParts = BabyRigProbe::parts(dynamic_cast<const BabyRig&>(*first));
        const auto& secondParts = BabyRigProbe::parts(dynamic_cast<const BabyRig&>(*second));
        EXPECT_EQ(firstParts.top->model->mesh, secondParts.top->model->mesh);
        const auto fabric = [](const BabyRigProbe::Parts& parts) {
            return std::get<platform::UnlitMaterial>(parts.shirt->model->materials.at(0)).color.texture;
        };
        EXPECT_EQ(fabric(firstParts), fabric(secondParts));
        EXPECT_EQ(program.cachedCount(), BabyShape::all.size());
    }
    EXPECT_EQ(program.cachedCount(), 0u);
}

} // namespace
} // namespace tumbletoe
