#pragma once

#include <string_view>

#include "app/core/CompanionCatalog.h"

namespace tumbletoe {

// One text per species (a sentence, a word, or an action identifier), in the order of the
// care tables: baby, dog, cat.
struct SpeciesTexts {
    std::string_view baby, dog, cat;

    constexpr std::string_view operator()(CompanionSpecies species) const {
        switch (species) {
        case CompanionSpecies::human: return baby;
        case CompanionSpecies::dog: return dog;
        case CompanionSpecies::cat: return cat;
        }
        return cat;
    }
};

// The same text for every species.
constexpr SpeciesTexts forEveryone(std::string_view text) { return {text, text, text}; }

} // namespace tumbletoe
