#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/PreferenceDomain.h"

namespace platform {

// An in-memory domain for tests, that can be told to fail.
class FakePreferenceDomain final : public PreferenceDomain {
public:
    std::optional<PropertyListValue> copyValue(const std::string& key) override;
    std::optional<PropertyListDictionary> copyMultiple(const std::vector<std::string>& keys) override;
    void setValue(const std::string& key, std::optional<PropertyListValue> value) override;
    bool synchronize() override;

    // What the domain holds, read-backs and failures aside.
    PropertyListDictionary values;
    // synchronize() returns false this many more times.
    int failingSynchronizations = 0;
    // The next write of one of these keys reads back as this value (nothing: absent) instead of
    // what was written, until the key is written again.
    std::map<std::string, std::optional<PropertyListValue>> readBackOverrides;
    // copyMultiple() fails (the preferences cannot be read).
    bool failCopyMultiple = false;

    int setCount = 0;
    int synchronizeCount = 0;

private:
    std::map<std::string, std::optional<PropertyListValue>> armed_;
};

} // namespace platform
