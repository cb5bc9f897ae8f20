/*
 * Keeps the pet's constant tables and answers questions about them: the text of an enum value, an
 * action's length and motion, what a species may do, and which coat and appearance id fit. The
 * action tables are ordered by enum value and checked at compile time, so finding a row is plain
 * indexing. Coat lists and the breed table are built from CompanionCatalog on first use and then
 * kept in function-local statics. Overloads that take text convert what they need, with fallbacks
 * for unknown text, and forward to the typed ones.
 */
#include "app/behaviour/PetCatalog.h"

#include <algorithm>
#include <array>

#include "app/core/RawValueTable.h"

namespace tumbletoe {

namespace {

using A = PetAction;
using M = PetMotion;

// 29 pet activities, 9 baby activities and the meltdown make the 39 rows. A changed text is no
// longer recognised in settings or files that were stored with the old one.
constexpr RawValueTable<PetAction, 39> actionNames{{{
    {A::idle, "idle"},
    {A::stroll, "stroll"},
    {A::treat, "treat"},
    {A::meal, "meal"},
    {A::drink, "drink"},
    {A::medicine, "medicine"},
    {A::brush, "brush"},
    {A::poop, "poop"},
    {A::litter, "litter"},
    {A::toilet, "toilet"},
    {A::belly, "belly"},
    {A::yarn, "yarn"},
    {A::butterfly, "butterfly"},
    {A::nap, "nap"},
    {A::wake, "wake"},
    {A::groom, "groom"},
    {A::knead, "knead"},
    {A::box, "box"},
    {A::pounce, "pounce"},
    {A::curious, "curious"},
    {A::cursor, "cursor"},
    {A::leave, "leave"},
    {A::fetch, "fetch"},
    {A::chew, "chew"},
    {A::squirrel, "squirrel"},
    {A::catChase, "cat-chase"},
    {A::playbow, "playbow"},
    {A::shake, "shake"},
    {A::paw, "paw"},
    {A::babySoother, "baby-soother"},
    {A::babyCry, "baby-cry"},
    {A::babyGiggle, "baby-giggle"},
    {A::babyToy, "baby-toy"},
    {A::babyStand, "baby-stand"},
    {A::babyPeekaboo, "baby-peekaboo"},
    {A::babyDiaper, "baby-diaper"},
    {A::babyBath, "baby-bath"},
    {A::babyCuddle, "baby-cuddle"},
    {A::babyMeltdown, "baby-meltdown"},
}}};
// Stops the build when a row is out of place, for instance after an action was inserted in the
// enumeration but not here.
static_assert(actionNames.inCaseOrder());

// "pounce" and "fetch" are also action names; because each enumeration has its own table, a text
// is only matched within the type asked for.
constexpr RawValueTable<PetMotion, 8> motionNames{{{
    {M::still, "still"},
    {M::wander, "wander"},
    {M::approach, "approach"},
    {M::pounce, "pounce"},
    {M::pursuit, "pursuit"},
    {M::fetch, "fetch"},
    {M::pointer, "pointer"},
    {M::departure, "departure"},
}}};
static_assert(motionNames.inCaseOrder());

// These texts do double duty: dogCoats compares them with the breedID of the catalogue's looks,
// and appearanceID puts them into the id. They must match the catalogue's spelling, or a breed
// ends up without coats.
constexpr RawValueTable<DogBreed, 6> breedNames{{{
    {DogBreed::goldenRetriever, "golden-retriever"},
    {DogBreed::labrador, "labrador"},
    {DogBreed::corgi, "corgi"},
    {DogBreed::dachshund, "dachshund"},
    {DogBreed::beagle, "beagle"},
    {DogBreed::husky, "husky"},
}}};
static_assert(breedNames.inCaseOrder());

// In case order, so that an action's row is found by its value.
constexpr std::array<PetActivity, 29> activityRows{{
    {A::idle, 9, M::still},         {A::stroll, 17, M::wander},    {A::treat, 8, M::still},
    {A::meal, 16, M::still},        {A::drink, 14, M::still},      {A::medicine, 8, M::still},
    {A::brush, 13, M::still},       {A::poop, 10, M::still},       {A::litter, 16, M::still},
    {A::toilet, 11, M::still},      {A::belly, 12, M::still},      {A::yarn, 17, M::still},
    {A::butterfly, 20, M::pursuit}, {A::nap, 80, M::approach},     {A::wake, 6, M::still},
    {A::groom, 14, M::still},       {A::knead, 18, M::still},      {A::box, 21, M::still},
    {A::pounce, 8, M::pounce},      {A::curious, 14, M::approach}, {A::cursor, 14, M::pointer},
    {A::leave, 180, M::departure},  {A::fetch, 24, M::fetch},      {A::chew, 18, M::still},
    {A::squirrel, 20, M::pursuit},  {A::catChase, 20, M::pursuit}, {A::playbow, 8, M::still},
    {A::shake, 6, M::still},        {A::paw, 10, M::still},
}};

// In case order, following the activities.
constexpr std::array<std::pair<PetAction, double>, 9> babyLengthRows{{
    {A::babySoother, 9},
    {A::babyCry, 5},
    {A::babyGiggle, 5},
    {A::babyToy, 10},
    {A::babyStand, 8},
    {A::babyPeekaboo, 9},
    {A::babyDiaper, 8},
    {A::babyBath, 11},
    {A::babyCuddle, 9},
}};

// Proves the two orders that activity() and length() index by. A row missing from either array is
// caught too, since the value-initialised entry left at the end has action idle, which is 0 and
// matches only index 0. An action without any row, as babyMeltdown is, passes.
constexpr bool rowsFollowTheCases() {
    for (std::size_t index = 0; index < activityRows.size(); ++index) {
        if (static_cast<std::size_t>(activityRows[index].action) != index) return false;
    }
    for (std::size_t index = 0; index < babyLengthRows.size(); ++index) {
        // Baby rows continue the numbering where the activities stop: babySoother has the value
        // 29, which is 29 + 0, and babyCuddle has 37, which is 29 + 8.
        if (static_cast<std::size_t>(babyLengthRows[index].first) != activityRows.size() + index) return false;
    }
    return true;
}
static_assert(rowsFollowTheCases());

// The cat gets litter where the dog gets toilet; canPerform goes by these lists alone, so an
// action missing here is refused even when it has an activity row.
constexpr PetAction catActionList[] = {A::idle,      A::stroll, A::treat, A::meal,  A::drink,  A::belly, A::yarn,
                                       A::butterfly, A::nap,    A::wake,  A::groom, A::knead,  A::box,   A::pounce,
                                       A::curious,   A::cursor, A::leave, A::brush, A::litter, A::poop,  A::medicine};

constexpr PetAction dogActionList[] = {A::idle,  A::stroll, A::treat,    A::meal,     A::drink,   A::belly,
                                       A::fetch, A::chew,   A::squirrel, A::catChase, A::playbow, A::shake,
                                       A::paw,   A::nap,    A::wake,     A::groom,    A::curious, A::cursor,
                                       A::leave, A::brush,  A::toilet,   A::poop,     A::medicine};

// babyMeltdown is left out on purpose of all three lists, so canPerform is false for it with every
// species.
constexpr PetAction humanActionList[] = {A::idle,       A::stroll,    A::nap,       A::wake,         A::cursor,
                                         A::poop,       A::meal,      A::drink,     A::babySoother,  A::babyCry,
                                         A::babyGiggle, A::babyToy,   A::babyStand, A::babyPeekaboo, A::babyDiaper,
                                         A::babyBath,   A::babyCuddle};

// An exact, case-sensitive comparison; an empty list contains nothing.
bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The coats of the catalogue's looks for a species and breed, in the catalogue's order: the pet
// wears exactly the looks the user can choose.
std::vector<std::string> catalogueCoats(std::string_view species, std::string_view breed) {
    std::vector<std::string> coats;
    for (const CompanionAppearance& look : CompanionCatalog::appearances(species)) {
        // Each coat id is copied into a string of its own. The first match matters most: it
        // becomes the fallback in PetCatalog::coat, so reordering the catalogue's looks changes
        // the default coat.
        if (look.breedID == breed) coats.emplace_back(look.coatID);
    }
    return coats;
}

std::vector<std::string> dogCoats(DogBreed breed) { return catalogueCoats("dog", rawValue(breed)); }

} // namespace

std::string_view rawValue(PetAction action) { return actionNames.rawValue(action); }

std::optional<PetAction> petActionFromRawValue(std::string_view rawValue) { return actionNames.fromRawValue(rawValue); }

std::string_view rawValue(PetMotion motion) { return motionNames.rawValue(motion); }

std::optional<PetMotion> petMotionFromRawValue(std::string_view rawValue) { return motionNames.fromRawValue(rawValue); }

std::string_view rawValue(DogBreed breed) { return breedNames.rawValue(breed); }

std::optional<DogBreed> dogBreedFromRawValue(std::string_view rawValue) { return breedNames.fromRawValue(rawValue); }

std::span<const PetActivity> PetCatalog::activities() { return activityRows; }

// The pointer leads into a constant table, so it stays valid for the whole run and must not be
// deleted. The bounds check is what turns the baby's actions, with values from 29 up, into
// nullptr.
const PetActivity* PetCatalog::activity(PetAction action) {
    const auto index = static_cast<std::size_t>(action);
    return index < activityRows.size() ? &activityRows[index] : nullptr;
}

std::span<const std::pair<PetAction, double>> PetCatalog::babyActivityLengths() { return babyLengthRows; }

std::optional<double> PetCatalog::length(PetAction action) {
    if (const PetActivity* row = activity(action)) return row->duration;
    // Only actions without an activity row get here, so the value is at least 29 and the unsigned
    // subtraction cannot wrap. babyToy is 32, giving index 3 and 10 seconds; babyMeltdown is 38,
    // giving index 9, one past the end, and so no length.
    const auto index = static_cast<std::size_t>(action) - activityRows.size();
    if (index < babyLengthRows.size()) return babyLengthRows[index].second;
    return std::nullopt;
}

PetMotion PetCatalog::motion(PetAction action) {
    const PetActivity* row = activity(action);
    return row == nullptr ? PetMotion::still : row->motion;
}

std::span<const PetAction> PetCatalog::catActions() { return catActionList; }

std::span<const PetAction> PetCatalog::dogActions() { return dogActionList; }

std::span<const PetAction> PetCatalog::humanActions() { return humanActionList; }

std::span<const PetAction> PetCatalog::actions(CompanionSpecies species) {
    switch (species) {
    case CompanionSpecies::dog: return dogActions();
    case CompanionSpecies::human: return humanActions();
    // The cat leaves the switch and shares the return below, which also serves any value that is
    // not a listed species.
    case CompanionSpecies::cat: break;
    }
    return catActions();
}

bool PetCatalog::canPerform(CompanionSpecies species, PetAction action) {
    const auto list = actions(species);
    return std::find(list.begin(), list.end(), action) != list.end();
}

const std::vector<std::string>& PetCatalog::catCoats() {
    // Filled on the first call and kept for the rest of the run, so the returned reference stays
    // valid and later calls do not read the catalogue again.
    static const std::vector<std::string> list = catalogueCoats("cat", "");
    return list;
}

std::string PetCatalog::appearanceID(CompanionSpecies species, DogBreed breed, std::string_view coat) {
    return appearanceID(species, rawValue(breed), coat);
}

// Only the species is interpreted. Breed and coat go into the id unchecked, so pass the coat
// through coat() first when it may not suit the breed.
std::string PetCatalog::appearanceID(std::string_view species, std::string_view breed, std::string_view coat) {
    return appearanceID(companionSpecies(species), breed, coat);
}

// The other two overloads end here. A dog of breed "corgi" with coat "red" gives "dog-corgi-red";
// the baby ignores both breed and coat, and the cat ignores the breed.
std::string PetCatalog::appearanceID(CompanionSpecies species, std::string_view breed, std::string_view coat) {
    switch (species) {
    case CompanionSpecies::human: return "human-baby";
    case CompanionSpecies::dog: {
        std::string id = "dog-";
        id.append(breed).append("-").append(coat);
        return id;
    }
    case CompanionSpecies::cat: break;
    }
    return std::string(coat);
}

std::string PetCatalog::coat(std::string_view coat, CompanionSpecies species, DogBreed breed) {
    if (species == CompanionSpecies::human) return "baby";
    // Both branches yield references to lists held in statics, so nothing is copied and the
    // reference outlives this call.
    const auto& list = species == CompanionSpecies::dog ? DogMorphology::find(breed).coats : catCoats();
    if (contains(list, coat)) return std::string(coat);
    // Needs a list with at least one entry, so the catalogue must offer a look for the cat and for
    // every dog breed.
    return list.front();
}

std::string PetCatalog::coat(std::string_view coat, std::string_view species, std::string_view breed) {
    // The class name is required: the parameter coat hides the member functions of that name, and
    // an unqualified call would not compile.
    return PetCatalog::coat(coat, companionSpecies(species),
                            dogBreedFromRawValue(breed).value_or(DogBreed::goldenRetriever));
}

const std::vector<DogMorphology>& DogMorphology::all() {
    // Rows are filled by position, in the order of the struct's members. Most neighbours are plain
    // doubles, so two swapped measures or a new member in the middle of the struct still compile
    // but shift the dog's shape.
    static const std::vector<DogMorphology> table{
        {DogBreed::goldenRetriever, "Golden Retriever", dogCoats(DogBreed::goldenRetriever), 0.91, 0.59, 0.93, 0.49,
         -0.63, 0.68, 0.63, 0.60, 0.53, 0.31, 0.57, false, 0.94, 0.16, false, 0.9},
        {DogBreed::labrador, "Labrador", dogCoats(DogBreed::labrador), 0.89, 0.63, 0.91, 0.49, -0.61, 0.66, 0.66, 0.59,
         0.54, 0.29, 0.45, false, 0.86, 0.15, false, 0.05},
        {DogBreed::corgi, "Corgi", dogCoats(DogBreed::corgi), 0.66, 0.60, 1.02, 0.56, -0.69, 0.445, 0.65, 0.58, 0.50,
         0.25, 0.56, true, 0.72, 0.17, false, 0.4},
        {DogBreed::dachshund, "Dachshund", dogCoats(DogBreed::dachshund), 0.58, 0.47, 1.25, 0.78, -0.86, 0.37, 0.51,
         0.49, 0.49, 0.39, 0.62, false, 0.83, 0.10, false, 0},
        {DogBreed::beagle, "Beagle", dogCoats(DogBreed::beagle), 0.80, 0.55, 0.85, 0.46, -0.58, 0.57, 0.61, 0.57, 0.50,
         0.30, 0.63, false, 0.83, 0.12, false, 0.1},
        {DogBreed::husky, "Husky", dogCoats(DogBreed::husky), 0.94, 0.60, 0.94, 0.51, -0.64, 0.70, 0.65, 0.61, 0.53,
         0.30, 0.42, true, 0.98, 0.19, true, 0.75},
    };
    return table;
}

// Searches by breed instead of indexing, so a row's place matters only for the fallback at the
// front. The reference points into the static table and stays valid.
const DogMorphology& DogMorphology::find(DogBreed breed) {
    const auto& table = all();
    for (const auto& row : table) {
        if (row.breed == breed) return row;
    }
    return table.front();
}

const DogMorphology& DogMorphology::find(std::string_view id) {
    return find(dogBreedFromRawValue(id).value_or(DogBreed::goldenRetriever));
}

// Takes the mouth's position relative to the head, turns it by the pitch of 0.64 radians and keeps
// the forward part, then adds the head's own offset along the body. For the golden retriever,
// mouthHeight is -0.442 and mouthForward 0.8576, so the result is 0.49 + 0.3286 - 0.264 + 0.6879 +
// 0.12, about 1.36.
double DogMorphology::fetchReach() const {
    // Sine and cosine belong to the same angle, so a new pitch means changing both.
    constexpr double sinPitch = 0.5971954413623921; // sin 0.64
    constexpr double cosPitch = 0.8020957578842925; // cos 0.64
    // Negative because the mouth lies below the point the head turns about; pitching down
    // therefore draws it back a little, through the sine term.
    const double mouthHeight = -0.47 * headHeight - 0.16;
    const double mouthForward = 0.78 * headDepth + 0.82 * muzzle + 0.19;
    return shoulder + 0.62 * headDepth + sinPitch * mouthHeight + cosPitch * mouthForward + 0.12;
}

} // namespace tumbletoe
