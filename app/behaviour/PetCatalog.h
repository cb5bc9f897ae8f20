#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// How the pet moves while an activity runs.
enum class PetMotion {
    still,     // stays where it is, except while approaching
    wander,    // walks from waypoint to waypoint with pauses
    approach,  // walks to one spot, then performs the action there
    pounce,    // a short crouch-and-leap at a near target
    pursuit,   // runs after something, alone in beats or with a chase scene
    fetch,     // the ball game
    pointer,   // follows the pointer
    departure, // walks off the side of the stage
};

std::string_view rawValue(PetMotion motion);
// The motion named exactly by `rawValue`; none for any other text.
std::optional<PetMotion> petMotionFromRawValue(std::string_view rawValue);

// One activity of the pet with its nominal length in seconds.
struct PetActivity {
    std::string id;
    double duration = 0;
    PetMotion motion = PetMotion::still;
};

// The pet's fixed vocabulary: activities, per-species action lists, coats and appearance ids.
// Tables are built once on first use and shared read-only.
struct PetCatalog {
    using Activities = std::unordered_map<std::string, PetActivity>;
    using Lengths = std::unordered_map<std::string, double>;

    PetCatalog() = delete;

    static const Activities& activities();
    static const Lengths& babyActivityLengths();

    static const std::vector<std::string>& catActions();
    static const std::vector<std::string>& dogActions();
    static const std::vector<std::string>& humanActions();
    static const std::vector<std::string>& catCoats();

    // The action list of a species: "human" and "dog" have their own, anything else is a cat.
    static const std::vector<std::string>& actions(std::string_view species);

    // The motion of an activity; `still` for an id the table lacks.
    static PetMotion motion(std::string_view activity);

    // "human-baby" for the baby, "dog-<breed>-<coat>" for a dog, the coat id for a cat.
    static std::string appearanceID(std::string_view species, std::string_view breed,
                                    std::string_view coat);

    // A coat valid for the species (and a dog's breed): the given one when allowed, else the
    // list's first entry; always "baby" for the baby.
    static std::string coat(std::string_view coat, std::string_view species,
                            std::string_view breed);
};

// The body measures of one dog breed, in the dog model's units (the body is about one unit long;
// positions along the body axis are positive toward the head).
struct DogMorphology {
    std::string id;
    std::string title;
    std::vector<std::string> coats;
    double bodyHeight = 0;
    double bodyWidth = 0;
    double bodyDepth = 0;
    double shoulder = 0;
    double hip = 0;
    double legLength = 0;
    double headWidth = 0;
    double headHeight = 0;
    double headDepth = 0;
    double muzzle = 0;
    double earLength = 0;
    bool uprightEars = false;
    double tailLength = 0;
    double tailWidth = 0;
    bool curledTail = false;
    double feathering = 0;

    // The breed table; row 0 is the fallback breed.
    static const std::vector<DogMorphology>& all();
    // The row with this id, or row 0 when none has it.
    static const DogMorphology& find(std::string_view id);

    // How far in front of the body centre the mouth reaches with the head pitched down to pick
    // up a ball, in model units.
    double fetchReach() const;
};
