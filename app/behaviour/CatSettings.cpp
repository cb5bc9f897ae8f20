/*
 * Merges a loosely typed map of values into the settings, field by field, so a partial map changes
 * little more than what it names. Lookups that give null, unknown names and non-finite numbers
 * leave a field as it was, while finite numbers out of range are pulled to the nearest limit.
 * Species and breed are read first because the coat and the meltdown flag depend on them. The rest
 * answers which actions may start by themselves, steps the random generator and maps two enums to
 * and from their names.
 */
#include "app/behaviour/CatSettings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/core/RawValueTable.h"
#include "framework/foundation/TextCut.h"

namespace tumbletoe {

namespace {

constexpr RawValueTable<RenderQuality, 6> qualityNames{{{
    {RenderQuality::high, "high"},
    {RenderQuality::balanced, "balanced"},
    {RenderQuality::medium, "medium"},
    {RenderQuality::low, "low"},
    {RenderQuality::efficient, "efficient"},
    {RenderQuality::economy, "economy"},
}}};
static_assert(qualityNames.inCaseOrder());

constexpr RawValueTable<CatPhase, 4> phaseNames{{{
    {CatPhase::enter, "enter"},
    {CatPhase::active, "active"},
    {CatPhase::approach, "approach"},
    {CatPhase::settle, "settle"},
}}};
static_assert(phaseNames.inCaseOrder());

constexpr std::size_t maximumIconTargets = 256;

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A finite number under `key`, else none.
std::optional<double> finiteNumber(const PetModelValues& values, const std::string& key) {
    // The finite check comes before any clamping because std::clamp hands a NaN straight back, and
    // an infinity would turn into a limit instead of being ignored.
    const double* number = petModelValue<double>(values, key);
    if (number == nullptr || !std::isfinite(*number)) return std::nullopt;
    return *number;
}

void copyFlag(const PetModelValues& values, const std::string& key, bool& field) {
    if (const bool* flag = petModelValue<bool>(values, key)) field = *flag;
}

std::optional<glm::dvec2> iconPoint(const std::map<std::string, PetModelValue>& entry) {
    const double* x = petModelValue<double>(entry, "x");
    const double* y = petModelValue<double>(entry, "y");
    if (x == nullptr || y == nullptr) return std::nullopt;
    // The limit is exclusive and applies to both signs: -999999 passes, 1000000 does not.
    const auto usable = [](double v) { return std::isfinite(v) && std::fabs(v) < 1'000'000; };
    if (!usable(*x) || !usable(*y)) return std::nullopt;
    return glm::dvec2(*x, *y);
}

} // namespace

void CatSettings::merge(const PetModelValues& values) {
    if (const auto* text = petModelValue<std::string>(values, "name")) name = TextCut::prefixGraphemes(*text, 64);
    if (const auto* text = petModelValue<std::string>(values, "species")) {
        if (const auto known = companionSpeciesFromRawValue(*text)) species = *known;
    }
    if (const auto* text = petModelValue<std::string>(values, "breed")) {
        if (const auto known = dogBreedFromRawValue(*text)) breed = *known;
    }
    {
        // Uses the species and breed just merged. This block runs even when no coat is given,
        // since a new species or breed can rule out the present coat; the catalogue then picks
        // from the old one.
        const auto& allowed =
            species == CompanionSpecies::dog ? DogMorphology::find(breed).coats : PetCatalog::catCoats();
        const auto* text = petModelValue<std::string>(values, "coat");
        if (text != nullptr && contains(allowed, *text)) {
            coat = *text;
        } else {
            coat = PetCatalog::coat(coat, species, breed);
        }
    }
    if (const auto* text = petModelValue<std::string>(values, "quality")) {
        if (const auto known = renderQualityFromRawValue(*text)) quality = *known;
    }
    // A size of 2.5 becomes 1.8 and 0.1 becomes 0.6.
    if (const auto number = finiteNumber(values, "size")) size = std::clamp(*number, 0.6, 1.8);
    if (const auto number = finiteNumber(values, "energy")) energy = std::clamp(*number, 0.0, 1.0);
    if (const auto number = finiteNumber(values, "volume")) volume = std::clamp(*number, 0.0, 1.0);
    if (const auto number = finiteNumber(values, "activityRestSeconds")) activityRestSeconds = std::max(*number, 0.0);
    copyFlag(values, "autoPlay", autoPlay);
    if (const auto* list = petModelValue<PetModelValue::List>(values, "automaticActivities")) {
        // Names are stored unchecked; one that matches no action simply allows nothing.
        automaticActivities = *list;
    }
    copyFlag(values, "cursorPlay", cursorPlay);
    copyFlag(values, "audio", audio);
    copyFlag(values, "careMode", careMode);
    if (const auto* text = petModelValue<std::string>(values, "careMood")) {
        if (const auto known = careMoodFromRawValue(*text)) careMood = *known;
    }
    if (const auto* profile = petModelValue<BabyProfile>(values, "baby")) {
        baby = *profile;
        baby.normalize();
    }
    copyFlag(values, "babyMeltdown", babyMeltdown);
    copyFlag(values, "babyDiaperSoiled", babyDiaperSoiled);
    // Must follow both the species and the flag above, so that a map setting the flag for a cat or
    // dog still ends with it off.
    if (species != CompanionSpecies::human) babyMeltdown = false;
    if (const auto* entries = petModelValue<PetModelValue::DictionaryList>(values, "iconTargets")) {
        std::vector<glm::dvec2> points;
        // The cap counts entries, not usable points: of 300 entries with 6 bad ones among the
        // first 256, 250 points remain. An empty list clears the old targets.
        const std::size_t count = std::min(entries->size(), maximumIconTargets);
        points.reserve(count);
        for (std::size_t index = 0; index < count; ++index) {
            if (const auto point = iconPoint((*entries)[index])) points.push_back(*point);
        }
        iconTargets = std::move(points);
    }
}

bool CatSettings::allowsAutomatically(PetAction action) const {
    // No list allows every action, whereas an empty list allows none.
    return !automaticActivities || contains(*automaticActivities, rawValue(action));
}

// An xorshift64* step. The state must not be zero, because shifts and xors keep zero at zero and
// every draw would be 0. From state 1 the next state is 33554433.
double CatRandom::next() {
    std::uint64_t x = state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state = x;
    // The product is not stored back. Its top 53 bits fill a double exactly, so the result is at
    // least 0 and always below 1.
    return static_cast<double>((x * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
}

std::string_view rawValue(RenderQuality quality) { return qualityNames.rawValue(quality); }

std::optional<RenderQuality> renderQualityFromRawValue(std::string_view rawValue) {
    return qualityNames.fromRawValue(rawValue);
}

std::string_view rawValue(CatPhase phase) { return phaseNames.rawValue(phase); }

std::optional<CatPhase> catPhaseFromRawValue(std::string_view rawValue) { return phaseNames.fromRawValue(rawValue); }

} // namespace tumbletoe
