/*
 * Reads the login session's two watched properties from a PropertiesChanged signal, sorting each
 * into a usable value, a value of the wrong type, or a request to read it again.
 */
#include "platform/session/SessionProperties.h"

#include <QMetaType>
#include <QString>

namespace platform {

std::optional<bool> sessionBoolean(const QVariant& value) {
    if (value.metaType().id() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

SessionPropertyChange sessionPropertyChange(const QVariantMap& changed, const QStringList& invalidated) {
    SessionPropertyChange change;
    const auto take = [&](const QString& name, std::optional<bool>& value, bool& readAgain) {
        // A value that was given wins over the invalidated list. A property in neither leaves its
        // fields untouched, which means no change.
        const auto found = changed.constFind(name);
        if (found != changed.constEnd()) {
            value = sessionBoolean(*found);
            if (!value) change.notBooleans.push_back(name.toStdString());
        } else if (invalidated.contains(name)) {
            readAgain = true;
        }
    };
    take(QStringLiteral("Active"), change.active, change.readActive);
    take(QStringLiteral("LockedHint"), change.locked, change.readLocked);
    return change;
}

} // namespace platform
