/*
 * Holds the built-in table of cat coats and looks one up by identifier. all() builds the table
 * once and hands out a view of it, and find() walks that view and copies out the match, so its
 * caller holds a record that does not depend on the table.
 */
#include "app/modelkit/CatCoat.h"

#include <vector>

namespace tumbletoe {

std::span<const CatCoat> CatCoat::all() {
    // Built on first use: std::string is not constant-initialised, and a function-local static is
    // filled before any caller sees it, whatever the order of start-up.
    static const std::vector<CatCoat> coats{
        {"orange-tabby", "Marmalade \u00B7 Orange tabby", 0xD99656, 0xFFF0D4, 0x8F542E, 0xBE783D, 0x93B984, "tabby",
         1.17f},
        {"black", "Midnight \u00B7 Black", 0x292C32, 0x3A3C42, 0x17191D, 0x292C32, 0xD2B550, "solid", 0.94f},
        {"snowball", "Snowball \u00B7 White", 0xF1EDE7, 0xFCFBF7, 0xCDC7C1, 0xEFE9E1, 0x79B5CF, "solid", 1.13f},
        {"grey-tabby", "Silver \u00B7 Grey tabby", 0x9CA7AF, 0xE8E6DE, 0x48525D, 0x9CA7AF, 0x93B58F, "tabby", 1.0f},
        {"brown-tabby", "Maple \u00B7 Brown tabby", 0xA28868, 0xE5CBA5, 0x4F3C30, 0xA28868, 0xC0AF62, "tabby", 1.02f},
        {"tuxedo", "Tux \u00B7 Tuxedo", 0x282C32, 0xFFF4DF, 0x16191E, 0x282C32, 0xBFCE80, "tuxedo", 0.98f},
        {"calico", "Clementine \u00B7 Calico", 0xF2EADE, 0xFFF5E8, 0x313036, 0xC77D3F, 0xA1BA80, "calico", 1.03f},
        {"tortoiseshell", "Ember \u00B7 Tortoiseshell", 0x39302C, 0xC8955C, 0x1D2023, 0xBD733C, 0xC8B158, "tortie",
         0.96f},
        {"siamese", "Miso \u00B7 Siamese", 0xDCCEB8, 0xF0E4D1, 0x5B4A42, 0xDCCEB8, 0x70A9D3, "point", 0.85f},
        {"ragdoll", "Cloud \u00B7 Ragdoll", 0xECE4D8, 0xFFF9EF, 0x7A6B65, 0xECE4D8, 0x78B3DB, "point", 1.14f},
        {"russian-blue", "Bluebell \u00B7 Russian blue", 0x798C9B, 0xAEBFC6, 0x526474, 0x798C9B, 0x8ACB9A, "solid",
         0.92f},
        {"cream", "Biscuit \u00B7 Cream", 0xE4C397, 0xFFF0CD, 0xBC9769, 0xE4C397, 0x9EB18A, "tabby", 1.08f},
    };
    // The span points into the static vector, which is const and so never grows or moves its
    // elements.
    return coats;
}

std::optional<CatCoat> CatCoat::find(std::string_view id) {
    for (const CatCoat& coat : all()) {
        // The whole string must match, so "Cream" does not find "cream". An unknown id, or an
        // empty one, runs through the table and ends as nullopt.
        if (coat.id == id) return coat;
    }
    return std::nullopt;
}

} // namespace tumbletoe
