/*
 * Follows the desktop's high contrast setting through the settings portal on the D-Bus session
 * bus. The constructor subscribes to changes and asks for the current value without waiting;
 * answers and change signals store what they carry and then call update(), which works out a
 * single on or off state and reports it only when it differs. Two keys are used: the general
 * contrast key decides whenever its value is known, and the GNOME key stands in when it is not.
 */
#include "platform/qt/QtHighContrast.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

namespace platform {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.a11y.interface");

// A variant as the portal sends it: possibly wrapped once more in a variant.
QVariant unwrap(QVariant value) {
    // Stops after three layers; whatever is left then is returned as it is.
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            // A QDBusArgument is a value not yet unpacked. Only one that holds a variant is opened
            // here; structures and arrays are left alone.
            const QDBusArgument argument = value.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType) break;
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

} // namespace

// The QObject that the string-based D-Bus connection needs for its slot. It is also the parent of
// the pending calls and the context of their handlers, so their use of the owner ends with it.
class QtHighContrast::Receiver final : public QObject {
    Q_OBJECT
public:
    explicit Receiver(QtHighContrast& owner) : owner_(owner) {}

public slots:
    // Gets the changes of all settings groups and passes over those that are not one of the two
    // keys. The parameter types must agree with the SLOT text used to connect and disconnect.
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
        const QVariant inner = unwrap(value.variant());
        if (group == appearance && key == QStringLiteral("contrast")) {
            // Marks the value as newer than an answer still on its way, which answered() then
            // ignores.
            owner_.contrastSignalled_ = true;
            owner_.contrastKnown_ = true;
            // A value that is not a number reads as 0, which update() takes as off.
            owner_.contrast_ = int(inner.toUInt());
        } else if (group == gnomeInterface && key == QStringLiteral("high-contrast")) {
            owner_.gnomeSignalled_ = true;
            owner_.gnomeHighContrast_ = inner.toBool();
        } else {
            return;
        }
        owner_.update();
    }

private:
    QtHighContrast& owner_;
};

QtHighContrast::QtHighContrast() : receiver_(new Receiver(*this)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // No answer will come without a bus, so the reading counts as done at once.
        read_ = true;
        return;
    }
    // Subscribed before asking, so that a change made between the two is not missed.
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), receiver_.get(),
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    // The GNOME key is asked for only if this one turns out to be missing.
    ask(Key::contrast, false);
}

QtHighContrast::~QtHighContrast() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Must name the same service, path, interface, signal and slot as the connection made in the
    // constructor.
    if (bus.isConnected())
        bus.disconnect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), receiver_.get(),
                       SLOT(settingChanged(QString, QString, QDBusVariant)));
}

// Asks for one key; the answer arrives on a later turn of the main loop. The watcher is the
// receiver's child, so a reader destroyed before the answer hears nothing of it.
void QtHighContrast::ask(Key key, bool olderMethod) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        portalService, portalPath, settingsInterface, olderMethod ? QStringLiteral("Read") : QStringLiteral("ReadOne"));
    if (key == Key::contrast)
        call << appearance << QStringLiteral("contrast");
    else
        call << gnomeInterface << QStringLiteral("high-contrast");
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), receiver_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver_.get(),
                     [this, key, olderMethod](QDBusPendingCallWatcher* finished) {
                         // The watcher is still sending its signal, so it can only be deleted
                         // later.
                         finished->deleteLater();
                         const QDBusMessage reply = finished->reply();
                         // A reply without arguments counts as not found, which also keeps first()
                         // from being called on an empty list.
                         const bool found = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
                         answered(key, olderMethod, found,
                                  reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                  found ? unwrap(reply.arguments().first()) : QVariant());
                     });
}

// Takes one answer and either asks again or finishes. At the longest the order is ReadOne and Read
// for the contrast key, then ReadOne and Read for the GNOME key; read_ becomes true only after the
// last answer.
void QtHighContrast::answered(Key key, bool olderMethod, bool found, bool unknownMethod, const QVariant& value) {
    // An older portal has only Read; any other error means the key is not there.
    if (!found && unknownMethod && !olderMethod) {
        ask(key, true);
        return;
    }
    // A change signalled while the question was out is newer than its answer.
    if (key == Key::contrast) {
        if (found && !contrastSignalled_) {
            contrastKnown_ = true;
            contrast_ = int(value.toUInt());
        }
        // The missing key leads to the GNOME one even if a contrast change was signalled
        // meanwhile; update() still prefers the signalled value.
        if (!found) {
            ask(Key::gnomeHighContrast, false);
            return;
        }
    } else if (found && !gnomeSignalled_) {
        gnomeHighContrast_ = value.toBool();
    }
    // Set before update(), so that onChange already finds the reading done.
    read_ = true;
    update();
}

void QtHighContrast::update() {
    // Only a contrast of 1 means on. A known contrast of 0 gives off even when the GNOME key says
    // true.
    const bool on = contrastKnown_ ? contrast_ == 1 : gnomeHighContrast_;
    if (on == on_) return;
    // Stored before the callback runs, so that code called from it sees the new state and a nested
    // update() does not report it twice.
    on_ = on;
    if (onChange) onChange(on);
}

} // namespace platform

#include "QtHighContrast.moc"
