// A recorded trace of the three species' rigs as the scene driver makes them: each action of the
// species' catalogue played for five simulated seconds by a real behaviour, on fixed seeds and
// looks, with every frame folding the whole entity tree (names, enabled flags, transforms, joint
// transforms, meshes and materials) into a hash, bit for bit. The recorded hashes are the rigs as
// they stand: a change to the code that is meant to keep every pose and look the same must leave
// them as they are.
//
// TUMBLETOE_PRINT_RIG_TRACE=1 prints the hashes of the current code in the form of the table below.
#include "app/baby/BabyRigFactory.h"
#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCatalog.h"
#include "app/cat/CatRigFactory.h"
#include "app/dog/DogRigFactory.h"
#include "app/stage/PetRigFactory.h"
#include "platform/scene/ModelEntity.h"
#include "tests/support/TraceHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tumbletoe {
namespace {

constexpr double frameStep = 1.0 / 60.0;
constexpr int framesPerAction = 5 * 60;

// The traces' hash, with the scene's own values.
class TraceHash : public test_support::TraceHash {
public:
    using test_support::TraceHash::add;
    void add(const platform::Transform& t) {
        for (int i = 0; i < 3; ++i) add(t.translation[i]);
        for (int i = 0; i < 4; ++i) add(t.rotation[i]);
        for (int i = 0; i < 3; ++i) add(t.scale[i]);
    }
    void add(const platform::Color& c) {
        for (float v : {c.red, c.green, c.blue, c.alpha}) add(v);
    }
    void add(const std::shared_ptr<platform::TextureResource>& texture) {
        add(texture != nullptr);
        if (texture) add(std::string_view(texture->name()));
    }
    void add(const platform::Blending& blending) {
        add(static_cast<std::uint64_t>(blending.mode));
        add(blending.opacity.scale);
        add(blending.opacity.texture);
    }
    void add(const std::optional<float>& v) {
        add(v.has_value());
        if (v) add(*v);
    }
    void add(const platform::Material& material) {
        add(static_cast<std::uint64_t>(material.index()));
        if (const auto* lit = std::get_if<platform::PhysicallyBasedMaterial>(&material)) {
            add(lit->baseColor.tint);
            add(lit->baseColor.texture);
            for (const auto* scalar : {&lit->roughness, &lit->metallic, &lit->specular}) {
                add(scalar->scale);
                add(scalar->texture);
            }
            add(lit->normal.texture);
            add(lit->blending);
            add(lit->opacityThreshold);
            add(static_cast<std::uint64_t>(lit->faceCulling));
        } else {
            const auto& unlit = std::get<platform::UnlitMaterial>(material);
            add(unlit.color.tint);
            add(unlit.color.texture);
            add(unlit.blending);
            add(unlit.opacityThreshold);
            add(static_cast<std::uint64_t>(unlit.faceCulling));
            add(unlit.applyPostProcessToneMap);
        }
    }
    void add(const platform::Entity& entity) {
        add(std::string_view(entity.name));
        add(entity.isEnabled);
        add(entity.transform);
        if (const auto* model = dynamic_cast<const platform::ModelEntity*>(&entity)) {
            add(model->model.has_value());
            if (model->model) {
                add(model->model->mesh != nullptr);
                if (model->model->mesh) add(std::string_view(model->model->mesh->name()));
                add(static_cast<std::uint64_t>(model->model->materials.size()));
                for (const platform::Material& material : model->model->materials) add(material);
            }
            add(static_cast<std::uint64_t>(model->jointTransforms.size()));
            for (const platform::Transform& joint : model->jointTransforms) add(joint);
        }
        add(static_cast<std::uint64_t>(entity.children().size()));
        for (const auto& child : entity.children()) add(*child);
    }
};

struct TraceRun {
    const char* name; // species, look and seed, as the table names the run
    CompanionSpecies species;
    DogBreed breed;
    const char* coat;
    std::uint64_t seed;
    float size;
};

const TraceRun runs[] = {
    {"cat orange-tabby 7", CompanionSpecies::cat, DogBreed::goldenRetriever, "orange-tabby", 7, 1.0f},
    {"cat tortoiseshell 4099", CompanionSpecies::cat, DogBreed::goldenRetriever, "tortoiseshell", 4099, 1.4f},
    {"dog golden-retriever 7", CompanionSpecies::dog, DogBreed::goldenRetriever, "golden", 7, 1.0f},
    {"dog corgi 4099", CompanionSpecies::dog, DogBreed::corgi, "red-white", 4099, 0.8f},
    {"baby 7", CompanionSpecies::human, DogBreed::goldenRetriever, "", 7, 1.0f},
    {"baby 4099", CompanionSpecies::human, DogBreed::goldenRetriever, "", 4099, 1.6f},
};

PetRigFactory everySpecies() {
    PetRigFactory factory = catRigFactory(programRigServices());
    addDogRig(factory, programRigServices());
    addBabyRig(factory, programRigServices());
    return factory;
}

// The catalogue's actions of the species, "leave" last: a pet that has left stays gone.
std::vector<PetAction> actionsOf(CompanionSpecies species) {
    std::vector<PetAction> list;
    for (PetAction action : PetCatalog::actions(species))
        if (action != PetAction::leave) list.push_back(action);
    if (PetCatalog::canPerform(species, PetAction::leave)) list.push_back(PetAction::leave);
    return list;
}

// Per action of the run, the hash of its frames.
std::map<std::string, std::uint64_t> trace(const TraceRun& run) {
    CatSettings settings;
    settings.species = run.species;
    settings.breed = run.breed;
    if (run.species == CompanionSpecies::cat) settings.coat = run.coat;
    if (run.species == CompanionSpecies::dog) settings.coat = run.coat;
    platform::Entity scene("scene root");
    std::unique_ptr<PetRig> rig = everySpecies().make(scene, settings);

    CatBehavior behavior(run.seed);
    PetModelValues values{{"species", std::string(rawValue(run.species))}, {"autoPlay", false}};
    if (run.species == CompanionSpecies::dog) values["breed"] = std::string(rawValue(run.breed));
    behavior.configure(values);
    behavior.resize(1200, 800);
    behavior.setPaused(false);

    std::map<std::string, std::uint64_t> hashes;
    for (PetAction action : actionsOf(run.species)) {
        TraceHash hash;
        const auto frame = [&] {
            behavior.update(frameStep);
            rig->update(behavior, run.size, 1.0f, 0.0f, frameStep);
            hash.add(scene);
        };
        const bool meltdown = action == PetAction::babyMeltdown;
        if (meltdown) behavior.configure({{"babyMeltdown", true}});
        const std::int64_t before = behavior.state().enterNumber;
        const auto begun = [&] {
            return behavior.state().action == action && (meltdown || behavior.state().enterNumber != before);
        };
        for (int i = 0; i < 60 * 60 && !begun(); ++i) {
            if (!meltdown) behavior.queueAction(action, false, std::nullopt);
            frame();
        }
        EXPECT_TRUE(begun()) << run.name << ": " << rawValue(action) << " never began";
        for (int i = 0; i < framesPerAction; ++i) {
            // Kept on the action for the whole time, whatever the behaviour plans.
            if (!meltdown && behavior.state().action != action) behavior.queueAction(action, false, std::nullopt);
            frame();
        }
        if (meltdown) behavior.configure({{"babyMeltdown", false}});
        hashes[std::string(rawValue(action))] = hash.value();
    }
    rig->destroy();
    return hashes;
}

struct Recorded {
    const char* run;
    const char* action;
    std::uint64_t hash;
};

// Recorded from the rigs as they stand.
const Recorded recorded[] = {
#include "tests/stage/RigTraceRecording.inc"
};

TEST(RigTrace, EveryActionOfEverySpeciesMatchesTheRecording) {
    const bool print = std::getenv("TUMBLETOE_PRINT_RIG_TRACE") != nullptr;
    std::map<std::pair<std::string, std::string>, std::uint64_t> expected;
    for (const Recorded& row : recorded) expected[{row.run, row.action}] = row.hash;
    std::size_t compared = 0;
    for (const TraceRun& run : runs) {
        for (const auto& [action, hash] : trace(run)) {
            if (print)
                std::printf("    {\"%s\", \"%s\", 0x%016llXULL},\n", run.name, action.c_str(),
                            static_cast<unsigned long long>(hash));
            const auto found = expected.find({run.name, action});
            if (found == expected.end()) {
                ADD_FAILURE() << run.name << ", " << action << ": not recorded";
                continue;
            }
            ++compared;
            EXPECT_EQ(hash, found->second) << run.name << ", " << action;
        }
    }
    EXPECT_EQ(compared, expected.size()) << "recorded rows that no run made";
}

} // namespace
} // namespace tumbletoe
