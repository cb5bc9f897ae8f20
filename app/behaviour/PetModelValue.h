#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "app/core/CompanionSettings.h"

namespace tumbletoe {

struct PetModelValue;

// A loosely typed dictionary: the model values a renderer configuration hands to the behaviour,
// and the status the behaviour reports back.
using PetModelValues = std::map<std::string, PetModelValue>;

// One value of such a dictionary. Readers ask for the type they need and ignore the key when the
// value holds another type, so a wrong type never disturbs the rest.
struct PetModelValue {
    using List = std::vector<std::string>;
    using DictionaryList = std::vector<std::map<std::string, PetModelValue>>;
    using Storage =
        std::variant<std::monostate, bool, std::int64_t, double, std::string, List, BabyProfile, DictionaryList>;

    Storage storage;

    PetModelValue() = default;
    PetModelValue(bool value) : storage(value) {}
    PetModelValue(std::int64_t value) : storage(value) {}
    PetModelValue(int value) : storage(std::int64_t{value}) {}
    PetModelValue(double value) : storage(value) {}
    PetModelValue(std::string value) : storage(std::move(value)) {}
    PetModelValue(const char* value) : storage(std::string(value)) {}
    PetModelValue(List value) : storage(std::move(value)) {}
    PetModelValue(BabyProfile value) : storage(std::move(value)) {}
    PetModelValue(DictionaryList value) : storage(std::move(value)) {}

    // The value when it holds exactly this type, else nullptr.
    template <typename T> const T* as() const { return std::get_if<T>(&storage); }

    bool operator==(const PetModelValue&) const = default;
};

// The value under `key` when present and of type T, else nullptr.
template <typename T> const T* petModelValue(const PetModelValues& values, const std::string& key) {
    const auto found = values.find(key);
    return found == values.end() ? nullptr : found->second.as<T>();
}

} // namespace tumbletoe
