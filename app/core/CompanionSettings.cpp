/*
 * Turns loosely typed stored preferences into a settings record whose normalised fields hold
 * usable values, and turns that record back into preference keys. Loading takes each key only if
 * it has the expected type, puts a default in its place otherwise, and ends with normalisation.
 * Saving works from normalised copies, so a record edited by hand is repaired on its way out.
 * Normalising twice must give the same result as once, because a loaded record is normalised again
 * when it is saved or compared. The per-species lists of disabled activities are kept apart from
 * the defaults: a species without a list uses its defaults.
 */
#include "app/core/CompanionSettings.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "app/core/CompanionCatalog.h"
#include "app/core/CompanionPreferenceStore.h"
#include "framework/foundation/TextCut.h"
#include "platform/core/Uuid.h"

namespace tumbletoe {

using platform::PropertyListArray;
using platform::PropertyListDictionary;
using platform::PropertyListValue;

std::string_view rawValue(PetInteractionMode mode) {
    switch (mode) {
    case PetInteractionMode::automatic: return "automatic";
    case PetInteractionMode::cursor: return "cursor";
    case PetInteractionMode::stay: return "stay";
    }
    // Reached only by a value cast from outside the enumeration; it gets the same text as the
    // default mode.
    return "automatic";
}

std::optional<PetInteractionMode> petInteractionModeFromRawValue(std::string_view text) {
    for (auto mode : allPetInteractionModes)
        if (rawValue(mode) == text) return mode;
    return std::nullopt;
}

std::string_view BabyProfile::rawValue(HairStyle style) {
    switch (style) {
    case HairStyle::bald: return "bald";
    case HairStyle::sweptTuft: return "swept-tuft";
    case HairStyle::sidePart: return "side-part";
    case HairStyle::curls: return "curls";
    }
    return "swept-tuft";
}

std::optional<BabyProfile::HairStyle> BabyProfile::hairStyleFromRawValue(std::string_view text) {
    for (auto style : allHairStyles)
        if (rawValue(style) == text) return style;
    return std::nullopt;
}

namespace {

// Works for both the colour rows and the outfit rows, since it needs nothing but an `identifier`
// member.
template <typename Table> bool listed(const Table& table, std::string_view identifier) {
    return std::any_of(table.begin(), table.end(), [&](const auto& row) { return row.identifier == identifier; });
}

// Decodes the UTF-8 scalar that starts at `i`; invalid bytes count as one non-space unit.
char32_t scalarAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a stray continuation byte. E3 80 80 has need 3 and builds 0x3, 0xC0, then 0x3000,
    // the ideographic space.
    std::size_t need = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (need == 0 || i + need > text.size()) {
        // A length of 1 keeps the callers' loops moving past a bad or truncated sequence, and
        // U+FFFD is not white space, so trimming keeps such bytes.
        length = 1;
        return 0xFFFD;
    }
    char32_t value = need == 1 ? byte : need == 2 ? (byte & 0x1F) : need == 3 ? (byte & 0x0F) : (byte & 0x07);
    for (std::size_t k = 1; k < need; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    length = need;
    return value;
}

// White space and line breaks as Unicode defines them.
bool isWhiteSpaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Works on whole scalars, so a multi-byte space is removed entirely and no character is split. "
// Mo chi " gives start 1 and end 7, hence "Mo chi"; text made only of spaces gives an empty
// string.
std::string trimmed(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length = 1;
        if (!isWhiteSpaceOrNewline(scalarAt(text, start, length))) break;
        start += length;
    }
    // Walk forwards, remembering where the last non-space scalar ended.
    std::size_t end = start;
    for (std::size_t i = start; i < text.size();) {
        std::size_t length = 1;
        const bool space = isWhiteSpaceOrNewline(scalarAt(text, i, length));
        i += length;
        if (!space) end = i;
    }
    return std::string(text.substr(start, end - start));
}

// Full Unicode lower-casing, independent of the user's locale (the Kelvin sign becomes "k").
std::string lowercased(std::string_view text) {
    // The root locale matters: under a Turkish locale "CHRISTMAS" would get a dotless i and no
    // longer match its theme identifier.
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

double clampedOr(double value, double low, double high, double fallback) {
    // Tested first because `std::clamp` would hand a NaN straight back. Infinities also take the
    // fallback rather than the nearer bound.
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, low, high);
}

std::string savedText(const CompanionPreferenceStore& store, std::string_view key, std::string_view fallback) {
    if (auto value = store.object(key); value && value->isText()) return value->asText();
    return std::string(fallback);
}

// All or nothing: one entry of the wrong type discards the lists of every species, which then fall
// back to their defaults. An empty array is valid and differs from a missing one, as it means that
// nothing is disabled for that species.
std::map<std::string, std::vector<std::string>> savedActivityLists(const CompanionPreferenceStore& store) {
    std::map<std::string, std::vector<std::string>> lists;
    auto value = store.object("PetDisabledAutomaticActivities");
    if (!value || !value->isDictionary()) return {};
    for (const auto& [species, list] : value->asDictionary()) {
        if (!list.isArray()) return {};
        std::vector<std::string> identifiers;
        for (const auto& item : list.asArray()) {
            if (!item.isText()) return {};
            identifiers.push_back(item.asText());
        }
        lists.emplace(species, std::move(identifiers));
    }
    return lists;
}

template <typename List> std::set<std::string> asSet(const List& list) {
    std::set<std::string> result;
    for (const auto& item : list) result.emplace(item);
    return result;
}

// A name cut at 40 characters may end in a space; normalizing that name again leaves it as it is
// rather than trimming a character off what the cut kept.
bool isCutName(const std::string& name) {
    // Starting with its own trimmed core means the name has no leading space. For example, 39
    // letters, a space and more text are cut to 39 letters plus the space; without this test the
    // next normalisation would shorten that to 39.
    const std::string core = trimmed(name);
    return !core.empty() && name.rfind(core, 0) == 0 && TextCut::graphemeCount(name) == 40 &&
           TextCut::prefixGraphemes(name, 40) == name;
}

} // namespace

void BabyProfile::normalize() {
    if (!listed(skinTones, skin)) skin = "peach";
    if (!listed(eyes, eye)) eye = "brown";
    // Must come before the colour check: "none" is not in the colour table, so the next step
    // replaces it with "brown" and the sign of baldness would be lost.
    if (hair == "none") hairStyle = HairStyle::bald;
    if (!listed(hairColors, hair)) hair = "brown";
    if (!listed(outfits, outfit)) outfit = "blue-stars";
}

bool CompanionPreferenceStore::savedBool(std::string_view key, bool defaultValue) const {
    if (auto value = object(key); value && value->isBool()) return value->asBool();
    return defaultValue;
}

double CompanionPreferenceStore::savedNumber(std::string_view key, double defaultValue) const {
    // A value of another type and a non-finite number both end at the default, so callers never
    // receive NaN or infinity unless they pass it as the default.
    if (auto value = object(key); value && value->isNumber()) {
        const double number = value->asDouble();
        if (std::isfinite(number)) return number;
    }
    return defaultValue;
}

// Values are taken over by type here; ranges and permitted identifiers are left to the closing
// `normalize()`. The fallbacks repeat the record's member defaults, so an empty store yields a
// default record.
CompanionSettings CompanionSettings::load(const CompanionPreferenceStore& store) {
    CompanionSettings s;
    s.startOnLogin = store.savedBool("StartOnLogin", false);
    s.name = savedText(store, "CatName", "Mochi");
    s.speciesID = savedText(store, "PetSpecies", "cat");
    s.catCoatID = savedText(store, "CatCoat", "orange-tabby");
    s.dogBreedID = savedText(store, "DogBreed", "golden-retriever");
    s.dogCoatID = savedText(store, "DogCoat", "golden");
    s.baby.skin = savedText(store, "BabySkinTone", "peach");
    s.baby.eye = savedText(store, "BabyEyeColor", "brown");
    s.baby.hair = savedText(store, "BabyHairColor", "brown");
    s.baby.hairStyle = BabyProfile::HairStyle::sweptTuft;
    if (auto style = store.object("BabyHairStyle"); style && style->isText())
        s.baby.hairStyle =
            BabyProfile::hairStyleFromRawValue(style->asText()).value_or(BabyProfile::HairStyle::sweptTuft);
    s.baby.outfit = savedText(store, "BabyOutfit", "blue-stars");
    s.size = store.savedNumber("CatSize", 1);
    s.energy = store.savedNumber("CatEnergy", 0.55);
    s.audioEnabled = store.savedBool("CatAudio", true);
    s.volume = store.savedNumber("CatVolume", 0.3);
    s.activityRestSeconds = store.savedNumber("PetActivityRestSeconds", 15);
    // Either key hides the pet. `save` resets "CatPaused" whenever the hidden state changes, so
    // that an old true value cannot hide it again.
    s.hidden = store.savedBool("CatHidden", false) || store.savedBool("CatPaused", false);
    s.displayID = savedText(store, "CatDisplay", "primary");
    s.windowLevel = savedText(store, "CatWindowLevel", "above-icons");
    s.seasonalTheme = savedText(store, "SeasonalTheme", "off");
    s.iconCuriosity = store.savedBool("CatIconCuriosity", false);
    s.notificationsEnabled = store.savedBool("CatNotifications", false);

    std::optional<PetInteractionMode> mode;
    if (auto stored = store.object("PetInteractionMode"); stored && stored->isText())
        mode = petInteractionModeFromRawValue(stored->asText());
    // Without a recognised mode, two separate flags decide, and "CursorPlay" wins over
    // "CatAutoPlay". `presentationValues` writes neither flag, only the mode derived from them,
    // which takes precedence on the next load.
    if (!mode) {
        if (store.savedBool("CursorPlay", false))
            mode = PetInteractionMode::cursor;
        else if (!store.savedBool("CatAutoPlay", true))
            mode = PetInteractionMode::stay;
        else
            mode = PetInteractionMode::automatic;
    }
    s.interactionMode = *mode;
    s.disabledActivities = savedActivityLists(store);
    s.normalize();
    return s;
}

// Coat and breed identifiers, the mode and the activity lists pass through unchanged; the other
// text and number fields are brought to a permitted or uniform form.
void CompanionSettings::normalize() {
    // Trimming precedes the cut so that leading spaces do not use up the 40 characters. A name
    // left empty, including one of spaces only, becomes the default below.
    if (!isCutName(name)) name = TextCut::prefixGraphemes(trimmed(name), 40);
    if (name.empty()) name = "Mochi";
    if (std::find(CompanionCatalog::speciesIDs.begin(), CompanionCatalog::speciesIDs.end(), speciesID) ==
        CompanionCatalog::speciesIDs.end())
        speciesID = "cat";
    baby.normalize();
    size = clampedOr(size, 0.6, 1.8, 1.0);
    energy = clampedOr(energy, 0, 1, 0.55);
    // Whole seconds with no upper bound: 14.6 becomes 15 and -3 becomes 0.
    if (std::isfinite(activityRestSeconds))
        activityRestSeconds = std::max(std::round(activityRestSeconds), 0.0);
    else
        activityRestSeconds = 15;
    volume = clampedOr(volume, 0, 1, 0.3);
    // Rewrites a UUID in one uniform spelling so that equal displays compare as equal text;
    // anything that does not parse, such as "primary", stays as it is.
    if (const auto uuid = platform::Uuid::parse(displayID)) displayID = uuid->text();
    if (windowLevel != "desktop" && windowLevel != "above-icons" && windowLevel != "above-windows")
        windowLevel = "above-icons";
    // Trimmed and lower-cased before the lookup, so " Halloween " is accepted as "halloween".
    seasonalTheme = lowercased(trimmed(seasonalTheme));
    if (std::find(seasonalThemeIDs.begin(), seasonalThemeIDs.end(), seasonalTheme) == seasonalThemeIDs.end())
        seasonalTheme = "off";
}

PropertyListDictionary CompanionSettings::presentationValues() const {
    // Normalising a copy keeps this method const and leaves the caller's record as it was.
    CompanionSettings s = *this;
    s.normalize();
    PropertyListDictionary lists;
    for (const auto& [species, identifiers] : s.disabledActivities) {
        PropertyListArray array;
        for (const auto& identifier : identifiers) array.emplace_back(identifier);
        lists.emplace(species, std::move(array));
    }
    return {
        {"StartOnLogin", s.startOnLogin},
        {"CatName", s.name},
        {"PetSpecies", s.speciesID},
        {"CatCoat", s.catCoatID},
        {"DogBreed", s.dogBreedID},
        {"DogCoat", s.dogCoatID},
        {"BabySkinTone", s.baby.skin},
        {"BabyEyeColor", s.baby.eye},
        {"BabyHairColor", s.baby.hair},
        {"BabyHairStyle", BabyProfile::rawValue(s.baby.hairStyle)},
        {"BabyOutfit", s.baby.outfit},
        {"CatSize", s.size},
        {"CatEnergy", s.energy},
        {"CatAudio", s.audioEnabled},
        {"CatVolume", s.volume},
        {"PetInteractionMode", rawValue(s.interactionMode)},
        {"CatPaused", false},
        {"CatHidden", s.hidden},
        {"CatDisplay", s.displayID},
        {"CatWindowLevel", s.windowLevel},
        {"SeasonalTheme", s.seasonalTheme},
        {"CatIconCuriosity", s.iconCuriosity},
        {"CatNotifications", s.notificationsEnabled},
        {"PetDisabledAutomaticActivities", std::move(lists)},
        {"PetActivityRestSeconds", s.activityRestSeconds},
    };
}

bool CompanionSettings::save(CompanionPreferenceStore& store,
                             const std::optional<CompanionSettings>& changesFrom) const {
    // Both sides are compared in normalised form, so an edit that normalisation undoes writes
    // nothing: sizes 1.8 and 5 both count as 1.8.
    PropertyListDictionary values = presentationValues();
    if (changesFrom) {
        const PropertyListDictionary previous = changesFrom->presentationValues();
        for (auto it = values.begin(); it != values.end();) {
            auto old = previous.find(it->first);
            // `erase` returns the next position; advancing an erased iterator would be invalid.
            if (old != previous.end() && old->second == it->second)
                it = values.erase(it);
            else
                ++it;
        }
        // "CatPaused" is false in both dictionaries, so the comparison above has always dropped
        // it. It is put back when visibility changes, because `load` would otherwise combine a
        // stored true with the new "CatHidden" value.
        if (hidden != changesFrom->hidden) values.insert_or_assign("CatPaused", PropertyListValue(false));
    }
    if (values.empty()) return true;
    return store.setValues(values);
}

namespace {

// A stored list replaces the defaults entirely; the two are never merged. A species text other
// than "human" without a list gets the defaults shared by cat and dog.
std::set<std::string> disabledSet(const CompanionSettings& s, std::string_view species) {
    if (auto found = s.disabledActivities.find(std::string(species)); found != s.disabledActivities.end())
        return asSet(found->second);
    if (companionSpecies(species) == CompanionSpecies::human) return asSet(BabyProfile::automaticDefaultsOff);
    return asSet(CompanionCatalog::defaultDisabledActivities);
}

} // namespace

std::vector<std::string> CompanionSettings::automaticActivities(std::string_view species) const {
    const auto disabled = disabledSet(*this, species);
    std::vector<std::string> result;
    // Walking the catalogue rather than the set gives catalogue order, and disabled identifiers
    // unknown to the catalogue have no effect.
    for (const auto& action : CompanionCatalog::manualActions(species))
        if (!disabled.contains(std::string(action.identifier))) result.emplace_back(action.identifier);
    return result;
}

void CompanionSettings::setAutomaticActivity(std::string_view identifier, std::string_view species, bool enabled) {
    if (!CompanionCatalog::action(species, identifier, false)) return;
    // Starts from the effective set, so the first change also stores the remaining defaults.
    // Enabling "treat" for a dog without a list stores "belly", "cursor" and "paw", in the set's
    // sorted order.
    auto disabled = disabledSet(*this, species);
    if (enabled)
        disabled.erase(std::string(identifier));
    else
        disabled.emplace(identifier);
    disabledActivities[std::string(species)] = std::vector<std::string>(disabled.begin(), disabled.end());
}

} // namespace tumbletoe
