#include "app/modelkit/CatGeometry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tumbletoe {

namespace {

// Kept in its own executable: it must run before any library exists in the process.
TEST(CatGeometryCreation, FailureCachesNothingAndTheNextCallStartsAfresh) {
    std::vector<std::string> built;
    CatGeometry::generationProbe = [&built](const std::string& name) {
        built.push_back(name);
        if (name == "sculpted-muzzle") {
            throw std::runtime_error("no room for the muzzle");
        }
    };
    EXPECT_THROW(CatGeometry::shared(), std::runtime_error);
    EXPECT_EQ(built, (std::vector<std::string>{"round-prop", "soft-joint", "small-detail", "tail-link",
                                               "sculpted-torso", "sculpted-skull", "sculpted-muzzle"}));

    built.clear();
    CatGeometry::generationProbe = [&built](const std::string& name) { built.push_back(name); };
    CatGeometry& geometry = CatGeometry::shared();
    EXPECT_EQ(built.front(), "round-prop");
    EXPECT_EQ(built.back(), "contact-shadow");
    EXPECT_EQ(built.size(), 16u); // the rounded cube comes from the platform's box generator
    EXPECT_EQ(geometry.muzzle.triangles, 1656);

    built.clear();
    EXPECT_EQ(&CatGeometry::shared(), &geometry);
    EXPECT_TRUE(built.empty());
    CatGeometry::generationProbe = nullptr;
}

} // namespace

} // namespace tumbletoe
