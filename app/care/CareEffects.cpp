/*
 * Holds, as constant data, what every care effect does to a pet and what the pet says about it. A
 * row names its time stamp and the meters it changes through pointers to members of
 * CompanionCareState, so one piece of code can apply any row to any state. Play, for example, adds
 * 26 happiness and takes 7 energy and 3 food. Brushing also names lastAffection, the stamp that
 * cuddles use as their anchor. Nothing here changes a state: careEffectRule hands out the row, and
 * careMessage picks the sentence for a species and an outcome.
 */
#include "app/care/CareEffects.h"

#include "app/care/CareTuning.h"

namespace tumbletoe {

namespace {

using S = CompanionCareState;
using CareTuning::hour;
using CareTuning::minute;

// One row per effect, in the order of CareEffect. A success marks the anchor, changes the meters,
// counts the duty and completes the care (Family Love, the care day, forgiven neglect).
// clang-format off
constexpr std::array<CareEffectRule, 13> rules{{
    {.effect = CareEffect::none},
    {.effect = CareEffect::meal, .anchor = &S::lastMeal, .cooldown = 3 * hour,
     .changes = {{{&S::food, 65}, {&S::energy, 5}, {&S::happiness, 5}, {&S::health, 2}}},
     .duty = CareDuty::meal,
     .done = {.baby = "A full tummy and a happy little smile.",
              .dog = "Dinner is served. The chef receives one enthusiastic tail wag.",
              .cat = "Dinner is served. The chef receives one approving purr."},
     .refused = forEveryone("The last meal is still settling. Try a cuddle or some play instead.")},
    {.effect = CareEffect::water, .anchor = &S::lastWater, .cooldown = 6 * hour,
     .changes = {{{&S::water, 100, true}, {&S::health, 2}}},
     .duty = CareDuty::water,
     .done = {.baby = "A bottle and some quiet snuggle time.",
              .dog = "Fresh water, just how the household royalty likes it.",
              .cat = "Fresh water, just how the household royalty likes it."},
     .refused = {.baby = "The last bottle is still settling.",
                 .dog = "The water is already fresh. Your tiny supervisor approves.",
                 .cat = "The water is already fresh. Your tiny supervisor approves."}},
    // The litter box, the dog's toilet break and the baby's diaper; the engine's hygiene step adds
    // what differs per species within the cooldown.
    {.effect = CareEffect::hygiene, .anchor = &S::lastLitter, .cooldown = 4 * hour,
     .changes = {{{&S::cleanliness, 70}, {&S::happiness, 8}, {&S::health, 3}}},
     .duty = CareDuty::litter,
     .done = {.baby = "Fresh diaper. Much better!",
              .dog = "A little toilet break and a comfortable, happy companion.",
              .cat = "A fresh litter box. Five-star facilities."},
     .refused = {.baby = "The diaper is still fresh.",
                 .dog = "That toilet break is still on the record. Time for something else.",
                 .cat = "The litter box is already clean. Excellent housekeeping."},
     .partlyDone = {.baby = "Fresh diaper. Much better!",
                    .dog = "A quick toilet break. Your dog is comfortable again.",
                    .cat = ""}},
    // Only for a dog with a mess on the desktop; it removes every mess.
    {.effect = CareEffect::cleanup,
     .done = forEveryone("All clean. Your dog has a fresh patch of desktop.")},
    {.effect = CareEffect::brush, .anchor = &S::lastBrush, .cooldown = 2 * hour,
     .changes = {{{&S::cleanliness, 12}, {&S::happiness, 18}, {&S::health, 2}}},
     .duty = CareDuty::affection, .alsoMarks = &S::lastAffection,
     .done = {.baby = "All clean after a little splash.",
              .dog = "Brushed, adored, and a little more convinced they own you.",
              .cat = "Brushed, adored, and a little more convinced they own you."},
     .refused = {.baby = "Still fresh from the last bath.",
                 .dog = "That coat is already looking fabulous.",
                 .cat = "That coat is already looking fabulous."}},
    {.effect = CareEffect::affection, .anchor = &S::lastAffection, .cooldown = 15 * minute,
     .changes = {{{&S::happiness, 24}}},
     .duty = CareDuty::affection,
     .done = {.baby = "A cosy cuddle and a happy baby.",
              .dog = "Tail-wagging happiness. Your love has been officially noted.",
              .cat = "Purr motor engaged. Your love has been officially noted."},
     .refused = {.baby = "Still enjoying that cuddle.",
                 .dog = "Still enjoying that cuddle. More belly rubs are always welcome.",
                 .cat = "Still enjoying that cuddle. More belly rubs are always welcome."}},
    {.effect = CareEffect::play, .anchor = &S::lastPlay, .cooldown = 20 * minute,
     .changes = {{{&S::happiness, 26}, {&S::energy, -7}, {&S::food, -3}}},
     .duty = CareDuty::play, .wakes = true,
     .done = {.baby = "Little hands and big smiles. Playtime was a hit.",
              .dog = "Good exercise, happy paws, and a very proud companion.",
              .cat = "A good play session and a very proud little hunter."},
     .refused = forEveryone("That was a lovely play session. Let those little paws catch their breath.")},
    {.effect = CareEffect::nap, .anchor = &S::lastNap, .cooldown = 1 * hour,
     .changes = {{{&S::energy, 20}}},
     .rest = CareTuning::napRest,
     .done = forEveryone("A cosy nap is on the agenda. Please hold all meetings."),
     .refused = forEveryone("The nap reservation is already confirmed.")},
    // Refused for both reasons with the same message.
    {.effect = CareEffect::medicine, .anchor = &S::lastMedicine, .cooldown = 12 * hour,
     .changes = {{{&S::health, 20}}},
     .onlyWhenRunDown = true,
     .done = forEveryone("Medicine taken. Keep the food and water bowls topped up while your pet recovers."),
     .refused = forEveryone("Medicine is for an unwell pet. Time, food, and fresh water help recovery.")},
    {.effect = CareEffect::treat, .anchor = &S::lastTreat, .cooldown = 20 * minute,
     .changes = {{{&S::food, 6}, {&S::happiness, 3}}},
     .done = forEveryone("One tasty treat. It is a snack, not a meal."),
     .refused = forEveryone("That last treat was delicious. Meals still matter, though.")},
    // The baby soils the diaper (see CompanionCareEngine::soilBabyDiaper); no completion.
    {.effect = CareEffect::soilDiaper,
     .done = forEveryone("Time for a fresh diaper."),
     .refused = forEveryone("The diaper already needs changing.")},
    // The baby fusses: nothing changes.
    {.effect = CareEffect::fuss,
     .refused = forEveryone("A little fuss. Try a cuddle or check the diaper.")},
}};
// clang-format on

constexpr bool inEffectOrder() {
    // Compares position by position, so swapping two rows is noticed even though the number of
    // rows stays the same.
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (rules[i].effect != allCareEffects[i]) return false;
    // Catches the case the loop cannot see: an effect added at the end of allCareEffects without a
    // row here, where the existing rows still match.
    return rules.size() == allCareEffects.size();
}
// careEffectRule depends on this order. With a row out of place, an effect would silently get
// another one's cooldown, meter changes and messages.
static_assert(inEffectOrder(), "one rule per care effect, in the order of CareEffect");

// The answers that belong to no effect.
constexpr std::string_view awake = "Awake and ready for a stretch.";
// Like awake, this is kept outside the table because the row for CareEffect::none sets no texts.
constexpr std::string_view timeTogether = "A little time together.";

} // namespace

// Uses the effect's value as the row number: none is 0, meal is 1 and brush is 5. There is no
// range check, so the argument must be one of the listed effects. The reference leads into the
// constant table and stays valid for the whole run.
const CareEffectRule& careEffectRule(CareEffect effect) { return rules[static_cast<std::size_t>(effect)]; }

// Most outcomes read their sentence from the effect's row, while woke and timeTogether have fixed
// answers. The result may be empty, so a caller has to be ready to show nothing. Example: hygiene
// for a dog gives "A little toilet break and a comfortable, happy companion." when done, but "A
// quick toilet break. Your dog is comfortable again." when partly done.
std::string_view careMessage(CompanionSpecies species, CareEffect effect, CareOutcome outcome) {
    const auto& rule = careEffectRule(effect);
    // There is no default branch, so compilers that check enum switches can point out a newly
    // added outcome that has no case yet.
    switch (outcome) {
    case CareOutcome::ignored: return {};
    // The fuss row sets no text for this outcome, in keeping with an effect that changes nothing;
    // its one sentence is the refusal.
    case CareOutcome::done: return rule.done(species);
    // Only the hygiene row sets these texts, and the cat's is deliberately empty, so this answer
    // has words for the baby and the dog alone.
    case CareOutcome::partlyDone: return rule.partlyDone(species);
    // One sentence covers every reason for refusing. Medicine given too soon and medicine for a
    // pet that is not run down get the same reply, so its wording has to fit both. The cleanup row
    // sets no refusal.
    case CareOutcome::refused: return rule.refused(species);
    // Waking belongs to no effect, so the sentence is given only together with CareEffect::none.
    // With any other effect the answer is empty, not that effect's own text.
    case CareOutcome::woke: return effect == CareEffect::none ? awake : std::string_view();
    // Follows the same rule as waking: only CareEffect::none gets the sentence.
    case CareOutcome::timeTogether: return effect == CareEffect::none ? timeTogether : std::string_view();
    }
    // Reached only by a value outside the listed outcomes, which is then answered with an empty
    // text like an ignored one.
    return {};
}

} // namespace tumbletoe
