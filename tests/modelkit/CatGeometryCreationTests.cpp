#include "app/modelkit/CatGeometry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tumbletoe {

namespace {

// A maker that notes every name it is asked for and fails on `failing`.
CatGeometry::MeshMaker noting(std::vector<std::string>& names, const std::string& failing = {}) {
    return [&names, failing](const platform::MeshDescriptor& descriptor) {
        const std::string name = descriptor.name.substr(std::string(CatGeometry::namePrefix).size());
        names.push_back(name);
        if (name == failing) throw std::runtime_error("no room for the " + name);
        return platform::MeshResource::generate(descriptor);
    };
}

TEST(CatGeometryCreation, ALibraryMakesItsMeshesInOrderThroughItsMakerAndAFailureEndsIt) {
    std::vector<std::string> built;
    EXPECT_THROW(CatGeometry{noting(built, "sculpted-muzzle")}, std::runtime_error);
    EXPECT_EQ(built, (std::vector<std::string>{"round-prop", "soft-joint", "small-detail", "tail-link", "tail-segment",
                                               "sculpted-torso", "sculpted-skull", "sculpted-muzzle"}));

    built.clear();
    CatGeometry geometry{noting(built)};
    EXPECT_EQ(built.front(), "round-prop");
    EXPECT_EQ(built.back(), "contact-shadow");
    EXPECT_EQ(built.size(), 17u); // the rounded cube comes from the platform's box generator
    EXPECT_EQ(geometry.meshesMade(), 17);
    EXPECT_EQ(geometry.muzzle.triangles, 1656);
    EXPECT_EQ(geometry.muzzle.resource->name(), std::string(CatGeometry::namePrefix) + "sculpted-muzzle");

    // A tube is made once by name; a failed one caches nothing, so the next request makes it.
    bool refuse = true;
    CatGeometry tubes{[&refuse](const platform::MeshDescriptor& descriptor) {
        if (refuse && descriptor.name.ends_with("whisker")) throw std::runtime_error("no whisker");
        return platform::MeshResource::generate(descriptor);
    }};
    const std::vector<glm::vec3> points{{0, 0, 0}, {0, 1, 0}, {0.5f, 1.5f, 0}};
    EXPECT_THROW(tubes.curve("whisker", points, 0.1f, 12, 6, 0.5f), std::runtime_error);
    EXPECT_TRUE(tubes.curves().empty());
    refuse = false;
    const CatMesh whisker = tubes.curve("whisker", points, 0.1f, 12, 6, 0.5f);
    EXPECT_EQ(tubes.curve("whisker", {}, 1.0f, 3, 3, 1.0f).resource, whisker.resource);
    EXPECT_EQ(tubes.meshesMade(), 18);
}

// Kept in its own executable: the program's library must not exist yet in the process.
TEST(CatGeometryCreation, TheProgramsLibraryIsMadeOnceAndKept) {
    CatGeometry& geometry = CatGeometry::shared();
    EXPECT_EQ(geometry.meshesMade(), 17);
    EXPECT_EQ(&CatGeometry::shared(), &geometry);
    EXPECT_EQ(geometry.meshesMade(), 17);
}

} // namespace

} // namespace tumbletoe
