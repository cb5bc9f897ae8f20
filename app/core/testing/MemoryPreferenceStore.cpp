/*
 * Keeps preferences in a map; a batch is stored whole or not at all, and an outside edit stays
 * hidden from reads until synchronize().
 */
#include "app/core/testing/MemoryPreferenceStore.h"

namespace tumbletoe {

std::optional<platform::PropertyListValue> MemoryPreferenceStore::object(std::string_view key) const {
    auto found = values.find(std::string(key));
    if (found == values.end()) return std::nullopt;
    return found->second;
}

bool MemoryPreferenceStore::setValues(const platform::PropertyListDictionary& batch) {
    // Recorded before the failure checks, so refused batches are listed too.
    batches.push_back(batch);
    if (failWrites) return false;
    // Checked before anything is stored: one failing key among two leaves both unchanged.
    for (const auto& entry : batch)
        if (failingKeys.contains(entry.first)) return false;
    for (const auto& [key, value] : batch) values.insert_or_assign(key, value);
    return true;
}

bool MemoryPreferenceStore::synchronize() {
    if (outsideEdit) {
        for (const auto& [key, value] : *outsideEdit) values.insert_or_assign(key, value);
        outsideEdit.reset();
    }
    return true;
}

} // namespace tumbletoe
