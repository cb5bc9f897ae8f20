/*
 * Turns care statuses, summary states and due needs into the English sentences shown to the user.
 * Fixed sentences sit in constant tables that are searched by status or state, and the need words
 * are worked out per species at compile time. Sentences that carry a time, an action caption or a
 * list of needs are joined at run time into new strings. A summary line takes two steps: words
 * picked from the species' set go in a vector, then through the list builder into the "now" or
 * "soon" sentence. Nothing here changes after compilation, so the functions can be called in any
 * order.
 */
#include "app/care/CareTexts.h"

#include <array>
#include <utility>

namespace tumbletoe {

namespace CareTexts {
namespace {

using St = CareStatus;

// clang-format off
constexpr std::array<std::pair<CareStatus, SpeciesTexts>, 16> statusTexts{{
    {St::meltdown,       forEveryone("The baby is in a meltdown. Reset Baby to start over, or turn off Real Tumbletoe to pause.")},
    {St::meltdownPaused, forEveryone("Real Tumbletoe is paused. The baby\u2019s care and Family Love are saved.")},
    {St::departed,       forEveryone("Gone to find a family with better room service.")},
    {St::relaxed,        forEveryone("Relaxed companion \u2014 no daily duties.")},
    {St::holiday,        {.baby = "Holiday care is on. The baby is looked after.",
                          .dog = "Holiday care is on. Your pet is in good paws.",
                          .cat = "Holiday care is on. Your pet is in good paws."}},
    {St::heavyNeglect,   {.baby = "The baby is very upset and needs care soon.",
                          .dog = "Feeling very unloved. A new family is starting to sound tempting.",
                          .cat = "Feeling very unloved. A new family is starting to sound tempting."}},
    {St::diaperSoiled,   forEveryone("A fresh diaper would feel much better.")},
    {St::thirsty,        {.baby = "A bottle would help.",
                          .dog = "Thirsty \u2014 please freshen the water bowl.",
                          .cat = "Thirsty \u2014 please freshen the water bowl."}},
    {St::someNeglect,    forEveryone("Your pet needs some love and proper care soon.")},
    {St::hungry,         forEveryone("Hungry \u2014 a proper meal would be lovely.")},
    {St::needsHygiene,   {.baby = "The baby needs a diaper change.",
                          .dog = "A toilet break would make those paws much more comfortable.",
                          .cat = "The litter box needs your attention."}},
    {St::lonely,         forEveryone("A little lonely \u2014 some love and play would help.")},
    {St::runDown,        forEveryone("Feeling run-down. Regular meals, water, and care will help.")},
    {St::sleepy,         forEveryone("Sleepy \u2014 a cosy nap would feel wonderful.")},
    {St::loved,          forEveryone("Loved, content, and absolutely in charge of this desktop.")},
    {St::settled,        forEveryone("Settled in. A little daily care keeps this companion happy.")},
}};

// The starting summary's lines are the summary record's defaults.
constexpr std::array<std::pair<CareSummaryState, StateLines>, 4> stateTexts{{
    {CareSummaryState::babyMeltdown, {"", "Care will resume after a baby reset."}},
    {CareSummaryState::departed,     {"Your pet is safe and looking for a new home.",
                                      "No meals are due. Adopt a new companion when you are ready."}},
    {CareSummaryState::relaxed,      {"Relaxed companion \u2014 no daily duties.", "Meals and attention are optional."}},
    {CareSummaryState::holiday,      {"Holiday care is on. Your pet is in good paws.",
                                      "Meals and daily care are covered while you are away."}},
}};

// clang-format on

// The need words, per species.
constexpr struct {
    // The designated initializers below must follow this declaration order, or the code does not
    // compile.
    SpeciesTexts meal, mealSettling, water, hygiene, cleanup, affection, play, energy, medicine, recovery;
} words{
    .meal = forEveryone("a meal"),
    .mealSettling = forEveryone("a meal once the last one has settled"),
    .water = {.baby = "a bottle", .dog = "fresh water", .cat = "fresh water"},
    .hygiene = {.baby = "a diaper change", .dog = "a toilet break", .cat = "clean litter"},
    .cleanup = forEveryone("a desktop cleanup"),
    .affection = forEveryone("attention"),
    .play = {.baby = "playtime", .dog = "a walk or playtime", .cat = "playtime"},
    .energy = forEveryone("a nap"),
    .medicine = forEveryone("medicine"),
    .recovery = forEveryone("time to recover"),
};

// Fills the result by position, so the order here must match the fields of NeedWords. Every field
// is a string view, so two swapped entries would still compile and name the wrong need.
constexpr NeedWords wordsOf(CompanionSpecies species) {
    return {words.meal(species),     words.mealSettling(species), words.water(species), words.hygiene(species),
            words.cleanup(species),  words.affection(species),    words.play(species),  words.energy(species),
            words.medicine(species), words.recovery(species)};
}
// One constant set per species gives needWords an object with static lifetime to return by
// reference.
constexpr NeedWords babyWords = wordsOf(CompanionSpecies::human);
constexpr NeedWords dogWords = wordsOf(CompanionSpecies::dog);
constexpr NeedWords catWords = wordsOf(CompanionSpecies::cat);

} // namespace

// Takes the first row that matches. Each status has one row, so the table's order sets no priority
// between statuses.
std::string_view status(CompanionSpecies species, CareStatus status) {
    for (const auto& [candidate, texts] : statusTexts)
        if (candidate == status) return texts(species);
    // A status without a row yields an empty text and no error, so a new status needs its own row
    // above.
    return {};
}

StateLines stateLines(CareSummaryState state) {
    for (const auto& [candidate, lines] : stateTexts)
        if (candidate == state) return lines;
    // A state without a row gets two empty lines, whereas a baby's meltdown leaves only the
    // summary empty.
    return {};
}

const NeedWords& needWords(CompanionSpecies species) {
    switch (species) {
    case CompanionSpecies::human: return babyWords;
    case CompanionSpecies::dog: return dogWords;
    case CompanionSpecies::cat: break;
    }
    // Cats leave the switch to arrive here, so a value outside the enumerators gets the cat's
    // words too.
    return catWords;
}

// Keeps the caller's order and any duplicates. For "a meal", "fresh water" and "a nap", the loop
// builds "a meal, fresh water" and the return adds " and a nap".
std::string needList(const std::vector<std::string_view>& words) {
    // An empty list must end here, because back() below needs at least one element.
    if (words.empty()) return {};
    if (words.size() == 1) return std::string(words[0]);
    std::string text;
    // Comparing i + 1 stops before the last word without subtracting from an unsigned size.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (i) text += ", ";
        text += words[i];
    }
    return text + " and " + std::string(words.back());
}

// Expects at least one word; an empty list would leave nothing between the colon and the full
// stop.
std::string careNow(const std::vector<std::string_view>& words) { return "Needs care now: " + needList(words) + "."; }
std::string careSoon(const std::vector<std::string_view>& words) { return "Care soon: " + needList(words) + "."; }

// The time arrives as finished text and is inserted unchanged.
std::string nextMealAround(std::string_view time) { return "Next meal: around " + std::string(time) + "."; }
std::string nextMealSettling(std::string_view time) {
    return "Next meal: after " + std::string(time) + " \u2014 the last meal is still settling.";
}

// Every level other than urgent reads as "Care soon".
std::string menuCaption(CompanionCareSummary::MenuPriority::Level level, std::string_view actionCaption) {
    using Level = CompanionCareSummary::MenuPriority::Level;
    // The parentheses keep the caption in both cases: + binds tighter than ?:, so without them an
    // urgent line would be only "Care now: ".
    return (level == Level::urgent ? "Care now: " : "Care soon: ") + std::string(actionCaption);
}

} // namespace CareTexts

} // namespace tumbletoe
