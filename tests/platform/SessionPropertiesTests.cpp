// What the session back end takes from logind's session properties: only a D-Bus Boolean is an
// answer (a number or a text would otherwise read as true or false).
#include "platform/session/SessionProperties.h"

#include <QDBusVariant>

#include <gtest/gtest.h>

namespace platform {
namespace {

// The type held by the QVariant decides, not whether it could be converted: 1 and "true" both
// convert to true, yet give no answer. A value still wrapped in a QDBusVariant gives none either,
// so it must be unwrapped first.
TEST(SessionProperties, OnlyABooleanIsABoolean) {
    const struct {
        const char* what;
        QVariant value;
        std::optional<bool> expected;
    } cases[] = {
        {"true", QVariant(true), true},
        {"false", QVariant(false), false},
        {"an integer", QVariant(1), std::nullopt},
        {"an unsigned zero", QVariant(0u), std::nullopt},
        {"a text", QVariant(QStringLiteral("true")), std::nullopt},
        {"a Boolean inside another variant", QVariant::fromValue(QDBusVariant(true)), std::nullopt},
        {"nothing", QVariant(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sessionBoolean(c.value), c.expected) << c.what;
}

TEST(SessionProperties, AChangeGivesItsBooleansAndNamesWhatIsToBeReadAgainOrIgnored) {
    const struct {
        const char* what;
        QVariantMap changed;
        QStringList invalidated;
        // Empty when the change gives no value for the property or gives one that is not a
        // Boolean.
        std::optional<bool> active, locked;
        // True only for a property named as invalidated without a value in the same change, which
        // is then to be read again.
        bool readActive, readLocked;
        // The names of the two known properties that came with a value of another type. Vectors
        // are compared in order, so the order of the names counts too.
        std::vector<std::string> notBooleans;
    } cases[] = {
        {"both", {{"Active", false}, {"LockedHint", true}}, {}, false, true, false, false, {}},
        {"invalidated", {}, {"Active", "LockedHint"}, std::nullopt, std::nullopt, true, true, {}},
        // A value given wins over its name among the invalidated ones.
        {"given and invalidated", {{"Active", true}}, {"Active"}, true, std::nullopt, false, false, {}},
        {"numbers and texts are ignored",
         {{"Active", 0}, {"LockedHint", QStringLiteral("yes")}},
         {},
         std::nullopt,
         std::nullopt,
         false,
         false,
         {"Active", "LockedHint"}},
        {"other properties",
         {{"IdleHint", true}, {"State", QStringLiteral("online")}},
         {"Name"},
         std::nullopt,
         std::nullopt,
         false,
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With Active given as 0, active stays empty, readActive stays false and "Active" lands in
        // notBooleans: a wrong type is reported, not read again. IdleHint leaves no trace although
        // its value is a Boolean, since only Active and LockedHint are looked at.
        const SessionPropertyChange change = sessionPropertyChange(c.changed, c.invalidated);
        EXPECT_EQ(change.active, c.active);
        EXPECT_EQ(change.locked, c.locked);
        EXPECT_EQ(change.readActive, c.readActive);
        EXPECT_EQ(change.readLocked, c.readLocked);
        EXPECT_EQ(change.notBooleans, c.notBooleans);
    }
}

} // namespace
} // namespace platform
