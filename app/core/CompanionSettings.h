#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/CompanionCatalog.h"
#include "platform/core/PropertyList.h"

namespace tumbletoe {

class CompanionPreferenceStore;

// How the pet spends its time when nobody asks it for anything.
enum class PetInteractionMode {
    automatic, // "automatic": the pet chooses its own activities
    cursor,    // "cursor": it follows the pointer
    stay,      // "stay": it stays put
};

inline constexpr std::array<PetInteractionMode, 3> allPetInteractionModes{
    PetInteractionMode::automatic, PetInteractionMode::cursor, PetInteractionMode::stay};

std::string_view rawValue(PetInteractionMode mode);
// The mode for exactly "automatic", "cursor" or "stay"; none for any other text.
std::optional<PetInteractionMode> petInteractionModeFromRawValue(std::string_view rawValue);

// The baby's look.
struct BabyProfile {
    enum class HairStyle { bald, sweptTuft, sidePart, curls };

    // One row of a colour table: identifier, title shown by the appearance editor, 0xRRGGBB.
    struct Option {
        std::string_view identifier;
        std::string_view title;
        std::uint32_t color;
    };
    struct Outfit {
        std::string_view identifier;
        std::string_view title;
        std::uint32_t fabricColor;
        std::uint32_t printColor;
    };

    static constexpr std::array<HairStyle, 4> allHairStyles{HairStyle::bald, HairStyle::sweptTuft, HairStyle::sidePart,
                                                            HairStyle::curls};
    static std::string_view rawValue(HairStyle style);
    // The style for exactly "bald", "swept-tuft", "side-part" or "curls"; none otherwise.
    static std::optional<HairStyle> hairStyleFromRawValue(std::string_view rawValue);

    static constexpr std::array<Option, 8> skinTones{{
        {"porcelain", "Porcelain", 0xFFEEE6},
        {"peach", "Fair Peach", 0xFFD6BC},
        {"beige", "Warm Beige", 0xE7B892},
        {"olive", "Light Olive", 0xC9A984},
        {"golden", "Golden Brown", 0xB78056},
        {"medium", "Medium Brown", 0x9B603F},
        {"deep", "Deep Brown", 0x784936},
        {"dark", "Dark Brown", 0x55352C},
    }};
    static constexpr std::array<Option, 7> eyes{{
        {"brown", "Brown", 0x784634},
        {"dark-brown", "Dark Brown", 0x48302C},
        {"blue", "Blue", 0x4D9BC9},
        {"gray", "Gray", 0x7C98A4},
        {"green", "Green", 0x5D9862},
        {"hazel", "Hazel", 0x9C7847},
        {"amber", "Amber", 0xB77D3C},
    }};
    static constexpr std::array<Option, 7> hairColors{{
        {"black", "Black", 0x332324},
        {"dark-brown", "Dark Brown", 0x47302B},
        {"brown", "Brown", 0x774830},
        {"light-brown", "Light Brown", 0xA16C47},
        {"blonde", "Blonde", 0xDBC58A},
        {"auburn", "Auburn", 0x954733},
        {"red", "Red", 0xBF6338},
    }};
    static constexpr std::array<Outfit, 11> outfits{{
        {"diaper", "Diaper Only", 0xFCFAEC, 0x9EB9D4},
        {"blue-stars", "Blue Stars", 0x6599C2, 0xFFEDAC},
        {"peach-dots", "Peach Dots", 0xE88C7B, 0xFFE5CD},
        {"mint-stripes", "Mint Stripes", 0x84B7A1, 0xDFEFCA},
        {"lavender-hearts", "Lavender Hearts", 0xA295BC, 0xFDE5EF},
        {"yellow-ducks", "Yellow Ducks", 0xEFCD77, 0xC97943},
        {"sky-clouds", "Sky Clouds", 0x73ADCB, 0xF5F8F1},
        {"raspberry-flowers", "Raspberry Flowers", 0xB96388, 0xFFCCB8},
        {"pine-leaves", "Pine Leaves", 0x507C73, 0xB9D7A7},
        {"navy-moons", "Navy Moons", 0x405477, 0xEAD39E},
        {"oat-check", "Oat Checks", 0xD9B18B, 0xFAE4C5},
    }};

    // The baby's manual actions that do not run on their own until the user turns them on.
    static constexpr std::array<std::string_view, 3> automaticDefaultsOff{"cursor", "baby-cry", "baby-peekaboo"};

    std::string skin = "peach";
    std::string eye = "brown";
    std::string hair = "brown";
    HairStyle hairStyle = HairStyle::sweptTuft;
    std::string outfit = "blue-stars";

    // Identifiers outside their tables fall back; hair "none" means bald (with brown hair).
    void normalize();

    bool operator==(const BabyProfile&) const = default;
};

// The user's companion settings record. A plain value, always normalised before use.
struct CompanionSettings {
    static constexpr std::array<std::string_view, 7> seasonalThemeIDs{
        "off", "christmas", "easter", "halloween", "new-year", "st-patricks-day", "thanksgiving"};

    bool startOnLogin = false;
    std::string name = "Mochi";
    std::string speciesID = "cat"; // stored as is; read as `species()`
    std::string catCoatID = "orange-tabby";
    std::string dogBreedID = "golden-retriever";
    std::string dogCoatID = "golden";
    BabyProfile baby;
    double size = 1.0;
    double energy = 0.55;
    bool audioEnabled = true;
    double volume = 0.3;
    double activityRestSeconds = 15;
    PetInteractionMode interactionMode = PetInteractionMode::automatic;
    // Species identifier -> identifiers of its manual actions that must not run on their own.
    std::map<std::string, std::vector<std::string>> disabledActivities;
    bool hidden = false;
    std::string displayID = "primary";
    std::string windowLevel = "above-icons";
    std::string seasonalTheme = "off";
    bool iconCuriosity = false;
    bool notificationsEnabled = false;

    // Reads the record from the store; never fails; the result is normalised.
    static CompanionSettings load(const CompanionPreferenceStore& store);

    void normalize();

    // The species `speciesID` names (the cat for any text normalisation would replace).
    CompanionSpecies species() const { return companionSpecies(speciesID); }

    // The record as preference key -> value (25 entries), computed from a normalised copy.
    platform::PropertyListDictionary presentationValues() const;

    // Writes the keys whose values differ from `previous` (all of them without one) in one
    // verified batch; true when nothing needed writing or the write succeeded.
    bool save(CompanionPreferenceStore& store, const std::optional<CompanionSettings>& changesFrom) const;

    // The species' manual actions that may run on their own, in catalogue order.
    std::vector<std::string> automaticActivities(std::string_view species) const;
    void setAutomaticActivity(std::string_view identifier, std::string_view species, bool enabled);

    bool operator==(const CompanionSettings&) const = default;
};

} // namespace tumbletoe
