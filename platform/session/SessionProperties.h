#pragma once

#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// A login session property's value as a Boolean: only a D-Bus Boolean counts; a number, a text or
// anything else is none (logind sends Booleans, and a value that is not one is no answer).
std::optional<bool> sessionBoolean(const QVariant& value);

// What a login session's PropertiesChanged signal says of its Active and LockedHint properties.
struct SessionPropertyChange {
    std::optional<bool> active;
    std::optional<bool> locked;
    // Named as invalidated (and not given): to be read again.
    bool readActive = false;
    bool readLocked = false;
    // The properties among these two whose new value was not a Boolean, and so was ignored.
    std::vector<std::string> notBooleans;
};

SessionPropertyChange sessionPropertyChange(const QVariantMap& changed, const QStringList& invalidated);

} // namespace platform
