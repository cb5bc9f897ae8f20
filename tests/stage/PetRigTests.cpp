/*
 * Checks the rig interface twice: at compile time through its type traits, and at run time by
 * driving a minimal fake through a base pointer while a second reference reads the state behind
 * it.
 */
#include "app/stage/PetRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <utility>

namespace tumbletoe {

namespace {

static_assert(std::is_abstract_v<PetRig>);
// The test deletes its rig through a unique_ptr to the base, which would be undefined behaviour
// without this.
static_assert(std::has_virtual_destructor_v<PetRig>);
static_assert(!std::is_copy_constructible_v<PetRig> && !std::is_copy_assignable_v<PetRig>);

// The least a rig needs to stand behind the interface.
class FakeRig final : public PetRig {
public:
    // Above the 32-bit signed limit of 2,147,483,647, so a narrowed count would show.
    std::int64_t triangles() const override { return 3'000'000'000; }
    std::string appearanceID() const override { return coat; }
    void applyAppearance(const CatSettings& settings) override { coat = settings.coat; }
    void update(CatBehavior&, float size, float, float, double) override { drawnSize = size; }
    // Hands the cue over once: exchange leaves nullopt behind, so a second call comes back empty.
    std::optional<std::string> takeContactCue() override { return std::exchange(cue, std::nullopt); }
    std::optional<std::string> takeError() override { return std::nullopt; }
    void destroy() override { destroyed = true; }

    std::string coat = "orange-tabby";
    std::optional<std::string> cue = "crunch";
    float drawnSize = 0.0f;
    bool destroyed = false;
};

TEST(PetRig, AFakeRigServesTheDriverThroughTheInterface) {
    auto fake = std::make_unique<FakeRig>();
    // Taken before the move and still valid after it, since ownership changes hands but the object
    // stays put.
    FakeRig& seen = *fake;
    std::unique_ptr<PetRig> rig = std::move(fake);
    CatBehavior behavior(7);
    CatSettings settings;
    settings.coat = "grey-tabby";

    EXPECT_EQ(rig->triangles(), 3'000'000'000);
    rig->applyAppearance(settings);
    EXPECT_EQ(rig->appearanceID(), "grey-tabby");
    rig->update(behavior, 1.25f, 1.17f, 0.0f, 0.0);
    EXPECT_EQ(seen.drawnSize, 1.25f);
    EXPECT_EQ(rig->takeContactCue(), "crunch");
    EXPECT_EQ(rig->takeContactCue(), std::nullopt);
    EXPECT_EQ(rig->takeError(), std::nullopt);
    rig->destroy();
    EXPECT_TRUE(seen.destroyed);
}

} // namespace

} // namespace tumbletoe
