#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tumbletoe {

// One coat: identifier, display title, five 0xRRGGBB sRGB colours (top byte 0), a pattern name and
// the cat's body-volume factor. The twelve cat coats are the fixed table all(); dog coats use the
// same record, made on demand by DogAppearance::coat with identifiers and patterns that begin "dog-".
struct CatCoat {
    std::string id;       // "orange-tabby"; also the settings' coat value and the palette cache's key
    std::string name;     // "Marmalade · Orange tabby": given name, " · " (U+00B7), description
    std::uint32_t base;   // main fur
    std::uint32_t light;  // chest, belly, blazes, cream areas
    std::uint32_t dark;   // stripes, points, dark patches
    std::uint32_t accent; // second marking colour
    std::uint32_t eye;    // iris
    std::string pattern;  // "tabby", "solid", "tuxedo", "calico", "tortie", "point"; dogs "dog-..."
    float bulk;           // body-volume factor, 1 the standard build

    friend bool operator==(const CatCoat&, const CatCoat&) = default;

    // The cat coats, in table order.
    static std::span<const CatCoat> all();
    // The first coat of all() whose id equals `id` exactly (no case folding, no trimming).
    static std::optional<CatCoat> find(std::string_view id);
};

} // namespace tumbletoe
