#include "app/baby/BabyRig.h"
#include "app/baby/BabyRigFactory.h"
#include "app/behaviour/CatBehavior.h"
#include "app/core/CompanionSettings.h"
#include "platform/scene/Entity.h"
#include "tools/snapshot/MotionScene.h"
#include "tools/snapshot/SnapshotScene.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

namespace {

using namespace platform;
using tumbletoe::BabyProfile;
using tumbletoe::BabyRig;
using tumbletoe::CatBehavior;

// One sheet: the looks it shows, side by side in table order, and how they are framed.
struct Sheet {
    std::string name;
    std::vector<BabyProfile> looks;
    int columns = 4;
    bool faces = false;    // close on the faces rather than the whole baby
    bool meltdown = false; // flushed, crying, facing the viewer
};

std::vector<Sheet> sheets() {
    std::vector<Sheet> list;
    Sheet skins{"skin-tones", {}, 4};
    for (const auto& tone : BabyProfile::skinTones) {
        BabyProfile look;
        look.skin = tone.identifier;
        skins.looks.push_back(look);
    }
    list.push_back(skins);

    Sheet eyes{"eyes", {}, 7, true};
    for (const auto& eye : BabyProfile::eyes) {
        BabyProfile look;
        look.eye = eye.identifier;
        eyes.looks.push_back(look);
    }
    list.push_back(eyes);

    Sheet hair{"hair-colours", {}, 4};
    for (const auto& color : BabyProfile::hairColors) {
        BabyProfile look;
        look.hair = color.identifier;
        look.hairStyle = BabyProfile::HairStyle::curls;
        hair.looks.push_back(look);
    }
    list.push_back(hair);

    Sheet styles{"hair-styles", {}, 4, true};
    for (const BabyProfile::HairStyle style : BabyProfile::allHairStyles) {
        BabyProfile look;
        look.hairStyle = style;
        styles.looks.push_back(look);
    }
    list.push_back(styles);

    Sheet outfits{"outfits", {}, 6};
    for (const auto& outfit : BabyProfile::outfits) {
        BabyProfile look;
        look.outfit = outfit.identifier;
        outfits.looks.push_back(look);
    }
    list.push_back(outfits);

    Sheet meltdown{"meltdown", {BabyProfile{}}, 1, true, true};
    list.push_back(meltdown);
    return list;
}

// Where the babies stand, in the rigs' model units (the root's scale is 1 here).
constexpr float columnSpacing = 1.75f;
constexpr float rowSpacing = 2.3f;

// The scene's root owns the rigs and their behaviours, so that they live as long as the entities.
class BabyLooksRoot final : public Entity {
public:
    BabyLooksRoot() : Entity("baby looks") {}
    std::unique_ptr<CatBehavior> behavior;
    std::vector<std::unique_ptr<BabyRig>> rigs;
};

BoundingBox joined(BoundingBox a, const BoundingBox& b) {
    if (b.isEmpty()) return a;
    if (a.isEmpty()) return b;
    a.min = glm::min(a.min, b.min);
    a.max = glm::max(a.max, b.max);
    return a;
}

// A sheet of one table of the baby's looks: each baby at rest (or, for the meltdown, a second and
// a half into one), all in the same pose, facing the camera, under the studio lights.
snapshot::Scene babyLooksScene(const snapshot::SceneOptions& options) {
    const std::vector<Sheet> all = sheets();
    const std::string wanted = options.action.empty() ? all.front().name : options.action;
    const auto found = std::find_if(all.begin(), all.end(), [&](const Sheet& s) { return s.name == wanted; });
    if (found == all.end()) throw std::runtime_error("the baby-looks scene has no sheet \"" + wanted + "\"");
    const Sheet& sheet = *found;

    const auto root = std::make_shared<BabyLooksRoot>();
    snapshot::Scene scene;
    scene.root = root;
    const int count = int(sheet.looks.size());
    const int columns = std::min(sheet.columns, count);
    const int rows = (count + columns - 1) / columns;
    BoundingBox framed;
    // At rest, or a second and a half into a meltdown.
    auto behavior = snapshot::makeStageBehavior(
        {{"species", std::string("human")}, {"autoPlay", false}, {"babyMeltdown", sheet.meltdown}});
    const int steps = sheet.meltdown ? 90 : 1;
    for (int step = 0; step < steps; ++step) behavior->update(step == 0 ? 0.0 : 1.0 / 60.0);
    for (int i = 0; i < count; ++i) {
        const int column = i % columns, row = i / columns;
        // A short last row is centred under the others.
        const int inRow = row == rows - 1 ? count - row * columns : columns;
        auto place = std::make_shared<Entity>(sheet.name + " " + std::to_string(i));
        place->setPosition({(float(column) - float(inRow - 1) * 0.5f) * columnSpacing,
                            (float(rows - 1) * 0.5f - float(row)) * rowSpacing, 0.0f});
        root->addChild(place);

        tumbletoe::CatSettings settings;
        settings.species = tumbletoe::CompanionSpecies::human;
        settings.baby = sheet.looks[i];
        auto rig = std::make_unique<BabyRig>(*place, settings, tumbletoe::programBabyRigSources());
        // One behaviour poses them all alike.
        rig->update(*behavior, 1.0f, 1.0f, 0.0f, 1.0 / 60.0);
        // The frame update stands the baby on the stage; here it sits at its cell, facing forward.
        rig->root->transform = Transform();
        framed = joined(framed, (sheet.faces ? rig->head : rig->root)->visualBounds(true, nullptr, true));
        root->rigs.push_back(std::move(rig));
    }
    root->behavior = std::move(behavior);

    const glm::vec3 centre = (framed.min + framed.max) * 0.5f;
    // A little from above, as a desktop pet is seen; straight on for the faces.
    const glm::vec3 direction = sheet.faces ? glm::vec3(0.0f, 0.08f, 1.0f) : glm::vec3(0.0f, 0.3f, 1.0f);
    // A narrow view from afar, so that the babies at the sides are seen nearly as squarely as those
    // in the middle.
    scene.camera = snapshot::makeFramingCamera(framed, centre, direction, 12.0f,
                                               float(options.width) / float(options.height), 0.08f);
    snapshot::addStudioLights(*scene.root, 900000.0f, 60.0f, {4, 6, 14});
    return scene;
}

std::vector<std::string> sheetNames() {
    std::vector<std::string> names;
    for (const Sheet& sheet : sheets()) names.push_back(sheet.name);
    return names;
}

const snapshot::SceneRegistration registration(
    "baby-looks",
    "one sheet per table of the baby's looks: skin-tones, eyes (close on the faces), hair-colours, hair-styles, "
    "outfits, and a flushed meltdown face",
    sheetNames(), babyLooksScene);

} // namespace
