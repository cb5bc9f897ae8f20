#include "app/behaviour/PetActionAudio.h"

#include <array>

namespace {

struct Row {
    std::string_view action;
    std::string_view cue;
    double delay;
    double minimumSpeed = 0;
};

constexpr Row babyBeats[] = {
    {"idle", "baby-coo", 0.78},
    {"stroll", "baby-crawl", 0.48, 7},
    {"cursor", "baby-crawl", 0.48, 7},
    {"baby-soother", "baby-soother", 0.56},
    {"poop", "baby-poof", 2.55},
    {"baby-cry", "baby-cry", 0.3},
    {"baby-giggle", "baby-giggle", 0.37},
    {"baby-peekaboo", "baby-giggle", 1.83},
    {"baby-toy", "baby-rattle", 0.49},
    {"baby-stand", "baby-land", 4.65},
    {"nap", "baby-doze", 1.52},
    {"wake", "baby-stretch", 0.91},
    {"meal", "baby-spoon", 0.7},
    {"drink", "baby-sip", 0.63},
    {"baby-diaper", "baby-diaper", 0.61},
    {"baby-bath", "baby-bath", 0.53},
    {"baby-cuddle", "baby-coo", 1.07},
};

constexpr Row catBeats[] = {
    {"idle", "cat-meow", 1.8},
    {"stroll", "pet-paws", 1.6},
    {"meal", "pet-eat", 2.1},
    {"drink", "pet-drink", 2.1},
    {"belly", "cat-purr", 3.05},
    {"butterfly", "cat-chirp", 1.3},
    {"nap", "cat-purr", 2.8},
    {"wake", "cat-yawn", 1.5},
    {"litter", "pet-paws", 1.6},
    {"medicine", "pet-drink", 3.6},
    {"brush", "cat-purr", 1.9},
    {"groom", "cat-purr", 1.9},
    {"knead", "cat-purr", 1.9},
    // Kept as the single-precision 3.2 the table was written with.
    {"box", "cat-box", static_cast<double>(3.2f)},
    {"pounce", "pet-paws", 2.1},
    {"curious", "cat-trill", 2.5},
};

constexpr Row dogBeats[] = {
    {"idle", "dog-huff", 1.8},
    {"stroll", "pet-paws", 1.6},
    {"meal", "pet-eat", 2.4},
    {"drink", "pet-drink", 2.4},
    {"belly", "dog-pant", 3.5},
    {"playbow", "dog-woof", 1.6},
    {"shake", "dog-shake", 0.9},
    {"paw", "dog-huff", 2.3},
    {"nap", "dog-sleep", 3},
    {"wake", "dog-yawn", 4.4},
    {"brush", "dog-huff", 3.4},
    {"toilet", "dog-sniff", 1.2},
    {"medicine", "pet-drink", 3.6},
    {"groom", "dog-scratch", 1.9},
    {"curious", "dog-sniff", 2.5},
};

struct ContactRow {
    bool cat;
    bool dog;
    std::string_view action;
    std::string_view contact;
    std::string_view cue;
};

constexpr ContactRow contacts[] = {
    {true, true, "treat", "crunch", "pet-eat"},
    {true, false, "yarn", "chirp", "cat-chirp"},
    {false, true, "chew", "crunch", "dog-chew"},
    {false, true, "fetch", "woof", "dog-woof"},
    {false, true, "squirrel", "woof", "dog-woof"},
    {false, true, "cat-chase", "woof", "dog-woof"},
};

template <std::size_t N>
std::optional<PetActionAudio::Beat> find(const Row (&rows)[N], std::string_view action) {
    for (const Row& row : rows)
        if (row.action == action)
            return PetActionAudio::Beat{row.delay, std::string(row.cue), row.minimumSpeed};
    return std::nullopt;
}

} // namespace

std::optional<PetActionAudio::Beat> PetActionAudio::entryBeat(std::string_view action,
                                                              std::string_view species) {
    if (species == "human")
        return find(babyBeats, action);
    if (species == "cat")
        return find(catBeats, action);
    if (species == "dog")
        return find(dogBeats, action);
    return std::nullopt;
}

std::optional<std::string> PetActionAudio::contactCue(std::string_view contact,
                                                      std::string_view action,
                                                      std::string_view species) {
    const bool cat = species == "cat";
    const bool dog = species == "dog";
    if (!cat && !dog)
        return std::nullopt;
    for (const ContactRow& row : contacts)
        if (row.action == action && row.contact == contact && ((cat && row.cat) || (dog && row.dog)))
            return std::string(row.cue);
    return std::nullopt;
}
