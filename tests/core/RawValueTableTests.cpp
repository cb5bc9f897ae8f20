#include <gtest/gtest.h>

#include "app/core/RawValueTable.h"

namespace tumbletoe {

namespace {

enum class Light { off, dim, bright };

constexpr RawValueTable<Light, 3> lightNames{{{
    {Light::off, "off"},
    {Light::dim, "dim"},
    {Light::bright, "bright"},
}}};

// The same texts with two rows swapped: indexing it would name the wrong case.
constexpr RawValueTable<Light, 3> swappedNames{{{
    {Light::off, "off"},
    {Light::bright, "bright"},
    {Light::dim, "dim"},
}}};

} // namespace

TEST(RawValueTable, CaseOrderIsChecked) {
    static_assert(lightNames.inCaseOrder());
    static_assert(!swappedNames.inCaseOrder());
}

TEST(RawValueTable, TextsBothWays) {
    for (const auto& [light, text] : lightNames.rows) {
        EXPECT_EQ(lightNames.rawValue(light), text);
        EXPECT_EQ(lightNames.fromRawValue(text), light);
    }
    // Only the exact text reads.
    for (const char* stranger : {"", "Dim", "dim ", "brigh", "bright\n"}) {
        EXPECT_EQ(lightNames.fromRawValue(stranger), std::nullopt) << stranger;
    }
    // A value outside the set is given the first row's text.
    EXPECT_EQ(lightNames.rawValue(static_cast<Light>(7)), "off");
}

} // namespace tumbletoe
