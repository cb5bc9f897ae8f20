// The baby's mesh cache in a process of its own, so that no other test has filled it first.
#include "app/baby/BabyGeometry.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

TEST(BabyMeshCache, AMeshIsMadeOnceAndAFailedOneIsMadeAgainOnTheNextRequest) {
    std::vector<std::string> made;
    CatGeometry::generationProbe = [&made](const std::string& name) {
        made.push_back(name);
        if (name == "baby-eye") throw std::runtime_error("no eye today");
    };
    EXPECT_THROW(BabyGeometry::mesh(BabyShape::eye), std::runtime_error);
    EXPECT_EQ(made, std::vector<std::string>{"baby-eye"});

    made.clear();
    CatGeometry::generationProbe = [&made](const std::string& name) { made.push_back(name); };
    const CatMesh eye = BabyGeometry::mesh(BabyShape::eye);
    const CatMesh head = BabyGeometry::mesh(BabyShape::head);
    EXPECT_EQ(made, (std::vector<std::string>{"baby-eye", "baby-head"}));
    ASSERT_TRUE(eye.resource);

    made.clear();
    EXPECT_EQ(BabyGeometry::mesh(BabyShape::eye).resource, eye.resource);
    EXPECT_EQ(BabyGeometry::mesh(BabyShape::head).resource, head.resource);
    EXPECT_TRUE(made.empty());
    CatGeometry::generationProbe = nullptr;
}

} // namespace
} // namespace tumbletoe
