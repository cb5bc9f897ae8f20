#pragma once

#include "app/core/CompanionPreferenceStore.h"

class VantryPreferences;

namespace tumbletoe {

// The program's preference store as the companion sees it. Holds the store by reference; the
// store must outlive it.
class VantryCompanionPreferences final : public CompanionPreferenceStore {
public:
    explicit VantryCompanionPreferences(VantryPreferences& preferences) : preferences_(preferences) {}

    std::optional<platform::PropertyListValue> object(std::string_view key) const override;
    bool setValues(const platform::PropertyListDictionary& values) override;
    bool synchronize() override;

    VantryPreferences& preferences() const { return preferences_; }

private:
    VantryPreferences& preferences_;
};

} // namespace tumbletoe
