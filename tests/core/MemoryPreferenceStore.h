#pragma once

#include <vector>

#include "app/core/CompanionPreferenceStore.h"

namespace tumbletoe {

// An in-memory preference store that records every batch it is given.
class MemoryPreferenceStore : public CompanionPreferenceStore {
public:
    platform::PropertyListDictionary values;
    std::vector<platform::PropertyListDictionary> batches;
    bool failWrites = false;

    std::optional<platform::PropertyListValue> object(std::string_view key) const override {
        auto found = values.find(std::string(key));
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    bool setValues(const platform::PropertyListDictionary& batch) override {
        batches.push_back(batch);
        if (failWrites) return false;
        for (const auto& [key, value] : batch) values.insert_or_assign(key, value);
        return true;
    }
};

} // namespace tumbletoe
