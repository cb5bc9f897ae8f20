/*
 * Passes the companion's store calls straight to the program's preferences, keeping no copies, so
 * every read reflects what that store returns at the time.
 */
#include "app/core/VantryCompanionPreferences.h"

#include "framework/foundation/VantryPreferences.h"

#include <string>

namespace tumbletoe {

std::optional<platform::PropertyListValue> VantryCompanionPreferences::object(std::string_view key) const {
    return preferences_.object(std::string(key));
}

bool VantryCompanionPreferences::setValues(const platform::PropertyListDictionary& values) {
    return preferences_.setValues(values);
}

bool VantryCompanionPreferences::synchronize() { return preferences_.synchronize(); }

} // namespace tumbletoe
