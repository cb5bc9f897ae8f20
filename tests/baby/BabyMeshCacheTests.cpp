// The baby's mesh cache, filled from its first request.
#include "app/baby/BabyGeometry.h"
#include "tests/baby/WatchedMeshes.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

TEST(BabyMeshCache, AMeshIsMadeOnceAndAFailedOneIsMadeAgainOnTheNextRequest) {
    // The hook is assigned after geometry is built and swapped later on, so each request must meet
    // its current value; declaring it first also lets it outlive geometry.
    std::function<void(const std::string&)> watch;
    BabyGeometry geometry(watchedMeshes(watch));
    std::vector<std::string> made;
    watch = [&made](const std::string& name) {
        made.push_back(name);
        // The name is recorded before the throw, so the failed attempt counts as a request to make
        // the mesh.
        if (name == "baby-eye") throw std::runtime_error("no eye today");
    };
    EXPECT_THROW(geometry.mesh(BabyShape::eye), std::runtime_error);
    EXPECT_EQ(made, std::vector<std::string>{"baby-eye"});

    made.clear();
    watch = [&made](const std::string& name) { made.push_back(name); };
    const CatMesh eye = geometry.mesh(BabyShape::eye);
    const CatMesh head = geometry.mesh(BabyShape::head);
    // The eye is made a second time, since its failure left nothing in the cache; the head is new.
    EXPECT_EQ(made, (std::vector<std::string>{"baby-eye", "baby-head"}));
    ASSERT_TRUE(eye.resource);

    made.clear();
    EXPECT_EQ(geometry.mesh(BabyShape::eye).resource, eye.resource);
    EXPECT_EQ(geometry.mesh(BabyShape::head).resource, head.resource);
    EXPECT_TRUE(made.empty());
}

} // namespace
} // namespace tumbletoe
