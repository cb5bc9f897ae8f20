/*
 * Builds cat rigs under a plain scene entity and checks their entity tree, coat materials,
 * triangle counts, resting pose and teardown. Each rig gets a coat looked up by id, a flag that is
 * true for the visiting cat without props and false for the desktop cat, and the shared geometry
 * and material libraries. The tests then act through the rig's public calls and read its inner
 * parts through CatRigProbe. Coat changes go in through the settings, and a refused coat comes
 * back as an error that has to be taken from the rig. Several checks rely on fixed positions in
 * the rig's lists, so reordering its construction shows up here.
 */
#include "app/cat/CatRig.h"
#include "app/cat/CatRigTuning.h"
#include "tests/cat/CatRigProbe.h"

#include "app/behaviour/PetCatalog.h"
#include "app/modelkit/CatCoat.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tumbletoe {

namespace {

// An absolute margin. At 2.75, the largest value compared with it here, neighbouring floats lie
// about 2.4e-7 apart, so it leaves room for some 40 steps of rounding.
constexpr float tolerance = 1e-5f;

// Compares axis by axis, so a failure shows which component is off, and lets the test run on
// afterwards.
void expectNear(glm::vec3 actual, glm::vec3 expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// An unknown id fails the test but still yields a coat, because a fatal assertion can't be used in
// a function that returns a value. The fallback is evaluated even when the id is found, so the
// coat table must never be empty.
CatCoat coatNamed(const std::string& id) {
    const std::optional<CatCoat> coat = CatCoat::find(id);
    EXPECT_TRUE(coat.has_value()) << id;
    return coat.value_or(CatCoat::all().front());
}

// Asks the rig for the coat `id` as the driver does, through the settings.
void wear(CatRig& rig, const std::string& id) {
    CatSettings settings;
    settings.coat = id;
    rig.applyAppearance(settings);
}

// The texture a piece's first material draws its colour from (coats differ by their textures).
const platform::TextureResource* colourTexture(const platform::ModelEntity& model) {
    // The model must be set and hold at least one material. A first material of another kind, such
    // as the shadow's unlit one, gives null. The pointer is not owning and serves only to compare
    // identity.
    const auto* material = std::get_if<platform::PhysicallyBasedMaterial>(&model.model->materials.at(0));
    return material ? material->baseColor.texture.get() : nullptr;
}

// Walks depth first, adding an entity before its children and the starting entity itself if it is
// a model. Enabled flags are not consulted, so hidden models are collected too.
void collectModels(const platform::Entity& entity, std::vector<const platform::ModelEntity*>& into) {
    if (const auto* model = dynamic_cast<const platform::ModelEntity*>(&entity)) into.push_back(model);
    for (const auto& child : entity.children()) collectModels(*child, into);
}

// Looks at direct children only and compares addresses, so an entity with an equal name does not
// count.
bool hasChild(const platform::Entity& parent, const platform::Entity& child) {
    for (const auto& each : parent.children())
        if (each.get() == &child) return true;
    return false;
}

// The scene belongs to the fixture, so it is fresh for each test and outlives the rigs declared in
// the test bodies.
struct CatRigTest : testing::Test {
    platform::Entity scene{"scene root"};
};

TEST_F(CatRigTest, PivotsHangInTheirPlacesWithTheirNames) {
    CatRig rig(scene, coatNamed("grey-tabby"), false, CatGeometry::shared(), CatMaterialLibrary::shared());

    ASSERT_EQ(CatRigProbe::parts(rig).world->parent(), &scene);
    EXPECT_EQ(CatRigProbe::parts(rig).world->name, "Pemberfold Tumbletoe scene");
    EXPECT_EQ(CatRigProbe::parts(rig).root->name, "Shared articulated cat");
    EXPECT_EQ(CatRigProbe::parts(rig).bodyPivot->name, "Spine and shoulders");
    EXPECT_EQ(CatRigProbe::parts(rig).head->name, "Expressive face");
    EXPECT_EQ(CatRigProbe::parts(rig).propRoot->name, "");
    // Fatal, because the next two checks index the list. More children may follow, but the root
    // has to come first and the prop root second.
    ASSERT_GE(CatRigProbe::parts(rig).world->children().size(), 2u);
    EXPECT_EQ(CatRigProbe::parts(rig).world->children()[0], CatRigProbe::parts(rig).root);
    EXPECT_EQ(CatRigProbe::parts(rig).world->children()[1], CatRigProbe::parts(rig).propRoot);
    EXPECT_EQ(CatRigProbe::parts(rig).bodyPivot->parent(), CatRigProbe::parts(rig).root.get());
    EXPECT_EQ(CatRigProbe::parts(rig).head->parent(), CatRigProbe::parts(rig).bodyPivot.get());
    EXPECT_EQ(CatRigProbe::appearance(rig).coatID, "grey-tabby");
    EXPECT_EQ(rig.appearanceID(), "grey-tabby");

    // The shadow replaced its placeholder and lies flat under the body.
    EXPECT_EQ(CatRigProbe::parts(rig).shadow->parent(), CatRigProbe::parts(rig).root.get());
    // Fatal, because the lines below read through the optional model.
    ASSERT_TRUE(CatRigProbe::parts(rig).shadow->model.has_value());
    EXPECT_EQ(CatRigProbe::parts(rig).shadow->model->mesh, CatRigProbe::geometry(rig).shadowPlane.resource);
    EXPECT_TRUE(
        std::holds_alternative<platform::UnlitMaterial>(CatRigProbe::parts(rig).shadow->model->materials.at(0)));
    // These values are in the root's space. The shadow hangs from the root and not from the spine
    // pivot, so moving the spine leaves it on the spot.
    expectNear(CatRigProbe::parts(rig).shadow->position(), {0.0f, 0.005f, -0.1f}, "shadow position");
    expectNear(CatRigProbe::parts(rig).shadow->scale(), {2.75f, 1.0f, 2.75f}, "shadow scale");
}

TEST_F(CatRigTest, BodyPiecesAndTailFollowTheCoatInConstructionOrder) {
    CatRig rig(scene, coatNamed("orange-tabby"), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    const auto& coated = CatRigProbe::parts(rig).coatedModels;
    // Made up of 38 pieces before the legs, 4 legs of 7 pieces (entries 38 to 65) and 34 tail
    // links (66 to 99). Fatal, because the checks below index up to 99.
    ASSERT_EQ(coated.size(), 100u);

    struct Row {
        std::size_t entry;
        const platform::ModelEntity* model;
        CatMaterialRole role;
    };
    // Samples the ends of each run rather than every entry. Leg 3 begins at 38 + 7 * 3 = 59, so
    // its paw is at 61; the last two tail links take the stripe role.
    const std::vector<Row> rows = {
        {0, CatRigProbe::parts(rig).body.get(), CatMaterialRole::body},
        {1, CatRigProbe::parts(rig).chest.get(), CatMaterialRole::chest},
        {38, CatRigProbe::parts(rig).legs[0].upper.get(), CatMaterialRole::leg},
        {39, CatRigProbe::parts(rig).legs[0].lower.get(), CatMaterialRole::leg},
        {40, CatRigProbe::parts(rig).legs[0].paw.get(), CatMaterialRole::foot},
        {59, CatRigProbe::parts(rig).legs[3].upper.get(), CatMaterialRole::leg},
        {61, CatRigProbe::parts(rig).legs[3].paw.get(), CatMaterialRole::foot},
        {66, CatRigProbe::parts(rig).tail[0].get(), CatMaterialRole::tail},
        {97, CatRigProbe::parts(rig).tail[31].get(), CatMaterialRole::tail},
        {98, CatRigProbe::parts(rig).tail[32].get(), CatMaterialRole::tailStripe},
        {99, CatRigProbe::parts(rig).tail[33].get(), CatMaterialRole::tailStripe},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(coated[row.entry].model.get(), row.model) << "entry " << row.entry;
        EXPECT_EQ(coated[row.entry].role, row.role) << "entry " << row.entry;
    }
    // Per leg: upper, lower, paw, then the pad and three toes, all under the ankle.
    for (std::size_t leg = 0; leg < 4; ++leg)
        for (std::size_t k = 3; k < 7; ++k) {
            // The first three pieces of a leg are skipped here, as the rows cover their roles. For
            // leg 2 and k = 3 this reads entry 38 + 14 + 3 = 55, that leg's pad.
            const CatCoatedModel& entry = coated[38 + 7 * leg + k];
            EXPECT_EQ(entry.role, CatMaterialRole::paw) << "leg " << leg << " piece " << k;
            EXPECT_EQ(entry.model->parent(), CatRigProbe::parts(rig).legs[leg].ankle.get())
                << "leg " << leg << " piece " << k;
        }
    // Covers the whole list, including the entries before the legs that the rows do not sample.
    for (const CatCoatedModel& entry : coated) EXPECT_NE(entry.role, CatMaterialRole::cream);

    // Torso, chest and the tail links hang from the spine pivot.
    EXPECT_EQ(CatRigProbe::parts(rig).body->parent(), CatRigProbe::parts(rig).bodyPivot.get());
    EXPECT_EQ(CatRigProbe::parts(rig).chest->parent(), CatRigProbe::parts(rig).bodyPivot.get());
    expectNear(CatRigProbe::parts(rig).body->position(), {0.0f, 0.03f, -0.16f}, "torso");
    expectNear(CatRigProbe::parts(rig).chest->position(), {0.0f, 0.2f, 0.47f}, "chest");
    ASSERT_EQ(CatRigProbe::parts(rig).tail.size(), 34u);
    for (const CatModel& link : CatRigProbe::parts(rig).tail) {
        EXPECT_EQ(link->parent(), CatRigProbe::parts(rig).bodyPivot.get());
        // One mesh serves all the links, so they can differ only in transform and material.
        EXPECT_EQ(link->model->mesh, CatRigProbe::geometry(rig).tailSegment.resource);
    }
}

TEST_F(CatRigTest, LegJointsStandWhereTheLegTableSays) {
    CatRig rig(scene, coatNamed("orange-tabby"), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    ASSERT_EQ(CatRigProbe::parts(rig).legs.size(), 4u);

    struct Row {
        const char* name;
        bool front;
        float side;
        glm::vec3 hip;
        float upper;
        float lower;
        // The y scales in the table follow the bone lengths: 0.73 of the upper and 0.76 of the
        // lower. For a front leg 0.73 * 0.54 = 0.3942, for a hind leg 0.76 * 0.51 = 0.3876. A
        // changed length therefore needs its scale changed as well.
        glm::vec3 upperScale;
        glm::vec3 lowerScale;
    };
    const Row rows[] = {
        {"Leg 0", true, -1, {-0.42f, -0.045f, 0.5f}, 0.54f, 0.5f, {0.215f, 0.3942f, 0.235f}, {0.158f, 0.38f, 0.177f}},
        {"Leg 1", true, 1, {0.42f, -0.045f, 0.5f}, 0.54f, 0.5f, {0.215f, 0.3942f, 0.235f}, {0.158f, 0.38f, 0.177f}},
        {"Leg 2", false, -1, {-0.46f, -0.045f, -0.7f}, 0.52f, 0.51f, {0.285f, 0.3796f, 0.32f}, {0.177f, 0.3876f, 0.2f}},
        {"Leg 3", false, 1, {0.46f, -0.045f, -0.7f}, 0.52f, 0.51f, {0.285f, 0.3796f, 0.32f}, {0.177f, 0.3876f, 0.2f}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const Row& row = rows[i];
        const CatLeg& leg = CatRigProbe::parts(rig).legs[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(leg.hip->name, row.name);
        EXPECT_EQ(leg.front, row.front);
        EXPECT_EQ(leg.side, row.side);
        EXPECT_FLOAT_EQ(leg.upperLength, row.upper);
        EXPECT_FLOAT_EQ(leg.lowerLength, row.lower);
        EXPECT_EQ(leg.hip->parent(), CatRigProbe::parts(rig).bodyPivot.get());
        EXPECT_EQ(leg.knee->parent(), leg.hip.get());
        EXPECT_EQ(leg.ankle->parent(), leg.knee.get());
        EXPECT_EQ(leg.upper->parent(), leg.hip.get());
        EXPECT_EQ(leg.lower->parent(), leg.knee.get());
        EXPECT_EQ(leg.paw->parent(), leg.ankle.get());
        expectNear(leg.hip->position(), row.hip, "hip");
        // No frame has been posed yet, so each joint hangs straight below its parent by exactly
        // one bone length.
        expectNear(leg.knee->position(), {0.0f, -row.upper, 0.0f}, "knee");
        expectNear(leg.ankle->position(), {0.0f, -row.lower, 0.0f}, "ankle");
        expectNear(leg.upper->position(), {0.0f, -0.39f * row.upper, 0.0f}, "upper segment");
        expectNear(leg.upper->scale(), row.upperScale, "upper segment scale");
        expectNear(leg.lower->position(), {0.0f, -0.4f * row.lower, 0.0f}, "lower segment");
        expectNear(leg.lower->scale(), row.lowerScale, "lower segment scale");
        expectNear(leg.paw->position(), {0.0f, 0.0f, 0.065f}, "paw");
        // The paw, the pad and three toes.
        EXPECT_EQ(leg.ankle->children().size(), 5u);
        // Every paw is the same under its ankle, so are the bounds; they hold the pad's underside.
        EXPECT_FALSE(leg.footBounds.isEmpty());
        // Leg 0 is compared with itself here, which is why the fixed limits below are needed to
        // pin the actual size.
        expectNear(leg.footBounds.min, CatRigProbe::parts(rig).legs[0].footBounds.min, "foot bounds min");
        expectNear(leg.footBounds.max, CatRigProbe::parts(rig).legs[0].footBounds.max, "foot bounds max");
        // The pad's centre at -0.11 less its half height of 0.012 puts the underside at -0.122.
        // The box may reach lower but must not stop short of it, and the front edge must likewise
        // reach 0.222 + 0.047 = 0.269.
        EXPECT_LE(leg.footBounds.min.y, -0.11f - 0.012f + tolerance);
        EXPECT_GE(leg.footBounds.max.z, 0.222f + 0.047f - tolerance);
    }
    // The toe beans show at the paw's front edge (under the paw they hid behind its rim) and stay
    // above the pad's underside, which the foot stands on.
    const catrig::FootRow& paw = catrig::foot[0];
    for (const catrig::FootRow& row : catrig::foot) {
        // Toes are picked by the start of their piece name, so renaming them in the table takes
        // them out of these checks.
        if (!std::string_view(row.piece).starts_with("toe")) continue;
        SCOPED_TRACE(row.piece);
        // Scale acts as a half extent, so position plus scale is the front edge. A toe has to
        // reach beyond 85% of the paw's own half depth.
        EXPECT_GT(row.position.z + row.scale.z, paw.position.z + 0.85f * paw.scale.z);
        EXPECT_GE(row.scale.y, 0.02f) << "thick enough to show from the side";
        EXPECT_GT(row.position.y - row.scale.y, catrig::foot[1].position.y - catrig::foot[1].scale.y);
    }
}

TEST_F(CatRigTest, TriangleCountIsEveryModelOnceAndTheSameOnTwoBuilds) {
    // Same build with two different coats: the count may not depend on the coat.
    CatRig first(scene, coatNamed("orange-tabby"), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    CatRig second(scene, coatNamed("grey-tabby"), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    EXPECT_GT(first.triangles(), 0);
    EXPECT_EQ(first.triangles(), second.triangles());

    // A cat without props counts exactly the models in its tree, the shadow included.
    std::vector<const platform::ModelEntity*> models;
    // Starts at this rig's own world and not at the scene, which holds the second rig as well.
    collectModels(*CatRigProbe::parts(first).world, models);
    std::int64_t drawn = 0;
    for (const auto* model : models) drawn += static_cast<std::int64_t>(model->triangleCount());
    EXPECT_EQ(first.triangles(), drawn);
    EXPECT_EQ(models.size(), 113u); // 112 pieces and the shadow

    // The desktop build must come out heavier than the visiting one, and two desktop builds must
    // agree with each other.
    CatRig desktop(scene, coatNamed("orange-tabby"), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    CatRig again(scene, coatNamed("orange-tabby"), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    EXPECT_GT(desktop.triangles(), first.triangles());
    EXPECT_EQ(desktop.triangles(), again.triangles());
}

TEST_F(CatRigTest, EverythingIsShownAtRestAndTheIdlePropsAreHidden) {
    CatRig rig(scene, coatNamed("orange-tabby"), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    CatBehavior behavior(7);
    // The behaviour is passed in untouched, so the rig poses an idle cat. The checks below read
    // what this frame leaves behind, not the state after construction.
    rig.update(behavior, 1.0f, 1.0f, 0.0f, 1.0 / 30.0);

    EXPECT_FALSE(CatRigProbe::parts(rig).propRoot->isEnabled); // idle shows no props
    const std::vector<const platform::Entity*> fixed = {
        CatRigProbe::parts(rig).world.get(), CatRigProbe::parts(rig).root.get(),
        CatRigProbe::parts(rig).bodyPivot.get(), CatRigProbe::parts(rig).head.get(),
        CatRigProbe::parts(rig).shadow.get()};
    for (const platform::Entity* entity : fixed) EXPECT_TRUE(entity->isEnabled) << entity->name;
    for (const CatLeg& leg : CatRigProbe::parts(rig).legs)
        for (const platform::Entity* entity : {leg.hip.get(), leg.knee.get(), leg.ankle.get()}) {
            EXPECT_TRUE(entity->isActive()) << leg.hip->name;
            // The children of a hip or knee include the next joint as well as the visible segment.
            for (const auto& piece : entity->children()) EXPECT_TRUE(piece->isActive()) << leg.hip->name;
        }
    for (const CatModel& link : CatRigProbe::parts(rig).tail) EXPECT_TRUE(link->isActive());
    expectNear(CatRigProbe::parts(rig).bodyPivot->position(), {0.0f, 0.95f, 0.0f}, "spine at rest");
    expectNear(CatRigProbe::parts(rig).head->position(), {0.0f, 0.72f, 0.76f}, "head at rest");
}

TEST_F(CatRigTest, RootTakesTheRawSizeWhileThePropsReadTheRenderedOne) {
    CatRig rig(scene, coatNamed("orange-tabby"), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    CatBehavior behavior(7);
    // A size of 0.3 lies below the floor: the root is scaled by 0.3 as given, while the size kept
    // for the props is raised to 0.6.
    rig.update(behavior, 0.3f, 1.0f, 0.0f, 0.0);
    expectNear(CatRigProbe::parts(rig).root->scale(), glm::vec3(0.3f), "root scale");
    EXPECT_FLOAT_EQ(CatRigProbe::motion(rig).renderedSize, 0.6f);

    // The settings never ask for less than the rendered floor nor more than 1.8, so within what
    // they allow both sizes agree.
    for (const auto& [asked, kept] : {std::pair{0.3, 0.6}, {0.6, 0.6}, {1.2, 1.2}, {1.8, 1.8}, {4.0, 1.8}}) {
        // Fresh settings for each pass, so a size merged earlier cannot carry over.
        CatSettings settings;
        settings.merge({{"size", asked}});
        EXPECT_DOUBLE_EQ(settings.size, kept) << asked;
    }
    // Ties the rig's floor to the lower limit of the settings tested above. Changing one without
    // the other fails here.
    EXPECT_FLOAT_EQ(CatRig::minimumRenderedSize, 0.6f);
}

TEST_F(CatRigTest, CoatChangeRematerialsTheSameEntities) {
    CatRig rig(scene, coatNamed("orange-tabby"), false, CatGeometry::shared(), CatMaterialLibrary::shared());
    // Copies the list but shares the entities, which is what allows the check for identical models
    // after the change.
    const std::vector<CatCoatedModel> before = CatRigProbe::parts(rig).coatedModels;
    // Has to be recorded before the coat changes: the copied entries point at the same entities,
    // so reading them later would give the new textures.
    std::vector<const platform::TextureResource*> textures;
    for (const CatCoatedModel& entry : before) textures.push_back(colourTexture(*entry.model));
    // A copy by value, so it keeps the old materials even if the shadow's own list is replaced.
    const auto shadowMaterial = CatRigProbe::parts(rig).shadow->model->materials;
    const std::size_t rootChildren = CatRigProbe::parts(rig).root->children().size();
    const std::int64_t triangles = rig.triangles();

    CatSettings settings;
    settings.coat = "tuxedo";
    rig.applyAppearance(settings);

    EXPECT_EQ(CatRigProbe::appearance(rig).coatID, "tuxedo");
    EXPECT_EQ(rig.appearanceID(), "tuxedo");
    ASSERT_EQ(CatRigProbe::parts(rig).coatedModels.size(), before.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(CatRigProbe::parts(rig).coatedModels[i].model, before[i].model) << i; // the same entity, in place
        const platform::TextureResource* now = colourTexture(*CatRigProbe::parts(rig).coatedModels[i].model);
        const auto role = CatRigProbe::parts(rig).coatedModels[i].role;
        // Fatal, so a role without a palette material is reported with its entry instead of making
        // the lookup below throw.
        ASSERT_TRUE(CatRigProbe::appearance(rig).palette.count(role)) << i;
        const platform::PhysicallyBasedMaterial& wanted = CatRigProbe::appearance(rig).palette.at(role);
        EXPECT_EQ(now, wanted.baseColor.texture.get()) << i;
        // Only counted, not demanded of each entry, since two coats may use the same texture for a
        // role. At least one must differ, or the test would pass on a rig that did nothing.
        changed += now != textures[i] ? 1 : 0;
    }
    EXPECT_GT(changed, 0u);
    // An equal child count and triangle count show that no piece was added or left behind by the
    // change.
    EXPECT_EQ(CatRigProbe::parts(rig).root->children().size(), rootChildren);
    EXPECT_EQ(rig.triangles(), triangles);
    EXPECT_EQ(std::get<platform::UnlitMaterial>(CatRigProbe::parts(rig).shadow->model->materials.at(0)).color.texture,
              std::get<platform::UnlitMaterial>(shadowMaterial.at(0)).color.texture);
    EXPECT_EQ(rig.takeError(), std::nullopt);
}

TEST_F(CatRigTest, UnknownCoatChangesNothingAndIsReportedOnce) {
    CatRig rig(scene, coatNamed("orange-tabby"), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    std::vector<const platform::TextureResource*> textures;
    for (const CatCoatedModel& entry : CatRigProbe::parts(rig).coatedModels)
        textures.push_back(colourTexture(*entry.model));

    // The driver applies the settings' coat again and again: one report, not one per call.
    for (int call = 0; call < 3; ++call) wear(rig, "no-such-coat");
    // Taking the error also clears it. It does not make the rig forget the refused id, so the
    // repeat below stays silent.
    const std::optional<std::string> error = rig.takeError();
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("no-such-coat"), std::string::npos);
    wear(rig, "no-such-coat");
    EXPECT_EQ(rig.takeError(), std::nullopt);

    // The refused coat must leave both the recorded id and every piece's texture as they were.
    EXPECT_EQ(CatRigProbe::appearance(rig).coatID, "orange-tabby");
    for (std::size_t i = 0; i < textures.size(); ++i)
        EXPECT_EQ(colourTexture(*CatRigProbe::parts(rig).coatedModels[i].model), textures[i]) << i;

    // After a good coat the same unknown id is news again.
    wear(rig, "grey-tabby");
    wear(rig, "no-such-coat");
    EXPECT_TRUE(rig.takeError().has_value());
}

TEST_F(CatRigTest, CatalogueCatCoatsAreTheCoatTable) {
    std::vector<std::string> table;
    for (const CatCoat& coat : CatCoat::all()) table.push_back(coat.id);
    // Compares whole lists, so the order of the ids has to match too, not just the set.
    EXPECT_EQ(PetCatalog::catCoats(), table);
}

TEST_F(CatRigTest, TeardownTakesTheRigOutOfTheScene) {
    auto shared = std::make_shared<platform::Entity>("shared parent");
    {
        CatRig kept(*shared, coatNamed("orange-tabby"), true, CatGeometry::shared(), CatMaterialLibrary::shared());
        CatRig dropped(*shared, coatNamed("grey-tabby"), true, CatGeometry::shared(), CatMaterialLibrary::shared());
        // Each rig adds exactly one child to its parent, its world; the rest hangs below that.
        ASSERT_EQ(shared->children().size(), 2u);

        dropped.destroy();
        // The rig still holds its world after destroy(), so the detached entity can be inspected
        // here.
        EXPECT_EQ(CatRigProbe::parts(dropped).world->parent(), nullptr);
        EXPECT_FALSE(hasChild(*shared, *CatRigProbe::parts(dropped).world));
        EXPECT_TRUE(hasChild(*shared, *CatRigProbe::parts(kept).world));
        dropped.destroy(); // a second call is harmless
        // Still one: the repeated call must not take the other rig's world out.
        EXPECT_EQ(shared->children().size(), 1u);
    }
    // A rig that goes without destroy() leaves too: nothing of it is drawn any more.
    EXPECT_TRUE(shared->children().empty());

    // A parent that went first leaves a rig with nothing to detach from.
    auto parent = std::make_unique<platform::Entity>("short-lived parent");
    CatRig orphan(*parent, coatNamed("orange-tabby"), true, CatGeometry::shared(), CatMaterialLibrary::shared());
    // The rig keeps its world alive after the parent is gone. The world's parent link must then
    // read null and not point at the destroyed entity, since destroy() and the rig's destructor
    // both still run after this.
    parent.reset();
    EXPECT_EQ(CatRigProbe::parts(orphan).world->parent(), nullptr);
    orphan.destroy();
}

} // namespace

} // namespace tumbletoe
