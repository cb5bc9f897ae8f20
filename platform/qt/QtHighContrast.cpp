#include "platform/qt/QtHighContrast.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterface = QStringLiteral("org.gnome.desktop.a11y.interface");

// A variant as the portal sends it: possibly wrapped once more in a variant.
QVariant unwrap(QVariant value) {
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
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

// The setting, or none when the portal is missing or has no such key.
std::optional<QVariant> readSetting(const QString& group, const QString& key) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QString::fromLatin1(method));
        call << group << key;
        const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            return unwrap(reply.arguments().first());
        // An older portal has only Read; any other error means the key is not there.
        if (reply.errorName() != QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

class QtHighContrast::Receiver final : public QObject {
    Q_OBJECT
public:
    explicit Receiver(QtHighContrast& owner) : owner_(owner) {}

public slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
        const QVariant inner = unwrap(value.variant());
        if (group == appearance && key == QStringLiteral("contrast")) {
            owner_.contrastKnown_ = true;
            owner_.contrast_ = int(inner.toUInt());
        } else if (group == gnomeInterface && key == QStringLiteral("high-contrast")) {
            owner_.gnomeHighContrast_ = inner.toBool();
        } else {
            return;
        }
        owner_.set(owner_.contrastKnown_ ? owner_.contrast_ == 1 : owner_.gnomeHighContrast_);
    }

private:
    QtHighContrast& owner_;
};

QtHighContrast::QtHighContrast() : receiver_(new Receiver(*this)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), receiver_.get(),
                    SLOT(settingChanged(QString, QString, QDBusVariant)));
    reread();
}

QtHighContrast::~QtHighContrast() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.disconnect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), receiver_.get(),
                       SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void QtHighContrast::reread() {
    if (auto contrast = readSetting(appearance, QStringLiteral("contrast"))) {
        contrastKnown_ = true;
        contrast_ = int(contrast->toUInt());
    } else if (auto gnome = readSetting(gnomeInterface, QStringLiteral("high-contrast"))) {
        gnomeHighContrast_ = gnome->toBool();
    }
    on_ = contrastKnown_ ? contrast_ == 1 : gnomeHighContrast_;
}

void QtHighContrast::set(bool on) {
    if (on == on_) return;
    on_ = on;
    if (onChange) onChange(on);
}

} // namespace platform

#include "QtHighContrast.moc"
