/*
 * Looks up the cue that goes with a moment of an activity, using constant tables. Entry beats are
 * chosen by species and action, contact cues by contact name, action and species. Nothing is timed
 * or played here: the caller gets the delay and the minimum speed and must apply them itself. A
 * combination without a row gives no result, which means silence.
 */
#include "app/behaviour/PetActionAudio.h"

#include <array>

namespace tumbletoe {

namespace {

using A = PetAction;

// The text views point at string literals, which lets the tables be compile-time constants. Rows
// that leave out the last value have no speed requirement.
struct Row {
    PetAction action;
    std::string_view cue;
    double delay;
    double minimumSpeed = 0;
};

// Crawling needs a speed of at least 7, so a baby that is barely moving makes no crawl sound.
// Giggle and peekaboo share one cue and therefore its 3.5 second cool-down, though their delays
// are 0.37 and 1.83.
constexpr Row babyBeats[] = {
    {A::idle, "baby-coo", 0.78},          {A::stroll, "baby-crawl", 0.48, 7},
    {A::cursor, "baby-crawl", 0.48, 7},   {A::babySoother, "baby-soother", 0.56},
    {A::poop, "baby-poof", 2.55},         {A::babyCry, "baby-cry", 0.3},
    {A::babyGiggle, "baby-giggle", 0.37}, {A::babyPeekaboo, "baby-giggle", 1.83},
    {A::babyToy, "baby-rattle", 0.49},    {A::babyStand, "baby-land", 4.65},
    {A::nap, "baby-doze", 1.52},          {A::wake, "baby-stretch", 0.91},
    {A::meal, "baby-spoon", 0.7},         {A::drink, "baby-sip", 0.63},
    {A::babyDiaper, "baby-diaper", 0.61}, {A::babyBath, "baby-bath", 0.53},
    {A::babyCuddle, "baby-coo", 1.07},
};

// Belly, nap, brush, groom and knead all lead to "cat-purr", so a purr in one of them holds back
// the others for that cue's 45 seconds.
constexpr Row catBeats[] = {
    {A::idle, "cat-meow", 1.8},
    {A::stroll, "pet-paws", 1.6},
    {A::meal, "pet-eat", 2.1},
    {A::drink, "pet-drink", 2.1},
    {A::belly, "cat-purr", 3.05},
    {A::butterfly, "cat-chirp", 1.3},
    {A::nap, "cat-purr", 2.8},
    {A::wake, "cat-yawn", 1.5},
    {A::litter, "pet-paws", 1.6},
    {A::medicine, "pet-drink", 3.6},
    {A::brush, "cat-purr", 1.9},
    {A::groom, "cat-purr", 1.9},
    {A::knead, "cat-purr", 1.9},
    // Kept as the single-precision 3.2 the table was written with.
    {A::box, "cat-box", static_cast<double>(3.2f)},
    {A::pounce, "pet-paws", 2.1},
    {A::curious, "cat-trill", 2.5},
};

// No row sets a minimum speed, so the stroll beat does not depend on how fast the dog moves,
// unlike the baby's crawl.
constexpr Row dogBeats[] = {
    {A::idle, "dog-huff", 1.8},      {A::stroll, "pet-paws", 1.6},   {A::meal, "pet-eat", 2.4},
    {A::drink, "pet-drink", 2.4},    {A::belly, "dog-pant", 3.5},    {A::playbow, "dog-woof", 1.6},
    {A::shake, "dog-shake", 0.9},    {A::paw, "dog-huff", 2.3},      {A::nap, "dog-sleep", 3},
    {A::wake, "dog-yawn", 4.4},      {A::brush, "dog-huff", 3.4},    {A::toilet, "dog-sniff", 1.2},
    {A::medicine, "pet-drink", 3.6}, {A::groom, "dog-scratch", 1.9}, {A::curious, "dog-sniff", 2.5},
};

// The two flags let one row serve both animals, as the treat row does.
struct ContactRow {
    bool cat;
    bool dog;
    PetAction action;
    std::string_view contact;
    std::string_view cue;
};

constexpr ContactRow contacts[] = {
    {true, true, A::treat, "crunch", "pet-eat"},    {true, false, A::yarn, "chirp", "cat-chirp"},
    {false, true, A::chew, "crunch", "dog-chew"},   {false, true, A::fetch, "woof", "dog-woof"},
    {false, true, A::squirrel, "woof", "dog-woof"}, {false, true, A::catChase, "woof", "dog-woof"},
};

// Taking the array by reference lets tables of different lengths share this search. The first
// matching row wins, so a second row for the same action would have no effect.
template <std::size_t N> std::optional<PetActionAudio::Beat> find(const Row (&rows)[N], PetAction action) {
    for (const Row& row : rows)
        if (row.action == action) return PetActionAudio::Beat{row.delay, std::string(row.cue), row.minimumSpeed};
    return std::nullopt;
}

} // namespace

std::optional<PetActionAudio::Beat> PetActionAudio::entryBeat(PetAction action, CompanionSpecies species) {
    switch (species) {
    case CompanionSpecies::human: return find(babyBeats, action);
    case CompanionSpecies::cat: return find(catBeats, action);
    case CompanionSpecies::dog: return find(dogBeats, action);
    }
    // Reached only by a value that none of the cases covers.
    return std::nullopt;
}

std::optional<std::string> PetActionAudio::contactCue(std::string_view contact, PetAction action,
                                                      CompanionSpecies species) {
    const bool cat = species == CompanionSpecies::cat;
    const bool dog = species == CompanionSpecies::dog;
    // Humans have no contact cues, whatever the action.
    if (!cat && !dog) return std::nullopt;
    // Contact, action and species must all agree: "crunch" gives "pet-eat" during a treat for
    // either animal, but "dog-chew" during chewing and only for a dog.
    for (const ContactRow& row : contacts)
        if (row.action == action && row.contact == contact && ((cat && row.cat) || (dog && row.dog)))
            return std::string(row.cue);
    return std::nullopt;
}

} // namespace tumbletoe
