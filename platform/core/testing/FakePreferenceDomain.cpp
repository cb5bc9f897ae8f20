/*
 * Keeps written values in a map but can answer reads differently: an override moves from
 * readBackOverrides to armed_ when its key is written, and hides the stored value until the next
 * write.
 */
#include "platform/core/testing/FakePreferenceDomain.h"

namespace platform {

std::optional<PropertyListValue> FakePreferenceDomain::copyValue(const std::string& key) {
    const auto armed = armed_.find(key);
    // An armed entry may hold nothing, which makes a stored key read as absent.
    if (armed != armed_.end()) return armed->second;
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

std::optional<PropertyListDictionary> FakePreferenceDomain::copyMultiple(const std::vector<std::string>& keys) {
    if (failCopyMultiple) return std::nullopt;
    PropertyListDictionary result;
    for (const auto& key : keys) {
        if (auto value = copyValue(key)) result.insert_or_assign(key, std::move(*value));
    }
    return result;
}

void FakePreferenceDomain::setValue(const std::string& key, std::optional<PropertyListValue> value) {
    ++setCount;
    if (value) {
        values.insert_or_assign(key, std::move(*value));
    } else {
        values.erase(key);
    }
    // Clearing comes before arming: with an override of 7, writing 5 reads back 7, and then
    // writing 6 reads back 6.
    armed_.erase(key);
    const auto override = readBackOverrides.find(key);
    if (override != readBackOverrides.end()) {
        armed_.insert_or_assign(key, override->second);
        readBackOverrides.erase(override);
    }
}

bool FakePreferenceDomain::synchronize() {
    ++synchronizeCount;
    if (failingSynchronizations > 0) {
        --failingSynchronizations;
        return false;
    }
    return true;
}

} // namespace platform
