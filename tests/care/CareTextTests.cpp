/*
 * Compares the care texts with literal strings. Tests built on the CareTextRows fixture only
 * collect rows through its helpers, each with a label, the text produced and the text expected;
 * the comparison follows in TearDown, after the test body. A helper given several species adds one
 * row for each, so a single call states that they share a sentence. The last test works without
 * the fixture and checks directly that certain combinations give an empty text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/care/CareEffects.h"
#include "app/care/CareTexts.h"
#include "app/care/CompanionCareSummary.h"

namespace tumbletoe {

// Every text that the care engine and the care summary show, text for text. The rule tests check
// which answer, status or sentence the care model chooses; a changed text fails here and nowhere
// else.

namespace {

using Species = CompanionSpecies;
using Effect = CareEffect;
using Outcome = CareOutcome;
using St = CareStatus;
using Level = CompanionCareSummary::MenuPriority::Level;

const std::vector<Species> animals{Species::cat, Species::dog};
// The choice of list is part of the expectation: this one states that all three species get the
// same sentence, word for word.
const std::vector<Species> everyone{Species::cat, Species::dog, Species::human};
const std::vector<Species> cat{Species::cat}, dog{Species::dog}, baby{Species::human};

// Holds its own copies. The comparison runs after the statement that produced a text has ended,
// when a view of a temporary string would no longer be valid.
struct Row {
    std::string label;
    std::string shown;
    std::string expected;
};

// Takes the caption from the catalogue, so the menu rows check the catalogue's wording together
// with the prefix. The action must exist for the species, since the result is dereferenced
// directly.
std::string_view caption(Species species, const char* careAction) {
    return CompanionCatalog::action(rawValue(species), careAction, true)->caption;
}

} // namespace

// The texts a test collects, each with what it should read; checked when the test ends.
class CareTextRows : public testing::Test {
protected:
    // EXPECT_EQ carries on after a mismatch, so one run lists every wrong text a test has
    // collected, with its label. An assertion that stops at the first would hide the rest.
    void TearDown() override {
        for (const auto& row : rows) EXPECT_EQ(row.shown, row.expected) << row.label;
    }

    // Asks careMessage once for each species. The outcome appears in the label as its integer
    // value, so reordering the enum changes labels but not results.
    void answer(const std::vector<Species>& of, Effect effect, Outcome outcome, const char* text) {
        for (auto species : of)
            rows.push_back({std::string(rawValue(species)) + " " + std::string(rawValue(effect)) + " outcome " +
                                std::to_string(static_cast<int>(outcome)),
                            std::string(careMessage(species, effect, outcome)), text});
    }
    // Reads the sentence straight from CareTexts by its code; whether the engine would choose that
    // status for the species plays no part here.
    void status(const std::vector<Species>& of, CareStatus code, const char* text) {
        for (auto species : of)
            rows.push_back({std::string(rawValue(species)) + " status " + std::to_string(static_cast<int>(code)),
                            std::string(CareTexts::status(species, code)), text});
    }
    // Takes four of the words as arguments and holds the other six fixed, so one call gives ten
    // rows. A species that is to get its own word for one of the six needs another parameter.
    void words(Species species, const char* meal, const char* water, const char* hygiene, const char* play) {
        const auto& w = CareTexts::needWords(species);
        const std::string of = std::string(rawValue(species)) + " need words";
        rows.push_back({of, std::string(w.meal), meal});
        // Takes the place of the meal word while a hungry pet's last meal is too recent for
        // another.
        rows.push_back({of, std::string(w.mealSettling), "a meal once the last one has settled"});
        rows.push_back({of, std::string(w.water), water});
        rows.push_back({of, std::string(w.hygiene), hygiene});
        rows.push_back({of, std::string(w.cleanup), "a desktop cleanup"});
        rows.push_back({of, std::string(w.affection), "attention"});
        rows.push_back({of, std::string(w.play), play});
        rows.push_back({of, std::string(w.energy), "a nap"});
        rows.push_back({of, std::string(w.medicine), "medicine"});
        rows.push_back({of, std::string(w.recovery), "time to recover"});
    }
    // For texts that are looked up by the caller. The view is copied at once, so a temporary
    // string may be passed.
    void line(const char* label, std::string_view shown, const char* text) {
        rows.push_back({label, std::string(shown), text});
    }

    // Google Test builds a new fixture object for each test, so rows do not carry over from one
    // test to the next.
    std::vector<Row> rows;
};

TEST_F(CareTextRows, TheAnswersToCareActions) {
    // The outcomes woke and timeTogether have their sentences under the effect none. With meal or
    // play they give an empty text, as the last test checks.
    answer(everyone, Effect::none, Outcome::woke, "Awake and ready for a stretch.");
    answer(everyone, Effect::none, Outcome::timeTogether, "A little time together.");
    // A finished meal is worded for each species separately, while the refusal further down is
    // shared by all three.
    answer(baby, Effect::meal, Outcome::done, "A full tummy and a happy little smile.");
    answer(dog, Effect::meal, Outcome::done, "Dinner is served. The chef receives one enthusiastic tail wag.");
    answer(cat, Effect::meal, Outcome::done, "Dinner is served. The chef receives one approving purr.");
    answer(everyone, Effect::meal, Outcome::refused,
           "The last meal is still settling. Try a cuddle or some play instead.");
    // Water splits the species in two: the baby has a bottle, cat and dog share the texts about
    // the bowl. The same split holds for the refusal.
    answer(baby, Effect::water, Outcome::done, "A bottle and some quiet snuggle time.");
    answer(animals, Effect::water, Outcome::done, "Fresh water, just how the household royalty likes it.");
    answer(baby, Effect::water, Outcome::refused, "The last bottle is still settling.");
    answer(animals, Effect::water, Outcome::refused, "The water is already fresh. Your tiny supervisor approves.");
    // One effect covers three different jobs, a diaper, a toilet break and a litter box, so no
    // sentence is shared between species.
    answer(baby, Effect::hygiene, Outcome::done, "Fresh diaper. Much better!");
    answer(dog, Effect::hygiene, Outcome::done, "A little toilet break and a comfortable, happy companion.");
    answer(cat, Effect::hygiene, Outcome::done, "A fresh litter box. Five-star facilities.");
    // The baby's text for partlyDone equals the one for done, so mixing up the two outcomes would
    // show only in the dog's row.
    answer(baby, Effect::hygiene, Outcome::partlyDone, "Fresh diaper. Much better!");
    answer(dog, Effect::hygiene, Outcome::partlyDone, "A quick toilet break. Your dog is comfortable again.");
    answer(baby, Effect::hygiene, Outcome::refused, "The diaper is still fresh.");
    answer(dog, Effect::hygiene, Outcome::refused,
           "That toilet break is still on the record. Time for something else.");
    answer(cat, Effect::hygiene, Outcome::refused, "The litter box is already clean. Excellent housekeeping.");
    // Cleanup is an effect apart from hygiene: a cleaned desktop and a toilet break have different
    // sentences for the same dog.
    answer(dog, Effect::cleanup, Outcome::done, "All clean. Your dog has a fresh patch of desktop.");
    answer(baby, Effect::brush, Outcome::done, "All clean after a little splash.");
    answer(animals, Effect::brush, Outcome::done, "Brushed, adored, and a little more convinced they own you.");
    answer(baby, Effect::brush, Outcome::refused, "Still fresh from the last bath.");
    answer(animals, Effect::brush, Outcome::refused, "That coat is already looking fabulous.");
    answer(baby, Effect::affection, Outcome::done, "A cosy cuddle and a happy baby.");
    answer(dog, Effect::affection, Outcome::done, "Tail-wagging happiness. Your love has been officially noted.");
    answer(cat, Effect::affection, Outcome::done, "Purr motor engaged. Your love has been officially noted.");
    answer(baby, Effect::affection, Outcome::refused, "Still enjoying that cuddle.");
    answer(animals, Effect::affection, Outcome::refused,
           "Still enjoying that cuddle. More belly rubs are always welcome.");
    answer(baby, Effect::play, Outcome::done, "Little hands and big smiles. Playtime was a hit.");
    answer(dog, Effect::play, Outcome::done, "Good exercise, happy paws, and a very proud companion.");
    answer(cat, Effect::play, Outcome::done, "A good play session and a very proud little hunter.");
    answer(everyone, Effect::play, Outcome::refused,
           "That was a lovely play session. Let those little paws catch their breath.");
    answer(everyone, Effect::nap, Outcome::done, "A cosy nap is on the agenda. Please hold all meetings.");
    answer(everyone, Effect::nap, Outcome::refused, "The nap reservation is already confirmed.");
    answer(animals, Effect::medicine, Outcome::done,
           "Medicine taken. Keep the food and water bowls topped up while your pet recovers.");
    answer(animals, Effect::medicine, Outcome::refused,
           "Medicine is for an unwell pet. Time, food, and fresh water help recovery.");
    answer(animals, Effect::treat, Outcome::done, "One tasty treat. It is a snack, not a meal.");
    answer(animals, Effect::treat, Outcome::refused, "That last treat was delicious. Meals still matter, though.");
    answer(baby, Effect::soilDiaper, Outcome::done, "Time for a fresh diaper.");
    // A soiling that is refused has a sentence, although the store stays quiet when it merely
    // observes one.
    answer(baby, Effect::soilDiaper, Outcome::refused, "The diaper already needs changing.");
    // The sentence for fuss is filed under refused, so looking it up under done would not test
    // this text.
    answer(baby, Effect::fuss, Outcome::refused, "A little fuss. Try a cuddle or check the diaper.");
}

TEST_F(CareTextRows, TheStatusSentences) {
    // Expected for the baby only. The engine chooses between this status and its paused form by
    // whether care is enabled.
    status(baby, St::meltdown,
           "The baby is in a meltdown. Reset Baby to start over, or turn off Real Tumbletoe to pause.");
    // The escape is a typographic apostrophe; a plain one in the text would fail the comparison.
    status(baby, St::meltdownPaused, "Real Tumbletoe is paused. The baby\u2019s care and Family Love are saved.");
    status(everyone, St::departed, "Gone to find a family with better room service.");
    // The same sentence is expected again as the relaxed summary in the next test, so a new
    // wording has to be entered in both places. The holiday sentence for animals is repeated there
    // in the same way.
    status(everyone, St::relaxed, "Relaxed companion \u2014 no daily duties.");
    status(baby, St::holiday, "Holiday care is on. The baby is looked after.");
    status(animals, St::holiday, "Holiday care is on. Your pet is in good paws.");
    // The stronger of two grades of neglect. In the status tests 130,000 seconds lead to this one,
    // and 50,000 to the milder someNeglect.
    status(baby, St::heavyNeglect, "The baby is very upset and needs care soon.");
    status(animals, St::heavyNeglect, "Feeling very unloved. A new family is starting to sound tempting.");
    // Two codes can speak of the baby's diaper: this one, and needsHygiene, which a low
    // cleanliness meter brings up. Their sentences differ, so the text still tells which one was
    // chosen.
    status(baby, St::diaperSoiled, "A fresh diaper would feel much better.");
    status(baby, St::thirsty, "A bottle would help.");
    status(animals, St::thirsty, "Thirsty \u2014 please freshen the water bowl.");
    status(everyone, St::someNeglect, "Your pet needs some love and proper care soon.");
    status(everyone, St::hungry, "Hungry \u2014 a proper meal would be lovely.");
    status(baby, St::needsHygiene, "The baby needs a diaper change.");
    status(dog, St::needsHygiene, "A toilet break would make those paws much more comfortable.");
    status(cat, St::needsHygiene, "The litter box needs your attention.");
    status(everyone, St::lonely, "A little lonely \u2014 some love and play would help.");
    status(everyone, St::runDown, "Feeling run-down. Regular meals, water, and care will help.");
    status(everyone, St::sleepy, "Sleepy \u2014 a cosy nap would feel wonderful.");
    status(everyone, St::loved, "Loved, content, and absolutely in charge of this desktop.");
    // In the status tests happiness at 50 with the other meters at 90 gives this sentence, and
    // happiness at 80 gives the one before it.
    status(everyone, St::settled, "Settled in. A little daily care keeps this companion happy.");
}

TEST_F(CareTextRows, TheSummarysLinesOutsideActiveCare) {
    // A default summary already carries texts. The engine returns one while decay is not allowed,
    // so these two lines are real answers and not just initial values.
    line("starting summary", CompanionCareSummary{}.summary, "Care is starting.");
    line("starting next meal", CompanionCareSummary{}.nextMeal, "Feeding schedule is not available yet.");
    // Only the next-meal line is listed for a meltdown, because its summary is the status sentence
    // checked in the previous test.
    line("meltdown next meal", CareTexts::stateLines(CareSummaryState::babyMeltdown).nextMeal,
         "Care will resume after a baby reset.");
    line("departed summary", CareTexts::stateLines(CareSummaryState::departed).summary,
         "Your pet is safe and looking for a new home.");
    line("departed next meal", CareTexts::stateLines(CareSummaryState::departed).nextMeal,
         "No meals are due. Adopt a new companion when you are ready.");
    line("relaxed summary", CareTexts::stateLines(CareSummaryState::relaxed).summary,
         "Relaxed companion \u2014 no daily duties.");
    line("relaxed next meal", CareTexts::stateLines(CareSummaryState::relaxed).nextMeal,
         "Meals and attention are optional.");
    line("holiday summary", CareTexts::stateLines(CareSummaryState::holiday).summary,
         "Holiday care is on. Your pet is in good paws.");
    line("holiday next meal", CareTexts::stateLines(CareSummaryState::holiday).nextMeal,
         "Meals and daily care are covered while you are away.");
}

TEST_F(CareTextRows, TheActiveSummarysWordsAndSentences) {
    // The arguments are meal, water, hygiene and play. Hygiene varies with each species: a diaper
    // change, a toilet break or clean litter for the same need.
    words(Species::human, "a meal", "a bottle", "a diaper change", "playtime");
    words(Species::dog, "a meal", "fresh water", "a toilet break", "a walk or playtime");
    words(Species::cat, "a meal", "fresh water", "clean litter", "playtime");
    const auto& catWords = CareTexts::needWords(Species::cat);
    // One need stands alone, two are joined by "and", and three take a comma first, then "and"
    // with no comma before it. Needs are named in the order given, so the caller decides what
    // comes first.
    line("one need", CareTexts::careSoon({catWords.water}), "Care soon: fresh water.");
    line("two needs", CareTexts::careSoon({catWords.meal, catWords.hygiene}), "Care soon: a meal and clean litter.");
    line("three needs", CareTexts::careSoon({catWords.meal, catWords.water, catWords.affection}),
         "Care soon: a meal, fresh water and attention.");
    // The phrase is inserted unchanged, so its wording has to read well inside the sentence.
    line("settling meal", CareTexts::careSoon({catWords.mealSettling}),
         "Care soon: a meal once the last one has settled.");
    line("toilet break", CareTexts::careSoon({CareTexts::needWords(Species::dog).hygiene}),
         "Care soon: a toilet break.");
    line("medicine", CareTexts::careSoon({catWords.medicine}), "Care soon: medicine.");
    line("recovery", CareTexts::careSoon({CareTexts::needWords(Species::human).recovery}),
         "Care soon: time to recover.");
    // Urgent needs use the same words with another opening.
    line("urgent needs", CareTexts::careNow({CareTexts::needWords(Species::human).hygiene}),
         "Needs care now: a diaper change.");
    // A complete sentence for urgency with no need to name, so it is not built by careNow.
    line("urgent without needs", CareTexts::steadyCare, "Needs steady meals, water and attention now.");
    line("recovering", CareTexts::recovering, "Recovering \u2014 keep up regular meals, water and attention.");
    line("comfortable", CareTexts::comfortable, "Comfortable \u2014 no care is due yet.");
    line("meal now", CareTexts::nextMealNow, "Next meal: ready now.");
    // The escape takes exactly four hex digits, so the A of AM is not read as part of it. It is a
    // narrow no-break space, and an ordinary space would not match. The time caption is passed in
    // ready-made and only placed in the sentence.
    line("meal around", CareTexts::nextMealAround("tomorrow at 12:00\u202FAM"),
         "Next meal: around tomorrow at 12:00\u202FAM.");
    // Says "after" where the line above says "around": this time is the moment from which a meal
    // is accepted again, not an estimate of when one is due.
    line("meal settling", CareTexts::nextMealSettling("12:00\u202FPM"),
         "Next meal: after 12:00\u202FPM \u2014 the last meal is still settling.");
    // A menu caption is a prefix for the level followed by the caption of one action. The urgent
    // prefix is shorter than the summary's: "Care now" in the menu, "Needs care now" in the
    // summary.
    line("menu soon", CareTexts::menuCaption(Level::soon, caption(Species::cat, "water")),
         "Care soon: Fill water bowl");
    line("menu now", CareTexts::menuCaption(Level::urgent, caption(Species::human, "baby-diaper")),
         "Care now: Change diaper");
    // Recovery has no action to take a caption from, so a fixed one fills that place behind the
    // usual prefix.
    line("menu without action", CareTexts::menuCaption(Level::soon, CareTexts::recoveryCaption),
         "Care soon: Allow time to recover");
}

// Nothing to say: an ignored action, and the answers that belong to no effect.
TEST(CareTexts, NoneForAnIgnoredActionOrAnAnswerOfNoEffect) {
    for (auto species : everyone) {
        // Walks the whole effect list, so an effect added to that list is covered without a change
        // here.
        for (auto effect : allCareEffects) EXPECT_EQ(careMessage(species, effect, Outcome::ignored), "");
        // An outcome that does not belong to the effect must give an empty text and not borrow the
        // sentence of another pair.
        EXPECT_EQ(careMessage(species, Effect::meal, Outcome::woke), "");
        EXPECT_EQ(careMessage(species, Effect::play, Outcome::timeTogether), "");
    }
}

} // namespace tumbletoe
