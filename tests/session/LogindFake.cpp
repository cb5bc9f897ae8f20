/*
 * Plays the small part of logind that a session watcher talks to, on a bus connection of its own.
 * One virtual object covers the manager's path and everything below it, so calls to the manager
 * and to the session all arrive in handleMessage, which sorts them by path, interface and member.
 * Signals go out the other way, through sendSignal. Active is the one state that is remembered;
 * sleep and lock are only announced.
 */
#include "tests/session/LogindFake.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

#include <utility>

namespace test_support {
namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Qt hands back the existing connection when a name is used again, so each fake takes the next
// number: logind-fake-1, then logind-fake-2.
int fakeSerial = 0;

} // namespace

LogindFake::LogindFake(const std::string& address, QString sessionID, bool active)
    : connectionName_(QStringLiteral("logind-fake-%1").arg(++fakeSerial)),
      bus_(QDBusConnection::connectToBus(QString::fromStdString(address), connectionName_)),
      sessionID_(std::move(sessionID)), active_(active) {
    if (!bus_.isConnected()) return;
    // The object comes before the service name, so a client that sees the name appear finds
    // something that answers. ok_ stays false if either step fails.
    ok_ = bus_.registerVirtualObject(managerPath, this, QDBusConnection::SubPath) && bus_.registerService(service);
}

LogindFake::~LogindFake() {
    if (bus_.isConnected()) {
        bus_.unregisterService(service);
        bus_.unregisterObject(managerPath, QDBusConnection::UnregisterTree);
    }
    // Drops Qt's named reference; the connection itself closes when bus_, the copy held here, goes
    // too.
    QDBusConnection::disconnectFromBus(connectionName_);
}

// A D-Bus path label escapes a leading digit as its hexadecimal code, so "7" (0x37) becomes "_37"
// and "12" becomes "_312". This holds for IDs that begin with a digit.
QString LogindFake::sessionPath() const { return managerPath + QStringLiteral("/session/_3") + sessionID_; }

QString LogindFake::introspect(const QString&) const { return {}; }

// Every branch sends a reply and returns true, so a caller gets an error at once for what the fake
// does not know and never waits for a timeout.
bool LogindFake::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    if (message.path() == managerPath && message.interface() == managerInterface) {
        if (member == QStringLiteral("GetSession")) {
            if (arguments.value(0).toString() != sessionID_) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                                                         QStringLiteral("No session by that ID")));
            } else {
                connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath()))));
            }
            return true;
        }
        // The process ID is not looked at: whoever asks belongs to the one session.
        if (member == QStringLiteral("GetSessionByPID")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath()))));
            return true;
        }
    }
    if (message.path() == sessionPath() && message.interface() == propertiesInterface &&
        member == QStringLiteral("Get")) {
        if (arguments.value(0).toString() == sessionInterface && arguments.value(1).toString() == "Active") {
            // Properties.Get is declared to return a variant, so the bool is wrapped and not sent
            // bare.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(active_))));
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("No such property")));
        }
        return true;
    }
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("Not in the fake")));
    return true;
}

void LogindFake::sendSignal(const QString& path, const QString& interface, const QString& name,
                            const QVariantList& arguments) {
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    bus_.send(signal);
}

void LogindFake::prepareForSleep(bool start) {
    sendSignal(managerPath, managerInterface, QStringLiteral("PrepareForSleep"), {start});
}

void LogindFake::setActive(bool active, bool invalidateOnly) {
    // Stored before the signal goes out, so a watcher told only that Active is invalid reads the
    // new value with Get.
    active_ = active;
    QVariantMap changed;
    QStringList invalidated;
    if (invalidateOnly) {
        invalidated << QStringLiteral("Active");
    } else {
        changed.insert(QStringLiteral("Active"), active);
    }
    sendSignal(sessionPath(), propertiesInterface, QStringLiteral("PropertiesChanged"),
               {sessionInterface, changed, invalidated});
}

void LogindFake::lock() { sendSignal(sessionPath(), sessionInterface, QStringLiteral("Lock"), {}); }

void LogindFake::unlock() { sendSignal(sessionPath(), sessionInterface, QStringLiteral("Unlock"), {}); }

} // namespace test_support
