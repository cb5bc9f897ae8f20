/*
 * Flattens a renderer configuration into the string-keyed values that the behaviour's settings
 * merge reads. It only reads its fields and returns a new dictionary, so later changes to either
 * side don't reach the other.
 */
#include "app/stage/PetRendererConfiguration.h"

namespace tumbletoe {

PetModelValues PetRendererConfiguration::modelValues() const {
    PetModelValue::DictionaryList icons;
    icons.reserve(iconTargets.size());
    for (const glm::dvec2& point : iconTargets) icons.push_back({{"x", point.x}, {"y", point.y}});

    PetModelValues values{
        {"name", name},
        {"species", species},
        {"breed", breed},
        {"coat", coat},
        {"cursorPlay", cursorPlay},
        {"size", size},
        {"energy", energy},
        {"activityRestSeconds", activityRestSeconds},
        {"autoPlay", autoPlay},
        {"audio", audio},
        {"volume", volume},
        {"quality", quality},
        {"careMode", careMode},
        {"careMood", careMood},
        {"baby", baby},
        {"babyMeltdown", babyMeltdown},
        {"babyDiaperSoiled", babyDiaperSoiled},
        {"iconTargets", std::move(icons)},
    };
    // An unset optional leaves the key out, while an empty list is still stored, so the reader can
    // tell the two apart.
    if (automaticActivities) values.emplace("automaticActivities", *automaticActivities);
    return values;
}

} // namespace tumbletoe
