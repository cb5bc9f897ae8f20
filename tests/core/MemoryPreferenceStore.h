#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/CompanionPreferenceStore.h"

namespace tumbletoe {

// An in-memory preference store that records every batch it is given. Writes fail while
// `failWrites` is set, or when the batch holds one of `failingKeys`; synchronize() brings in
// `outsideEdit`, as if another process had written it meanwhile.
class MemoryPreferenceStore : public CompanionPreferenceStore {
public:
    platform::PropertyListDictionary values;
    std::vector<platform::PropertyListDictionary> batches;
    bool failWrites = false;
    std::set<std::string> failingKeys;
    std::optional<platform::PropertyListDictionary> outsideEdit;

    std::optional<platform::PropertyListValue> object(std::string_view key) const override {
        auto found = values.find(std::string(key));
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    bool setValues(const platform::PropertyListDictionary& batch) override {
        batches.push_back(batch);
        if (failWrites) return false;
        for (const auto& entry : batch)
            if (failingKeys.contains(entry.first)) return false;
        for (const auto& [key, value] : batch) values.insert_or_assign(key, value);
        return true;
    }
    bool synchronize() override {
        if (outsideEdit) {
            for (const auto& [key, value] : *outsideEdit) values.insert_or_assign(key, value);
            outsideEdit.reset();
        }
        return true;
    }
};

} // namespace tumbletoe
