#pragma once

#include "tests/support/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>

#include <string>

namespace test_support {

// A bus daemon of the test's own, configured as a system bus that lets everyone own and call
// everything. Set DBUS_SYSTEM_BUS_ADDRESS to address() before the process first asks for the
// system bus.
class PrivateSystemBus : public PrivateBus {
public:
    PrivateSystemBus() : PrivateBus(BusType::system) {}
};

// The part of logind a desktop program watches, on its own connection to a bus: the manager
// (GetSession, GetSessionByPID, PrepareForSleep) and one session with its Active property and its
// Lock and Unlock signals. It answers from the main loop, so whoever calls it must not block.
class LogindFake final : public QDBusVirtualObject {
public:
    // Connects to the bus at `address` and takes logind's name there; ok() says whether it did.
    LogindFake(const std::string& address, QString sessionID = QStringLiteral("7"), bool active = true);
    ~LogindFake() override;

    bool ok() const { return ok_; }
    QString sessionPath() const;

    // PrepareForSleep(true) before sleeping, PrepareForSleep(false) after waking.
    void prepareForSleep(bool start);
    // Changes Active and says so with PropertiesChanged: with the new value, or (invalidateOnly)
    // naming it as invalidated, so the watcher must read it again.
    void setActive(bool active, bool invalidateOnly = false);
    void lock();
    void unlock();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void sendSignal(const QString& path, const QString& interface, const QString& name, const QVariantList& arguments);

    QString connectionName_;
    QDBusConnection bus_;
    QString sessionID_;
    bool active_;
    bool ok_ = false;
};

} // namespace test_support
