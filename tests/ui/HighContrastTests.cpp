// The high-contrast preference against a settings portal of the test's own on a private session
// bus: no portal, the appearance key, the older desktop key, the change signal, and a portal slow
// to answer, which holds up nobody; and the preference reaching the tray menu's care meters.
#include "platform/qt/QtHighContrast.h"

#include "app/ui/CareMeterRows.h"
#include "app/ui/StatusMenuController.h"
#include "framework/online/VantryMenuActions.h"
#include "platform/qt/QtStatusTray.h"
#include "tests/core/controller/ControllerTesting.h"

#include "tests/support/PrivateBus.h"
#include "tests/support/QtWaiting.h"
#include "tests/ui/MenuHubTesting.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThread>
#include <QWaitCondition>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// org.freedesktop.portal.Settings over a table of values, answering on a thread of its own; while
// held, its answers wait until it is let go (or for a good while, so a broken test still ends).
class FakePortal final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Values are stored under "group/key". The lock is needed because the test writes from its own
    // thread while ReadOne() looks values up on the portal's.
    void set(const QString& group, const QString& key, const QVariant& value) {
        QMutexLocker lock(&mutex_);
        values_[group + '/' + key] = value;
    }
    void clear() {
        QMutexLocker lock(&mutex_);
        values_.clear();
    }
    // The flag changes under the lock and the waiters are woken afterwards; each then looks at the
    // flag again, so waking them while still held does no harm.
    void hold(bool held) {
        QMutexLocker lock(&mutex_);
        held_ = held;
        released_.wakeAll();
    }

public slots:
    // Called over the bus, on the thread the portal lives in. Waiting gives up the mutex, which
    // lets the test call set() or hold() meanwhile. The deadline is made once, outside the loop,
    // so repeated wake-ups share the same 30 seconds, and when it passes wait() returns false and
    // the answer goes out.
    QDBusVariant ReadOne(const QString& group, const QString& key) {
        QMutexLocker lock(&mutex_);
        const QDeadlineTimer deadline(30000);
        while (held_ && released_.wait(&mutex_, deadline)) {}
        const auto found = values_.constFind(group + '/' + key);
        if (found == values_.constEnd()) {
            // The error goes out as the reply here, and Qt then does not send the empty value
            // returned below.
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key"));
            return {};
        }
        return QDBusVariant(*found);
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    // Guards held_ and values_, which both threads use.
    QMutex mutex_;
    QWaitCondition released_;
    bool held_ = false;
    QMap<QString, QVariant> values_;
};

// Points at the bus owned by main(), set before the tests run and valid until they have finished.
test_support::PrivateBus* bus = nullptr;

} // namespace

TEST(HighContrast, FromThePortalAndItsChanges) {
    ASSERT_TRUE(bus && bus->ok());
    {
        // Nobody owns the portal's name yet. The reader must still finish its reading, and end up
        // off.
        platform::QtHighContrast noPortal;
        EXPECT_TRUE(test_support::waitFor([&] { return noPortal.isRead(); }));
        EXPECT_FALSE(noPortal.isOn());
    }

    QThread thread;
    thread.start();
    FakePortal portal;
    // A named connection of its own makes the portal a separate client on the bus, as a real one
    // would be. The object is registered before the service name, so whoever sees the name also
    // finds the object.
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "portal");
    ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    // Registered here, then answering on its own thread.
    portal.moveToThread(&thread);

    // An empty optional means that the portal does not have the key and answers with an error,
    // which is different from a key set to 0 or false.
    struct Case {
        const char* name;
        std::optional<unsigned> contrast;
        std::optional<bool> gnome;
        bool on;
    };
    const Case cases[] = {
        {"no keys", std::nullopt, std::nullopt, false},
        {"contrast 1", 1u, false, true},
        {"contrast 0 wins over the desktop key", 0u, true, false},
        {"only the desktop key", std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        portal.clear();
        if (c.contrast) portal.set("org.freedesktop.appearance", "contrast", QVariant::fromValue(*c.contrast));
        if (c.gnome) portal.set("org.gnome.desktop.a11y.interface", "high-contrast", *c.gnome);
        // A new reader for each case, since what is tested is its first reading. The callback is
        // set after construction and still hears the result, because the answer arrives later
        // through the event loop. Starting off and staying off is no change, so the callback runs
        // only in the cases that end on.
        platform::QtHighContrast reader;
        std::vector<bool> changes;
        reader.onChange = [&](bool on) { changes.push_back(on); };
        EXPECT_TRUE(test_support::waitFor([&] { return reader.isRead(); })) << c.name;
        EXPECT_EQ(reader.isOn(), c.on) << c.name;
        EXPECT_EQ(changes, c.on ? std::vector<bool>{true} : std::vector<bool>{}) << c.name;
    }

    // The portal holds its answer: the reader is made at once, off, and turns on when it comes.
    portal.set("org.freedesktop.appearance", "contrast", QVariant::fromValue(1u));
    portal.hold(true);
    {
        platform::QtHighContrast slow;
        EXPECT_FALSE(slow.isRead());
        EXPECT_FALSE(slow.isOn());
        // Letting go wakes ReadOne(), whose answer then reaches the reader while waitFor() handles
        // events.
        portal.hold(false);
        EXPECT_TRUE(test_support::waitFor([&] { return slow.isOn(); }));
        EXPECT_TRUE(slow.isRead());
    }

    portal.clear();
    platform::QtHighContrast reader;
    ASSERT_TRUE(test_support::waitFor([&] { return reader.isRead(); }));
    std::vector<bool> changes;
    reader.onChange = [&](bool on) { changes.push_back(on); };
    // The portal lives on another thread, so the call is queued and the signals are emitted there.
    // One of them is about another key of the same group.
    QMetaObject::invokeMethod(&portal, [&] {
        emit portal.SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(1u));
        emit portal.SettingChanged("org.freedesktop.appearance", "contrast", QDBusVariant(1u));
    });
    EXPECT_TRUE(test_support::waitFor([&] { return reader.isOn(); }));
    QMetaObject::invokeMethod(
        &portal, [&] { emit portal.SettingChanged("org.freedesktop.appearance", "contrast", QDBusVariant(0u)); });
    EXPECT_TRUE(test_support::waitFor([&] { return !reader.isOn(); }));
    // Three signals lead to two reported changes, on and then off.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    connection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    connection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus("portal");
    // An object can only be moved away from the thread it lives in, so the move back has to run
    // there. Blocking until it is done lets the thread be stopped next, and the portal is then
    // destroyed on the thread that owns it.
    QMetaObject::invokeMethod(
        &portal, [&] { portal.moveToThread(QCoreApplication::instance()->thread()); }, Qt::BlockingQueuedConnection);
    thread.quit();
    // A QThread must not be destroyed while still running, so the end of its loop is awaited.
    thread.wait();
}

namespace {} // namespace

// The tray menu's meters are outlined while the desktop asks for high contrast.
TEST(HighContrast, ReachesTheTrayMenusMeters) {
    using namespace tumbletoe;
    ASSERT_TRUE(bus && bus->ok());
    QThread thread;
    thread.start();
    FakePortal portal;
    // Set before the service name is taken, so the menu's first reading can already find high
    // contrast on.
    portal.set("org.freedesktop.appearance", "contrast", QVariant::fromValue(1u));
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), "portal");
    ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    portal.moveToThread(&thread);

    controller_testing::ControllerHarness harness;
    harness.withCare();
    harness.start();
    const auto hub = uitesting::makeMenuHub(harness, uitesting::menuProduct("retail", false));
    {
        StatusMenuController menu(*harness, harness->care(), harness->editor(), *hub);
        // Has to be in place before start(), so that the menu uses the fake tray and needs no real
        // one.
        menu.makeTray = [] { return std::make_unique<platform::FakeStatusTray>(); };
        menu.start();
        // Builds the menu afresh on each try and looks for the meters row. If there is none, it
        // records a failure and returns true, which ends the wait at once instead of running into
        // the time limit.
        const auto metersOutlined = [&] {
            for (const MenuItem& item : menu.buildMenu().items)
                if (auto meters = std::dynamic_pointer_cast<const CareMetersMenuRow>(item.custom))
                    return meters->highContrast;
            ADD_FAILURE() << "no meters row";
            return true;
        };
        EXPECT_TRUE(test_support::waitFor(metersOutlined));
        menu.stop();
    }

    connection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    connection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus("portal");
    QMetaObject::invokeMethod(
        &portal, [&] { portal.moveToThread(QCoreApplication::instance()->thread()); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
}

int main(int argc, char** argv) {
    test_support::PrivateBus privateBus;
    if (!privateBus.ok()) {
        std::fprintf(stderr, "no private bus: %s\n", privateBus.error().c_str());
        return 1;
    }
    bus = &privateBus;
    // Both variables are set before the application exists: Qt picks its platform plugin while
    // QApplication is constructed, and the session bus address has to be the private one by the
    // time Qt first connects.
    setenv("DBUS_SESSION_BUS_ADDRESS", privateBus.address().c_str(), 1);
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "HighContrastTests.moc"
