/*
 * Backs the typed preference getters and the batched, verified writes over one of two stores: a
 * dictionary in memory when memory_ holds one, otherwise a preference domain. Typed getters go
 * through value(), which looks in the store first and then in the registered defaults, and convert
 * what they find. Single sets, bulk sets, imports and resets all become a Batch for applyValues(),
 * which checks it, writes the differences, reads them back and restores the old values on failure.
 * The private helpers storedValue() and write() choose the store and take no lock, so their
 * callers must already hold it.
 */
#include "framework/foundation/VantryPreferences.h"

#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryError.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

using platform::PropertyListValue;

namespace {

// Keys beginning with this text cannot be exported, imported or reset; a single one makes
// allowsSettingsTransfer() refuse the whole set. Plain reads and writes are not restricted.
constexpr std::string_view kProtectedPrefix = "Vantry.Activity.";

// A stored number as the platform's number objects see it: Booleans count as 1 and 0.
std::optional<double> numberOf(const PropertyListValue& value) {
    if (value.isBool()) return value.asBool() ? 1.0 : 0.0;
    if (value.isNumber()) return value.asDouble();
    return std::nullopt;
}

// A whole text read as a C-locale floating-point literal (decimal or hexadecimal); nothing for
// an empty text, leading white space or a NUL, trailing characters and non-finite results.
std::optional<double> parseDouble(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const auto first = static_cast<unsigned char>(text.front());
    // strtod_l would skip leading white space by itself, so it has to be refused beforehand. The
    // range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
    if (first == 0 || first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    // Created once and kept for the life of the process. With the process locale, a decimal comma
    // setting would make "1.5" stop at the point and be refused.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double result = strtod_l(text.c_str(), &end, cLocale);
    if (end != text.c_str() + text.size()) return std::nullopt; // also stops at an inner NUL
    // A literal that is too large, such as "1e999", is consumed completely but gives infinity, so
    // the end check alone would accept it.
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

std::string lowercasedAscii(std::string text) {
    for (auto& character : text) {
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    }
    return text;
}

// The decimal text of a stored number: integers in full, reals in their shortest exact form.
std::string numberText(const PropertyListValue& value) {
    if (value.isBool()) return value.asBool() ? "1" : "0";
    if (value.isInteger()) return std::to_string(value.asInteger());
    const double number = value.asDouble();
    if (std::isnan(number)) return "nan";
    if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
    char buffer[64];
    // The shortest form that reads back to the same double: 0.1 gives "0.1". It never needs more
    // than a few dozen characters, so the buffer cannot overflow and the error code is not looked
    // at.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
}

// Decides in applyValues() both whether a value needs writing and whether it arrived, so it must
// tolerate changes a store makes to the representation, such as a real coming back as an integer.
bool deepEqual(const PropertyListValue& a, const PropertyListValue& b) {
    using Kind = PropertyListValue::Kind;
    // An integer and a real of the same value are the same number.
    if (a.isNumber() && b.isNumber()) {
        // Integers are compared as integers because above 2 to the 53rd power neighbours can share
        // one double: 9007199254740993 and 9007199254740992 would otherwise look equal and the
        // change would be skipped.
        if (a.isInteger() && b.isInteger()) return a.asInteger() == b.asInteger();
        // A stored NaN reads back as NaN: the same number, or it could never be verified.
        if (std::isnan(a.asDouble()) && std::isnan(b.asDouble())) return true;
        return a.asDouble() == b.asDouble();
    }
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    // Both sides are rounded to microseconds first: 1.0000004 and 1.0 both become 1000000 and
    // count as equal, so the lost fraction does not fail verification.
    case Kind::date:
        // Stored dates keep whole microseconds.
        return std::llround(a.asDate().secondsSince1970 * 1e6) == std::llround(b.asDate().secondsSince1970 * 1e6);
    case Kind::array: {
        const auto& left = a.asArray();
        const auto& right = b.asArray();
        if (left.size() != right.size()) return false;
        for (std::size_t index = 0; index < left.size(); ++index) {
            if (!deepEqual(left[index], right[index])) return false;
        }
        return true;
    }
    case Kind::dictionary: {
        const auto& left = a.asDictionary();
        const auto& right = b.asDictionary();
        if (left.size() != right.size()) return false;
        // Entries are paired by position, which relies on both dictionaries iterating in the same
        // key order. The equal sizes checked above keep r from running past its end.
        for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
            if (l->first != r->first || !deepEqual(l->second, r->second)) return false;
        }
        return true;
    }
    default: return a == b;
    }
}

} // namespace

// domain_ is built from the member, since the parameter has already been moved from. This depends
// on bundleIdentifier_ being declared before domain_.
VantryPreferences::VantryPreferences(std::string bundleIdentifier)
    : bundleIdentifier_(std::move(bundleIdentifier)),
      domain_(std::make_unique<platform::FilePreferenceDomain>(bundleIdentifier_)) {}

VantryPreferences::VantryPreferences(std::string bundleIdentifier, Dictionary inMemory)
    : bundleIdentifier_(std::move(bundleIdentifier)), memory_(std::move(inMemory)) {}

// The domain must not be null: with memory_ empty, every read and write dereferences it.
VantryPreferences::VantryPreferences(std::string bundleIdentifier, std::unique_ptr<platform::PreferenceDomain> domain)
    : bundleIdentifier_(std::move(bundleIdentifier)), domain_(std::move(domain)) {}

bool VantryPreferences::isPlatformBacked() const {
    std::lock_guard guard(lock_);
    return !memory_;
}

void VantryPreferences::registerDefaults(const Dictionary& defaults) {
    std::lock_guard guard(lock_);
    for (const auto& [key, value] : defaults) defaults_.insert_or_assign(key, value);
}

// The caller must hold lock_. No value means the key is absent from the store, whatever the
// registered defaults say; applyValues() needs exactly that distinction.
std::optional<PropertyListValue> VantryPreferences::storedValue(const std::string& key) const {
    if (memory_) {
        const auto found = memory_->find(key);
        if (found == memory_->end()) return std::nullopt;
        return found->second;
    }
    return domain_->copyValue(key);
}

std::optional<PropertyListValue> VantryPreferences::object(const std::string& key) const {
    std::lock_guard guard(lock_);
    return storedValue(key);
}

// A registered default is used only when nothing is stored. A stored value of an unusable type
// still wins here, so the typed getter then returns its caller's default and not the registered
// one.
std::optional<PropertyListValue> VantryPreferences::value(const std::string& key) const {
    std::lock_guard guard(lock_);
    if (auto stored = storedValue(key)) return stored;
    const auto found = defaults_.find(key);
    if (found == defaults_.end()) return std::nullopt;
    return found->second;
}

bool VantryPreferences::boolValue(const std::string& key, bool defaultValue) const {
    const auto found = value(key);
    if (!found) return defaultValue;
    if (const auto number = numberOf(*found)) return *number != 0;
    if (found->isText()) {
        const auto text = lowercasedAscii(found->asText());
        if (text == "true" || text == "yes" || text == "1") return true;
        if (text == "false" || text == "no" || text == "0") return false;
    }
    return defaultValue;
}

double VantryPreferences::doubleValue(const std::string& key, double defaultValue) const {
    const auto found = value(key);
    if (!found) return defaultValue;
    if (const auto number = numberOf(*found)) return std::isfinite(*number) ? *number : defaultValue;
    if (found->isText()) return parseDouble(found->asText()).value_or(defaultValue);
    return defaultValue;
}

std::int64_t VantryPreferences::integer(const std::string& key, std::int64_t defaultValue) const {
    const double number = doubleValue(key, static_cast<double>(defaultValue));
    constexpr double limit = 9'223'372'036'854'775'808.0; // 2 to the 63rd power
    // The upper bound is exclusive because 2 to the 63rd power does not fit the type, while its
    // negative does; casting a number outside the range is undefined. Fractions are cut toward
    // zero, so 3.9 gives 3 and -3.9 gives -3. A default of the largest integer rounds up to the
    // limit as a double, fails this test and is returned exactly by the last line.
    if (number >= -limit && number < limit) return static_cast<std::int64_t>(number);
    return defaultValue;
}

std::string VantryPreferences::string(const std::string& key, const std::string& defaultValue) const {
    const auto found = value(key);
    if (!found) return defaultValue;
    if (found->isText()) return found->asText();
    if (found->isNumber() || found->isBool()) return numberText(*found);
    return defaultValue;
}

std::optional<VantryPreferences::Dictionary> VantryPreferences::dictionary(const std::string& key) const {
    const auto found = value(key);
    if (!found || !found->isDictionary()) return std::nullopt;
    return found->asDictionary();
}

std::optional<platform::PropertyListData> VantryPreferences::data(const std::string& key) const {
    const auto found = value(key);
    if (!found || !found->isData()) return std::nullopt;
    return found->asData();
}

VantryPreferences::Dictionary VantryPreferences::storedValues(const std::vector<std::string>& keys) const {
    std::lock_guard guard(lock_);
    if (memory_) {
        Dictionary result;
        for (const auto& key : keys) {
            const auto found = memory_->find(key);
            if (found != memory_->end()) result.insert_or_assign(key, found->second);
        }
        return result;
    }
    auto values = domain_->copyMultiple(keys);
    if (!values) throw VantryError::storage("The saved privacy settings could not be read.");
    return std::move(*values);
}

bool VantryPreferences::set(const std::optional<Value>& value, const std::string& key) {
    return applyValues(Batch{{key, value}});
}

bool VantryPreferences::setValues(const Dictionary& values) {
    Batch batch;
    for (const auto& [key, value] : values) batch.emplace(key, value);
    return applyValues(batch);
}

bool VantryPreferences::synchronize() {
    std::lock_guard guard(lock_);
    if (memory_) return true;
    return domain_->synchronize();
}

void VantryPreferences::write(const std::string& key, const std::optional<Value>& value) {
    if (memory_) {
        if (value) {
            memory_->insert_or_assign(key, *value);
        } else {
            memory_->erase(key);
        }
    } else {
        domain_->setValue(key, value);
    }
}

bool VantryPreferences::equal(const std::optional<Value>& a, const std::optional<Value>& b) {
    // Two absent values are equal, so removing a key that is not stored counts as no change.
    if (!a || !b) return !a && !b;
    return deepEqual(*a, *b);
}

// Runs in a fixed order under one lock: normalise, validate, find the changes, take a snapshot,
// write, verify, and roll back if needed. Returns true without touching the store when nothing
// differs.
bool VantryPreferences::applyValues(const Batch& batch) {
    std::lock_guard guard(lock_);

    // An empty text is a removal.
    Batch normalised = batch;
    for (auto& [key, value] : normalised) {
        if (value && value->isText() && value->asText().empty()) value.reset();
    }

    // Refuse the whole batch before anything is written.
    for (const auto& [key, value] : normalised) {
        if (key.empty() || key.size() > maximumKeyBytes) return false;
        if (value) {
            try {
                // The encoded bytes are discarded; the call serves only to learn whether the key
                // and value can be encoded. A failure here refuses the batch while the store is
                // still untouched.
                platform::encodePropertyList(Dictionary{{key, *value}}, platform::PropertyListFormat::binary);
            } catch (const platform::PropertyListError&) {
                return false;
            }
        }
    }

    Batch changes;
    for (const auto& [key, value] : normalised) {
        // Compared with the stored value, not the registered default, so setting a key to the same
        // value as its default still stores it.
        if (!equal(value, storedValue(key))) changes.emplace(key, value);
    }
    if (changes.empty()) return true;

    // Must be taken before the first write. A key that was absent is recorded with no value, so
    // rolling back removes it again.
    Batch snapshot;
    for (const auto& [key, value] : changes) snapshot.emplace(key, storedValue(key));

    for (const auto& [key, value] : changes) write(key, value);

    // The domain is synchronized before the values are read back. If that fails, the comparison is
    // skipped and the rollback follows.
    bool landed = memory_ || domain_->synchronize();
    if (landed) {
        for (const auto& [key, value] : changes) {
            if (!equal(storedValue(key), value)) {
                landed = false;
                break;
            }
        }
    }
    if (landed) return true;

    // Only keys that were about to change are put back. This attempt is not verified, which is why
    // the message says "where possible"; the caller gets false either way.
    for (const auto& [key, value] : snapshot) write(key, value);
    if (!memory_) domain_->synchronize();
    VantryDiagnostics::shared().record(
        "A preference change could not be verified; its previous values were restored where possible.");
    return false;
}

bool VantryPreferences::allowsSettingsTransfer(const std::set<std::string>& keys) {
    for (const auto& key : keys) {
        if (key.rfind(kProtectedPrefix, 0) == 0) return false;
    }
    return true;
}

std::string VantryPreferences::exportSettings(const std::set<std::string>& keys) const {
    if (!allowsSettingsTransfer(keys)) throw VantryError::invalid("This selection contains protected settings.");
    Dictionary exported;
    {
        // The lock covers just the reads; encoding works on the copies. Keys that have only a
        // registered default are left out of the file.
        std::lock_guard guard(lock_);
        for (const auto& key : keys) {
            if (auto stored = storedValue(key)) exported.insert_or_assign(key, std::move(*stored));
        }
    }
    return platform::encodePropertyList(exported, platform::PropertyListFormat::xml);
}

void VantryPreferences::importSettings(std::string_view data, const std::set<std::string>& allowedKeys) {
    const VantryError unsupported = VantryError::invalid("This settings file contains unsupported keys.");
    // The size is checked before decoding, so an oversized file is never parsed. Nothing is
    // written until every key has passed both the allowed list and the protected prefix, so one
    // unsupported key refuses the whole file. Allowed keys missing from the file keep their
    // values.
    if (data.size() > maximumImportBytes) throw unsupported;
    const auto parsed = platform::decodePropertyList(data);
    if (!parsed.isDictionary()) throw unsupported;
    std::set<std::string> keys;
    for (const auto& [key, value] : parsed.asDictionary()) {
        if (!allowedKeys.count(key)) throw unsupported;
        keys.insert(key);
    }
    if (!allowsSettingsTransfer(keys)) throw unsupported;
    if (!setValues(parsed.asDictionary())) {
        throw VantryError::storage(
            "The settings could not be saved. Their previous values were restored where possible.");
    }
}

void VantryPreferences::resetSettings(const std::set<std::string>& keys) {
    if (!allowsSettingsTransfer(keys)) throw VantryError::invalid("This selection contains protected settings.");
    Batch batch;
    // No value means removal, after which reads fall back to the registered defaults. Keys that
    // are already absent cost no write.
    for (const auto& key : keys) batch.emplace(key, std::nullopt);
    if (!applyValues(batch)) {
        throw VantryError::storage(
            "The settings could not be reset. Their previous values were restored where possible.");
    }
}
