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

    std::optional<platform::PropertyListValue> object(std::string_view key) const override;
    bool setValues(const platform::PropertyListDictionary& batch) override;
    bool synchronize() override;
};

} // namespace tumbletoe
