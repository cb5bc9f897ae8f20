#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/CompanionCatalog.h"

namespace tumbletoe {

// The pet's fixed vocabulary: its actions and how each moves, what each species (the core
// catalogue's CompanionSpecies) may do, the coats, the appearance ids and the dog breeds with their
// body measures. Every closed set is an enumeration whose raw value is the text that settings,
// status dictionaries and stored files hold; `rawValue` gives the text, `...FromRawValue` reads it
// back (none for any other text). Tables are constant and shared read-only.

// Everything the pet can do. The raw values are the action names of the status and of requests.
enum class PetAction {
    idle,
    stroll,
    treat,
    meal,
    drink,
    medicine,
    brush,
    poop,
    litter,
    toilet,
    belly,
    yarn,
    butterfly,
    nap,
    wake,
    groom,
    knead,
    box,
    pounce,
    curious,
    cursor,
    leave,
    fetch,
    chew,
    squirrel,
    catChase, // "cat-chase"
    playbow,
    shake,
    paw,
    // The baby's own activities ("baby-soother" and so on).
    babySoother,
    babyCry,
    babyGiggle,
    babyToy,
    babyStand,
    babyPeekaboo,
    babyDiaper,
    babyBath,
    babyCuddle,
    // "baby-meltdown": begun only by the meltdown setting, never requested.
    babyMeltdown,
};

std::string_view rawValue(PetAction action);
std::optional<PetAction> petActionFromRawValue(std::string_view rawValue);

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
std::optional<PetMotion> petMotionFromRawValue(std::string_view rawValue);

// The dog breeds, in the order of `DogMorphology::all`; the raw values are the breed ids.
enum class DogBreed {
    goldenRetriever, // "golden-retriever", the fallback breed
    labrador,
    corgi,
    dachshund,
    beagle,
    husky,
};

std::string_view rawValue(DogBreed breed);
std::optional<DogBreed> dogBreedFromRawValue(std::string_view rawValue);

// One activity of the pet with its nominal length in seconds.
struct PetActivity {
    PetAction action = PetAction::idle;
    double duration = 0;
    PetMotion motion = PetMotion::still;
};

struct PetCatalog {
    PetCatalog() = delete;

    // The 29 activities of the pets; the baby's own activities and the meltdown have no row.
    static std::span<const PetActivity> activities();
    // The row of an action, or nullptr when it has none.
    static const PetActivity* activity(PetAction action);
    // The lengths of the baby's own activities, in seconds.
    static std::span<const std::pair<PetAction, double>> babyActivityLengths();
    // The nominal length of an action: its activity's duration or the baby activity's length;
    // none for the meltdown.
    static std::optional<double> length(PetAction action);
    // The motion of an action; `still` for one without an activity row.
    static PetMotion motion(PetAction action);

    static std::span<const PetAction> catActions();
    static std::span<const PetAction> dogActions();
    static std::span<const PetAction> humanActions();
    // What a species may be asked to do, in the order the menus show it.
    static std::span<const PetAction> actions(CompanionSpecies species);
    static bool canPerform(CompanionSpecies species, PetAction action);

    static const std::vector<std::string>& catCoats();

    // "human-baby" for the baby, "dog-<breed>-<coat>" for a dog, the coat id for a cat. The text
    // form takes breed and coat as they are and treats any species but "dog" and "human" as a cat.
    static std::string appearanceID(CompanionSpecies species, DogBreed breed, std::string_view coat);
    static std::string appearanceID(std::string_view species, std::string_view breed, std::string_view coat);
    static std::string appearanceID(CompanionSpecies species, std::string_view breed, std::string_view coat);

    // A coat valid for the species (and a dog's breed): the given one when allowed, else the
    // list's first entry; always "baby" for the baby. The text form treats an unknown species as
    // a cat and an unknown breed as the fallback breed.
    static std::string coat(std::string_view coat, CompanionSpecies species, DogBreed breed);
    static std::string coat(std::string_view coat, std::string_view species, std::string_view breed);
};

// The body measures of one dog breed, in the dog model's units (the body is about one unit long;
// positions along the body axis are positive toward the head).
struct DogMorphology {
    DogBreed breed = DogBreed::goldenRetriever;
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

    // The breed table, one row per breed in case order; row 0 is the fallback breed.
    static const std::vector<DogMorphology>& all();
    static const DogMorphology& find(DogBreed breed);
    // The row of the breed with this id, or row 0 when none has it.
    static const DogMorphology& find(std::string_view id);

    // How far in front of the body centre the mouth reaches with the head pitched down to pick
    // up a ball, in model units.
    double fetchReach() const;
};

} // namespace tumbletoe
