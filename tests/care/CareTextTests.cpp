#include <gtest/gtest.h>

#include <vector>

#include "app/care/CareEffects.h"

// Every text that the care engine answers with, text for text. The rule tests check which answer
// the engine gives; a changed text fails here and nowhere else.

namespace {

using Species = CompanionSpecies;
using Effect = CareEffect;
using Outcome = CareOutcome;

const std::vector<Species> animals{Species::cat, Species::dog};
const std::vector<Species> everyone{Species::cat, Species::dog, Species::human};
const std::vector<Species> cat{Species::cat}, dog{Species::dog}, baby{Species::human};

} // namespace

TEST(CareTexts, EveryAnswerToACareAction) {
    struct Case {
        std::vector<Species> species;
        Effect effect;
        Outcome outcome;
        const char* text;
    };
    const Case cases[] = {
        {everyone, Effect::none, Outcome::woke, "Awake and ready for a stretch."},
        {everyone, Effect::none, Outcome::timeTogether, "A little time together."},

        {baby, Effect::meal, Outcome::done, "A full tummy and a happy little smile."},
        {dog, Effect::meal, Outcome::done, "Dinner is served. The chef receives one enthusiastic tail wag."},
        {cat, Effect::meal, Outcome::done, "Dinner is served. The chef receives one approving purr."},
        {everyone, Effect::meal, Outcome::refused, "The last meal is still settling. Try a cuddle or some play instead."},

        {baby, Effect::water, Outcome::done, "A bottle and some quiet snuggle time."},
        {animals, Effect::water, Outcome::done, "Fresh water, just how the household royalty likes it."},
        {baby, Effect::water, Outcome::refused, "The last bottle is still settling."},
        {animals, Effect::water, Outcome::refused, "The water is already fresh. Your tiny supervisor approves."},

        {baby, Effect::hygiene, Outcome::done, "Fresh diaper. Much better!"},
        {dog, Effect::hygiene, Outcome::done, "A little toilet break and a comfortable, happy companion."},
        {cat, Effect::hygiene, Outcome::done, "A fresh litter box. Five-star facilities."},
        {baby, Effect::hygiene, Outcome::partlyDone, "Fresh diaper. Much better!"},
        {dog, Effect::hygiene, Outcome::partlyDone, "A quick toilet break. Your dog is comfortable again."},
        {baby, Effect::hygiene, Outcome::refused, "The diaper is still fresh."},
        {dog, Effect::hygiene, Outcome::refused, "That toilet break is still on the record. Time for something else."},
        {cat, Effect::hygiene, Outcome::refused, "The litter box is already clean. Excellent housekeeping."},

        {dog, Effect::cleanup, Outcome::done, "All clean. Your dog has a fresh patch of desktop."},

        {baby, Effect::brush, Outcome::done, "All clean after a little splash."},
        {animals, Effect::brush, Outcome::done, "Brushed, adored, and a little more convinced they own you."},
        {baby, Effect::brush, Outcome::refused, "Still fresh from the last bath."},
        {animals, Effect::brush, Outcome::refused, "That coat is already looking fabulous."},

        {baby, Effect::affection, Outcome::done, "A cosy cuddle and a happy baby."},
        {dog, Effect::affection, Outcome::done, "Tail-wagging happiness. Your love has been officially noted."},
        {cat, Effect::affection, Outcome::done, "Purr motor engaged. Your love has been officially noted."},
        {baby, Effect::affection, Outcome::refused, "Still enjoying that cuddle."},
        {animals, Effect::affection, Outcome::refused, "Still enjoying that cuddle. More belly rubs are always welcome."},

        {baby, Effect::play, Outcome::done, "Little hands and big smiles. Playtime was a hit."},
        {dog, Effect::play, Outcome::done, "Good exercise, happy paws, and a very proud companion."},
        {cat, Effect::play, Outcome::done, "A good play session and a very proud little hunter."},
        {everyone, Effect::play, Outcome::refused, "That was a lovely play session. Let those little paws catch their breath."},

        {everyone, Effect::nap, Outcome::done, "A cosy nap is on the agenda. Please hold all meetings."},
        {everyone, Effect::nap, Outcome::refused, "The nap reservation is already confirmed."},

        {animals, Effect::medicine, Outcome::done,
         "Medicine taken. Keep the food and water bowls topped up while your pet recovers."},
        {animals, Effect::medicine, Outcome::refused,
         "Medicine is for an unwell pet. Time, food, and fresh water help recovery."},

        {animals, Effect::treat, Outcome::done, "One tasty treat. It is a snack, not a meal."},
        {animals, Effect::treat, Outcome::refused, "That last treat was delicious. Meals still matter, though."},

        {baby, Effect::soilDiaper, Outcome::done, "Time for a fresh diaper."},
        {baby, Effect::soilDiaper, Outcome::refused, "The diaper already needs changing."},
        {baby, Effect::fuss, Outcome::refused, "A little fuss. Try a cuddle or check the diaper."},
    };
    for (const auto& c : cases)
        for (auto species : c.species)
            EXPECT_EQ(careMessage(species, c.effect, c.outcome), c.text)
                << rawValue(species) << " " << rawValue(c.effect) << " " << static_cast<int>(c.outcome);

    // Nothing to say: an ignored action, and a care effect's answer that belongs to no effect.
    for (auto species : everyone) {
        for (auto effect : allCareEffects) EXPECT_EQ(careMessage(species, effect, Outcome::ignored), "");
        EXPECT_EQ(careMessage(species, Effect::meal, Outcome::woke), "");
        EXPECT_EQ(careMessage(species, Effect::play, Outcome::timeTogether), "");
    }
}
