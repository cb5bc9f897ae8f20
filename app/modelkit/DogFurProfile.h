#pragma once

#include "app/core/RawValueTable.h"

#include <optional>
#include <string>
#include <string_view>

namespace tumbletoe {

// How a dog's fur texture of one body-part kind is painted: made by DogAppearance::furProfile from
// a coat and a kind, read by the fur painter and the material library.
struct DogFurProfile {
    // The direction in which the fur strokes run.
    enum class Flow { body, face, lengthwise };

    // Texture word, fineness and flow joined by hyphens ("silky-coat-body"): names the fur texture
    // and seeds the painter's strokes.
    std::string key;
    Flow flow = Flow::body;
    double length = 0;     // ordinary strokes, in texture pixels
    double tuftLength = 0; // tuft strokes, in texture pixels
    float roughness = 0;
    float normalStrength = 0; // strength of the normal relief
    float colorStrength = 0;  // how strongly the strokes darken and lighten the coat colour

    friend bool operator==(const DogFurProfile&, const DogFurProfile&) = default;
};

inline constexpr RawValueTable<DogFurProfile::Flow, 3> dogFurFlowNames{{{
    {DogFurProfile::Flow::body, "body"},
    {DogFurProfile::Flow::face, "face"},
    {DogFurProfile::Flow::lengthwise, "lengthwise"},
}}};
static_assert(dogFurFlowNames.inCaseOrder());

constexpr std::string_view rawValue(DogFurProfile::Flow flow) { return dogFurFlowNames.rawValue(flow); }

// The flow named exactly by `rawValue` (case-sensitive); none for any other text.
constexpr std::optional<DogFurProfile::Flow> dogFurFlowFromRawValue(std::string_view rawValue) {
    return dogFurFlowNames.fromRawValue(rawValue);
}

} // namespace tumbletoe
