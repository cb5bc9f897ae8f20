#pragma once

#include <optional>
#include <string_view>

#include "platform/core/PropertyList.h"

namespace tumbletoe {

// The companion's view of the preference store.
class CompanionPreferenceStore {
public:
    virtual ~CompanionPreferenceStore() = default;

    // The stored value of a key, or none.
    virtual std::optional<platform::PropertyListValue> object(std::string_view key) const = 0;
    // One verified batch write; true when every value was written and verified.
    virtual bool setValues(const platform::PropertyListDictionary& values) = 0;
    // Makes pending writes durable and picks up what another process stored meanwhile; false when
    // that failed. A store with nothing outside itself has nothing to do.
    virtual bool synchronize() { return true; }

    // The stored value when it is a Boolean (a stored 0 or 1 is not), else `defaultValue`.
    bool savedBool(std::string_view key, bool defaultValue) const;
    // The stored value when it is a finite number that is not a Boolean, else `defaultValue`.
    double savedNumber(std::string_view key, double defaultValue) const;
};

} // namespace tumbletoe
