#pragma once

#include "platform/core/PreferenceDomain.h"
#include "platform/core/PropertyList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The program's one preference store. Typed reads fall back to registered defaults; every write
// goes through one verified batch: it lands completely and reads back equal, or the previous
// values of the keys it touched are put back and the caller is told it failed.
//
// Any thread may call it; every operation holds the store's recursive lock for its whole length.
// Errors are VantryError; a settings file that is not a property list throws
// platform::PropertyListError as the codec reports it.
class VantryPreferences {
public:
    using Value = platform::PropertyListValue;
    using Dictionary = platform::PropertyListDictionary;

    // Backed by the preference file of the domain bundleIdentifier.
    explicit VantryPreferences(std::string bundleIdentifier);
    // The whole content is the given dictionary; nothing is ever stored anywhere.
    VantryPreferences(std::string bundleIdentifier, Dictionary inMemory);
    // Backed by the given domain (a fake, in tests).
    VantryPreferences(std::string bundleIdentifier, std::unique_ptr<platform::PreferenceDomain> domain);

    VantryPreferences(const VantryPreferences&) = delete;
    VantryPreferences& operator=(const VantryPreferences&) = delete;

    const std::string& bundleIdentifier() const { return bundleIdentifier_; }
    // Backed by a preference domain rather than in-memory content.
    bool isPlatformBacked() const;

    // Merges defaults into the registered defaults; a key registered again takes the newer value.
    void registerDefaults(const Dictionary& defaults);

    // The stored value only (registered defaults are not consulted).
    std::optional<Value> object(const std::string& key) const;

    bool boolValue(const std::string& key, bool defaultValue) const;
    double doubleValue(const std::string& key, double defaultValue) const;
    std::int64_t integer(const std::string& key, std::int64_t defaultValue) const;
    std::string string(const std::string& key, const std::string& defaultValue) const;
    std::optional<Dictionary> dictionary(const std::string& key) const;
    std::optional<platform::PropertyListData> data(const std::string& key) const;

    // The stored values of those keys that have one. Throws VantryError (storage) when the
    // stored preferences cannot be read.
    Dictionary storedValues(const std::vector<std::string>& keys) const;

    // One-entry batch; no value removes the key. Returns whether the batch succeeded.
    bool set(const std::optional<Value>& value, const std::string& key);
    // Every entry as one batch. Returns whether it succeeded.
    bool setValues(const Dictionary& values);
    bool synchronize();

    // An XML property list of the listed keys that have stored values.
    std::string exportSettings(const std::set<std::string>& keys) const;
    // Checks a settings file and writes it as one batch.
    void importSettings(std::string_view data, const std::set<std::string>& allowedKeys);
    // Removes the keys in one batch.
    void resetSettings(const std::set<std::string>& keys);

    static constexpr std::size_t maximumKeyBytes = 1'024;
    static constexpr std::size_t maximumImportBytes = 2'000'000;

private:
    using Batch = std::map<std::string, std::optional<Value>>;

    std::optional<Value> value(const std::string& key) const;
    std::optional<Value> storedValue(const std::string& key) const;
    void write(const std::string& key, const std::optional<Value>& value);
    bool applyValues(const Batch& batch);
    static bool allowsSettingsTransfer(const std::set<std::string>& keys);
    static bool equal(const std::optional<Value>& a, const std::optional<Value>& b);

    const std::string bundleIdentifier_;
    Dictionary defaults_;
    std::optional<Dictionary> memory_;
    std::unique_ptr<platform::PreferenceDomain> domain_;
    mutable std::recursive_mutex lock_;
};
