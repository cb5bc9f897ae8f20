/*
 * Compares the enum cases of the care model with their texts in both directions, using one table
 * per enum and the same two checks for each row. Parsing gives an optional, which is empty for an
 * unknown text. A changed spelling would break data already written, so the tables spell the texts
 * out instead of deriving them from the code under test.
 */
#include <gtest/gtest.h>

#include "app/care/CompanionCareEngine.h"
#include "app/care/CompanionReminderLedger.h"

namespace tumbletoe {

// Every closed set of the care model against the texts that stored records, summaries and the
// renderer hold for it: a text written must read back as the same case, and no other text reads.
TEST(CareRawValues, EveryCaseHasItsTextAndBack) {
    const std::pair<CareMood, const char*> moods[] = {
        {CareMood::content, "content"}, {CareMood::unwell, "unwell"}, {CareMood::hungry, "hungry"},
        {CareMood::lonely, "lonely"},   {CareMood::tired, "tired"},   {CareMood::happy, "happy"},
    };
    for (const auto& [mood, text] : moods) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(mood), text);
        EXPECT_EQ(careMoodFromRawValue(text), mood);
    }

    const std::pair<CareSummaryState, const char*> states[] = {
        {CareSummaryState::starting, "starting"},     {CareSummaryState::babyMeltdown, "babyMeltdown"},
        {CareSummaryState::departed, "departed"},     {CareSummaryState::relaxed, "relaxed"},
        {CareSummaryState::holiday, "holiday"},       {CareSummaryState::active, "active"},
        {CareSummaryState::diaryError, "diaryError"},
    };
    for (const auto& [state, text] : states) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(state), text);
        EXPECT_EQ(careSummaryStateFromRawValue(text), state);
    }

    const std::pair<CareUrgency, const char*> urgencies[] = {
        {CareUrgency::okay, "okay"}, {CareUrgency::soon, "soon"}, {CareUrgency::urgent, "urgent"}};
    for (const auto& [urgency, text] : urgencies) {
        SCOPED_TRACE(text);
        EXPECT_EQ(rawValue(urgency), text);
        EXPECT_EQ(careUrgencyFromRawValue(text), urgency);
    }

    // The needs in their canonical order.
    const char* needs[] = {"food", "water", "litter", "toilet", "cleanup", "affection", "play", "energy", "health"};
    // The sizes must agree before the loop, because it indexes both lists together; a failed
    // assertion ends the test before anything is read past the end. Comparing by position also
    // pins the order.
    ASSERT_EQ(std::size(needs), allCareNeeds.size());
    for (std::size_t i = 0; i < allCareNeeds.size(); ++i) {
        EXPECT_EQ(rawValue(allCareNeeds[i]), needs[i]);
        EXPECT_EQ(careNeedFromRawValue(needs[i]), allCareNeeds[i]);
    }

    using Card = CompanionReminderLedger::CardUrgency;
    // The case none is written as an empty text, so an empty field is a valid value for a card.
    const std::pair<Card, const char*> cards[] = {{Card::none, ""}, {Card::soon, "soon"}, {Card::urgent, "urgent"}};
    for (const auto& [card, text] : cards) {
        EXPECT_EQ(CompanionReminderLedger::rawValue(card), text);
        EXPECT_EQ(CompanionReminderLedger::cardUrgencyFromRawValue(text), card);
    }

    EXPECT_EQ(DogAccident::rawValue(DogAccident::Kind::pee), "pee");
    EXPECT_EQ(DogAccident::rawValue(DogAccident::Kind::poop), "poop");
    EXPECT_EQ(DogAccident::kindFromRawValue("poop"), DogAccident::Kind::poop);

    // These texts come close to valid ones: a capital letter, a trailing space, and the name of
    // the card case none, whose text is empty. Matching is exact, without trimming or folding
    // case.
    for (const char* stranger : {"Content", "okay ", "none", "diaper", "puddle", "later"}) {
        EXPECT_EQ(careMoodFromRawValue(stranger), std::nullopt) << stranger;
        EXPECT_EQ(careSummaryStateFromRawValue(stranger), std::nullopt) << stranger;
        EXPECT_EQ(careUrgencyFromRawValue(stranger), std::nullopt) << stranger;
        EXPECT_EQ(careNeedFromRawValue(stranger), std::nullopt) << stranger;
        EXPECT_EQ(CompanionReminderLedger::cardUrgencyFromRawValue(stranger), std::nullopt) << stranger;
        EXPECT_EQ(DogAccident::kindFromRawValue(stranger), std::nullopt) << stranger;
    }
    // The two urgency types must not be mixed up: the empty text is valid only for the card, and
    // okay only for the need.
    EXPECT_EQ(careUrgencyFromRawValue(""), std::nullopt);
    EXPECT_EQ(CompanionReminderLedger::cardUrgencyFromRawValue("okay"), std::nullopt);
}

} // namespace tumbletoe
