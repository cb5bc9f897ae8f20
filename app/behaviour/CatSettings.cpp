#include "app/behaviour/CatSettings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/behaviour/PetCatalog.h"
#include "framework/foundation/TextCut.h"

namespace {

constexpr std::array<std::string_view, 6> qualityNames{"high", "balanced", "medium", "low", "efficient",
                                                       "economy"};
constexpr std::array<std::string_view, 6> moodNames{"happy", "content", "hungry", "lonely", "tired",
                                                    "unwell"};
constexpr std::size_t maximumIconTargets = 256;

template <std::size_t N> bool isOneOf(const std::array<std::string_view, N>& names, std::string_view value) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A finite number under `key`, else none.
std::optional<double> finiteNumber(const PetModelValues& values, const std::string& key) {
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
    const auto usable = [](double v) { return std::isfinite(v) && std::fabs(v) < 1'000'000; };
    if (!usable(*x) || !usable(*y)) return std::nullopt;
    return glm::dvec2(*x, *y);
}

} // namespace

void CatSettings::merge(const PetModelValues& values) {
    if (const auto* text = petModelValue<std::string>(values, "name")) name = TextCut::prefixGraphemes(*text, 64);
    if (const auto* text = petModelValue<std::string>(values, "species")) {
        if (*text == "cat" || *text == "dog" || *text == "human") species = *text;
    }
    if (const auto* text = petModelValue<std::string>(values, "breed")) {
        const auto& breeds = DogMorphology::all();
        if (std::any_of(breeds.begin(), breeds.end(), [&](const DogMorphology& row) { return row.id == *text; })) {
            breed = *text;
        }
    }
    {
        const auto& allowed = species == "dog" ? DogMorphology::find(breed).coats : PetCatalog::catCoats();
        const auto* text = petModelValue<std::string>(values, "coat");
        if (text != nullptr && contains(allowed, *text)) {
            coat = *text;
        } else {
            coat = PetCatalog::coat(coat, species, breed);
        }
    }
    if (const auto* text = petModelValue<std::string>(values, "quality")) {
        if (isOneOf(qualityNames, *text)) quality = *text;
    }
    if (const auto number = finiteNumber(values, "size")) size = std::clamp(*number, 0.6, 1.8);
    if (const auto number = finiteNumber(values, "energy")) energy = std::clamp(*number, 0.0, 1.0);
    if (const auto number = finiteNumber(values, "volume")) volume = std::clamp(*number, 0.0, 1.0);
    if (const auto number = finiteNumber(values, "activityRestSeconds")) activityRestSeconds = std::max(*number, 0.0);
    copyFlag(values, "autoPlay", autoPlay);
    if (const auto* list = petModelValue<PetModelValue::List>(values, "automaticActivities")) {
        automaticActivities = *list;
    }
    copyFlag(values, "cursorPlay", cursorPlay);
    copyFlag(values, "audio", audio);
    copyFlag(values, "careMode", careMode);
    if (const auto* text = petModelValue<std::string>(values, "careMood")) {
        if (isOneOf(moodNames, *text)) careMood = *text;
    }
    if (const auto* profile = petModelValue<BabyProfile>(values, "baby")) {
        baby = *profile;
        baby.normalize();
    }
    copyFlag(values, "babyMeltdown", babyMeltdown);
    copyFlag(values, "babyDiaperSoiled", babyDiaperSoiled);
    if (species != "human") babyMeltdown = false;
    if (const auto* entries = petModelValue<PetModelValue::DictionaryList>(values, "iconTargets")) {
        std::vector<glm::dvec2> points;
        const std::size_t count = std::min(entries->size(), maximumIconTargets);
        points.reserve(count);
        for (std::size_t index = 0; index < count; ++index) {
            if (const auto point = iconPoint((*entries)[index])) points.push_back(*point);
        }
        iconTargets = std::move(points);
    }
}

double CatRandom::next() {
    std::uint64_t x = state;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    state = x;
    return static_cast<double>((x * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53;
}

std::string_view rawValue(CatPhase phase) {
    switch (phase) {
    case CatPhase::enter: return "enter";
    case CatPhase::active: return "active";
    case CatPhase::approach: return "approach";
    case CatPhase::settle: return "settle";
    }
    return "enter";
}

std::optional<CatPhase> catPhaseFromRawValue(std::string_view rawValue) {
    if (rawValue == "enter") return CatPhase::enter;
    if (rawValue == "active") return CatPhase::active;
    if (rawValue == "approach") return CatPhase::approach;
    if (rawValue == "settle") return CatPhase::settle;
    return std::nullopt;
}
