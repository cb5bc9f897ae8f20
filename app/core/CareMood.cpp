/*
 * Converts moods to text and back through one constexpr table, so the two directions cannot drift
 * apart; the build stops if the table's inCaseOrder() check turns false.
 */
#include "app/core/CareMood.h"

#include "app/core/RawValueTable.h"

namespace tumbletoe {

namespace {

constexpr RawValueTable<CareMood, 6> moodNames{{{
    {CareMood::content, "content"},
    {CareMood::unwell, "unwell"},
    {CareMood::hungry, "hungry"},
    {CareMood::lonely, "lonely"},
    {CareMood::tired, "tired"},
    {CareMood::happy, "happy"},
}}};
static_assert(moodNames.inCaseOrder());

} // namespace

std::string_view rawValue(CareMood mood) { return moodNames.rawValue(mood); }

std::optional<CareMood> careMoodFromRawValue(std::string_view rawValue) { return moodNames.fromRawValue(rawValue); }

} // namespace tumbletoe
