#include "app/behaviour/PetCatalog.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<PetMotion, std::string_view>, 8> motionNames{{
    {PetMotion::still, "still"},
    {PetMotion::wander, "wander"},
    {PetMotion::approach, "approach"},
    {PetMotion::pounce, "pounce"},
    {PetMotion::pursuit, "pursuit"},
    {PetMotion::fetch, "fetch"},
    {PetMotion::pointer, "pointer"},
    {PetMotion::departure, "departure"},
}};

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

std::string_view rawValue(PetMotion motion) {
    for (const auto& [candidate, name] : motionNames) {
        if (candidate == motion) return name;
    }
    return "still";
}

std::optional<PetMotion> petMotionFromRawValue(std::string_view rawValue) {
    for (const auto& [motion, name] : motionNames) {
        if (name == rawValue) return motion;
    }
    return std::nullopt;
}

const PetCatalog::Activities& PetCatalog::activities() {
    static const Activities table = [] {
        using M = PetMotion;
        const std::array<PetActivity, 29> rows{{
            {"idle", 9, M::still},       {"stroll", 17, M::wander},      {"treat", 8, M::still},
            {"meal", 16, M::still},      {"drink", 14, M::still},        {"medicine", 8, M::still},
            {"brush", 13, M::still},     {"poop", 10, M::still},         {"litter", 16, M::still},
            {"toilet", 11, M::still},    {"belly", 12, M::still},        {"yarn", 17, M::still},
            {"butterfly", 20, M::pursuit}, {"nap", 80, M::approach},     {"wake", 6, M::still},
            {"groom", 14, M::still},     {"knead", 18, M::still},        {"box", 21, M::still},
            {"pounce", 8, M::pounce},    {"curious", 14, M::approach},   {"cursor", 14, M::pointer},
            {"leave", 180, M::departure}, {"fetch", 24, M::fetch},       {"chew", 18, M::still},
            {"squirrel", 20, M::pursuit}, {"cat-chase", 20, M::pursuit}, {"playbow", 8, M::still},
            {"shake", 6, M::still},      {"paw", 10, M::still},
        }};
        Activities result;
        for (const auto& row : rows) result.emplace(row.id, row);
        return result;
    }();
    return table;
}

const PetCatalog::Lengths& PetCatalog::babyActivityLengths() {
    static const Lengths table{
        {"baby-soother", 9}, {"baby-cry", 5},     {"baby-giggle", 5},
        {"baby-toy", 10},    {"baby-stand", 8},   {"baby-peekaboo", 9},
        {"baby-diaper", 8},  {"baby-bath", 11},   {"baby-cuddle", 9},
    };
    return table;
}

const std::vector<std::string>& PetCatalog::catActions() {
    static const std::vector<std::string> list{
        "idle", "stroll", "treat", "meal", "drink", "belly", "yarn", "butterfly", "nap", "wake", "groom",
        "knead", "box", "pounce", "curious", "cursor", "leave", "brush", "litter", "poop", "medicine"};
    return list;
}

const std::vector<std::string>& PetCatalog::dogActions() {
    static const std::vector<std::string> list{
        "idle", "stroll", "treat", "meal", "drink", "belly", "fetch", "chew", "squirrel", "cat-chase",
        "playbow", "shake", "paw", "nap", "wake", "groom", "curious", "cursor", "leave", "brush",
        "toilet", "poop", "medicine"};
    return list;
}

const std::vector<std::string>& PetCatalog::humanActions() {
    static const std::vector<std::string> list{
        "idle", "stroll", "nap", "wake", "cursor", "poop", "meal", "drink", "baby-soother",
        "baby-cry", "baby-giggle", "baby-toy", "baby-stand", "baby-peekaboo", "baby-diaper",
        "baby-bath", "baby-cuddle"};
    return list;
}

const std::vector<std::string>& PetCatalog::catCoats() {
    static const std::vector<std::string> list{
        "orange-tabby", "black", "snowball", "grey-tabby", "brown-tabby", "tuxedo",
        "calico", "tortoiseshell", "siamese", "ragdoll", "russian-blue", "cream"};
    return list;
}

const std::vector<std::string>& PetCatalog::actions(std::string_view species) {
    if (species == "human") return humanActions();
    if (species == "dog") return dogActions();
    return catActions();
}

PetMotion PetCatalog::motion(std::string_view activity) {
    const auto& table = activities();
    const auto found = table.find(std::string(activity));
    return found == table.end() ? PetMotion::still : found->second.motion;
}

std::string PetCatalog::appearanceID(std::string_view species, std::string_view breed,
                                     std::string_view coat) {
    if (species == "human") return "human-baby";
    if (species == "dog") {
        std::string id = "dog-";
        id.append(breed).append("-").append(coat);
        return id;
    }
    return std::string(coat);
}

std::string PetCatalog::coat(std::string_view coat, std::string_view species,
                             std::string_view breed) {
    if (species == "human") return "baby";
    const auto& list = species == "dog" ? DogMorphology::find(breed).coats : catCoats();
    if (contains(list, coat)) return std::string(coat);
    return list.front();
}

const std::vector<DogMorphology>& DogMorphology::all() {
    static const std::vector<DogMorphology> table{
        {"golden-retriever", "Golden Retriever", {"golden", "cream"},
         0.91, 0.59, 0.93, 0.49, -0.63, 0.68, 0.63, 0.60, 0.53, 0.31, 0.57, false, 0.94, 0.16, false, 0.9},
        {"labrador", "Labrador", {"yellow", "black", "chocolate"},
         0.89, 0.63, 0.91, 0.49, -0.61, 0.66, 0.66, 0.59, 0.54, 0.29, 0.45, false, 0.86, 0.15, false, 0.05},
        {"corgi", "Corgi", {"red-white", "tricolor"},
         0.66, 0.60, 1.02, 0.56, -0.69, 0.445, 0.65, 0.58, 0.50, 0.25, 0.56, true, 0.72, 0.17, false, 0.4},
        {"dachshund", "Dachshund", {"red", "black-tan"},
         0.58, 0.47, 1.25, 0.78, -0.86, 0.37, 0.51, 0.49, 0.49, 0.39, 0.62, false, 0.83, 0.10, false, 0},
        {"beagle", "Beagle", {"tricolor", "lemon-white"},
         0.80, 0.55, 0.85, 0.46, -0.58, 0.57, 0.61, 0.57, 0.50, 0.30, 0.63, false, 0.83, 0.12, false, 0.1},
        {"husky", "Husky", {"silver-white", "black-white", "red-white"},
         0.94, 0.60, 0.94, 0.51, -0.64, 0.70, 0.65, 0.61, 0.53, 0.30, 0.42, true, 0.98, 0.19, true, 0.75},
    };
    return table;
}

const DogMorphology& DogMorphology::find(std::string_view id) {
    const auto& table = all();
    for (const auto& row : table) {
        if (row.id == id) return row;
    }
    return table.front();
}

double DogMorphology::fetchReach() const {
    constexpr double sinPitch = 0.5971954413623921; // sin 0.64
    constexpr double cosPitch = 0.8020957578842925; // cos 0.64
    const double mouthHeight = -0.47 * headHeight - 0.16;
    const double mouthForward = 0.78 * headDepth + 0.82 * muzzle + 0.19;
    return shoulder + 0.62 * headDepth + sinPitch * mouthHeight + cosPitch * mouthForward + 0.12;
}
