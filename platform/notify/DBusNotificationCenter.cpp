#include "platform/notify/DBusNotificationCenter.h"

#include "platform/core/BundleInformation.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <utility>

namespace platform {
namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

// Longer than any watchdog of the program's own: a Notify answered late still maps (or, withdrawn,
// closes) its notification, instead of leaving one on screen that nobody knows the number of.
constexpr int callTimeoutMs = 120000;

NotificationError notificationError(const QDBusError& error) {
    return {error.name().toStdString(), static_cast<long long>(error.type()), error.message().toStdString()};
}

QString textValue(std::string_view key) {
    const std::optional<PropertyListValue> value = BundleInformation::object(key);
    if (value && value->isText() && !value->asText().empty()) return QString::fromStdString(value->asText());
    return {};
}

QString applicationName() {
    QString name = textValue("CFBundleDisplayName");
    if (name.isEmpty()) name = textValue("CFBundleName");
    if (name.isEmpty()) name = QString::fromStdString(BundleInformation::bundleIdentifier());
    return name;
}

// Markup for a server that reads the body as markup: the typed text, shown as typed.
QString escapedMarkup(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default: escaped += c;
        }
    }
    return QString::fromStdString(escaped);
}

} // namespace

// The connection's side of the protocol; a QObject for the watchers and the server's signals.
class DBusNotificationCenter::Client final : public QObject {
    Q_OBJECT
public:
    explicit Client(QDBusConnection bus)
        : bus_(std::move(bus)), applicationName_(applicationName()),
          desktopEntry_(QString::fromStdString(BundleInformation::bundleIdentifier())) {
        if (!bus_.isConnected()) return;
        // With the service name QtDBus passes on only the signals of the name's current owner.
        bus_.connect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                     SLOT(notificationClosed(uint, uint)));
        bus_.connect(service, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                     SLOT(actionInvoked(uint, QString)));
        auto* watcher = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& owner) { serverChanged(owner); });
    }

    ~Client() override {
        if (!bus_.isConnected()) return;
        bus_.disconnect(service, objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                        SLOT(notificationClosed(uint, uint)));
        bus_.disconnect(service, objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                        SLOT(actionInvoked(uint, QString)));
    }

    NotificationCenterDelegate* delegate = nullptr;

    void getSettings(std::function<void(const NotificationSettings&)> answer) {
        call(QStringLiteral("GetServerInformation"), {}, [answer = std::move(answer)](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ReplyMessage) {
                answer({NotificationAuthorization::authorized, true, true});
            } else {
                answer({NotificationAuthorization::unavailable, false, false});
            }
        });
    }

    void requestAuthorization(std::function<void(bool, const std::optional<NotificationError>&)> answer) {
        call(QStringLiteral("GetServerInformation"), {}, [answer = std::move(answer)](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ReplyMessage) {
                answer(true, std::nullopt);
            } else {
                answer(false, notificationError(QDBusError(reply)));
            }
        });
    }

    void add(const NotificationRequest& request,
             std::function<void(const std::optional<NotificationError>&)> completion) {
        Shown& shown = shown_[request.identifier];
        const std::uint64_t generation = nextGeneration_++;
        shown.latestSent = generation;
        ++shown.inFlight;
        withCapabilities([this, request, generation, completion = std::move(completion)]() mutable {
            notify(request, generation, std::move(completion));
        });
    }

    void removePending(const std::vector<std::string>& identifiers) {
        for (const std::string& identifier : identifiers) {
            const auto found = shown_.find(identifier);
            if (found != shown_.end() && found->second.inFlight > 0)
                found->second.withdrawnThrough = found->second.latestSent;
        }
    }

    void removeDelivered(const std::vector<std::string>& identifiers) {
        for (const std::string& identifier : identifiers) {
            const auto found = shown_.find(identifier);
            if (found == shown_.end() || !found->second.serverId) continue;
            close(*found->second.serverId);
            forget(found);
        }
    }

private slots:
    void notificationClosed(uint id, uint) {
        for (auto it = shown_.begin(); it != shown_.end(); ++it) {
            if (it->second.serverId == id) {
                forget(it);
                return;
            }
        }
    }

    void actionInvoked(uint id, const QString& action) {
        for (const auto& [identifier, shown] : shown_) {
            if (shown.serverId != id) continue;
            // Nothing to finish on this desktop once the delegate is done.
            const NotificationResponse response{action.toStdString(), identifier};
            if (delegate) delegate->didReceive(response, [] {});
            return;
        }
    }

private:
    // What the program knows of one request identifier.
    struct Shown {
        std::optional<uint> serverId;       // the server's number for it, once a Notify answered
        std::uint64_t mappedGeneration = 0; // the add whose answer gave serverId
        std::uint64_t latestSent = 0;       // the newest add
        std::uint64_t withdrawnThrough = 0; // adds up to this one were withdrawn while on their way
        int inFlight = 0;                   // adds not answered yet
    };
    using ShownMap = std::map<std::string, Shown>;

    // Drops the server number of an entry, and the entry when no add of it is on its way.
    void forget(ShownMap::iterator it) {
        it->second.serverId.reset();
        if (it->second.inFlight == 0) shown_.erase(it);
    }

    // Another server (or none) owns the name now: the old one's numbers mean nothing to it, and
    // what it reads as markup is not known yet.
    void serverChanged(const QString& owner) {
        owner_ = owner;
        ownerKnown_ = true;
        if (capabilitiesFrom_ != owner) capabilities_.reset();
        for (auto it = shown_.begin(); it != shown_.end();) {
            auto next = std::next(it);
            forget(it);
            it = next;
        }
    }

    // Calls `method`; `then` gets the reply or the error, on the main loop in every case.
    void call(const QString& method, const QVariantList& arguments, std::function<void(const QDBusMessage&)> then) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, objectPath, interfaceName, method);
        message.setArguments(arguments);
        if (!bus_.isConnected()) {
            // A pending call of a connection that never was finishes at once and tells no watcher.
            const QDBusError reason = bus_.lastError().isValid() ? bus_.lastError()
                                                                 : QDBusError(QDBusError::Disconnected,
                                                                              QStringLiteral("Not connected to D-Bus"));
            QMetaObject::invokeMethod(
                this, [then = std::move(then), reason] { then(QDBusMessage::createError(reason)); },
                Qt::QueuedConnection);
            return;
        }
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, callTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                    finished->deleteLater();
                    then(finished->reply());
                });
    }

    void close(uint id) {
        if (!bus_.isConnected()) return;
        QDBusMessage message =
            QDBusMessage::createMethodCall(service, objectPath, interfaceName, QStringLiteral("CloseNotification"));
        message << id;
        // A server that has gone away is not started again only to close what it showed.
        message.setAutoStartService(false);
        bus_.send(message);
    }

    // Runs `then` once the server's capabilities are known, or could not be read (asked again next time).
    void withCapabilities(std::function<void()> then) {
        if (capabilities_) {
            then();
            return;
        }
        waitingForCapabilities_.push_back(std::move(then));
        if (askingCapabilities_) return;
        askingCapabilities_ = true;
        call(QStringLiteral("GetCapabilities"), {}, [this](const QDBusMessage& reply) {
            askingCapabilities_ = false;
            if (reply.type() == QDBusMessage::ReplyMessage && fromCurrentServer(reply)) {
                capabilities_ = reply.arguments().value(0).toStringList();
                capabilitiesFrom_ = reply.service();
            }
            std::vector<std::function<void()>> waiting = std::move(waitingForCapabilities_);
            waitingForCapabilities_.clear();
            for (auto& next : waiting) next();
        });
    }

    // False for an answer of a server that has given up the name since (a restart, say).
    bool fromCurrentServer(const QDBusMessage& reply) const { return !ownerKnown_ || reply.service() == owner_; }

    bool bodyMarkup() const { return capabilities_ && capabilities_->contains(QStringLiteral("body-markup")); }

    void notify(const NotificationRequest& request, std::uint64_t generation,
                std::function<void(const std::optional<NotificationError>&)> completion) {
        const auto found = shown_.find(request.identifier);
        const uint replaces = found != shown_.end() && found->second.serverId ? *found->second.serverId : 0;
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
        if (!request.threadIdentifier.empty())
            hints.insert(QStringLiteral("x-tumbletoe-thread"), QString::fromStdString(request.threadIdentifier));
        const QVariantList arguments{
            applicationName_,
            replaces,
            QString(),
            QString::fromStdString(request.title),
            bodyMarkup() ? escapedMarkup(request.body) : QString::fromStdString(request.body),
            QStringList{QStringLiteral("default"), QStringLiteral("Open")},
            hints,
            -1,
        };
        call(QStringLiteral("Notify"), arguments,
             [this, identifier = request.identifier, generation, completion = std::move(completion)](
                 const QDBusMessage& reply) { answered(identifier, generation, reply, completion); });
    }

    void answered(const std::string& identifier, std::uint64_t generation, const QDBusMessage& reply,
                  const std::function<void(const std::optional<NotificationError>&)>& completion) {
        const auto found = shown_.find(identifier);
        if (found == shown_.end()) return; // never: the entry stays while an add is on its way
        Shown& shown = found->second;
        --shown.inFlight;
        std::optional<NotificationError> error;
        if (reply.type() != QDBusMessage::ReplyMessage) {
            error = notificationError(QDBusError(reply));
        } else if (reply.arguments().size() != 1 ||
                   reply.arguments().front().metaType() != QMetaType::fromType<uint>()) {
            error = notificationError(
                QDBusError(QDBusError::InvalidSignature,
                           QStringLiteral("Notify answered with \"%1\", not a number").arg(reply.signature())));
        } else if (fromCurrentServer(reply)) {
            const uint id = reply.arguments().front().toUInt();
            if (generation <= shown.withdrawnThrough) {
                // Withdrawn on its way: off the screen at once (with what it replaced, if anything).
                close(id);
                if (shown.serverId == id) shown.serverId.reset();
            } else if (generation > shown.mappedGeneration) {
                // The newest answer: a notification the server did not replace is closed.
                if (shown.serverId && *shown.serverId != id) close(*shown.serverId);
                shown.serverId = id;
                shown.mappedGeneration = generation;
            } else if (shown.serverId != id) {
                // An older add answered after a newer one: the newer one stands.
                close(id);
            }
        }
        if (!shown.serverId && shown.inFlight == 0) shown_.erase(found);
        completion(error);
    }

    QDBusConnection bus_;
    const QString applicationName_;
    const QString desktopEntry_;
    ShownMap shown_;
    std::uint64_t nextGeneration_ = 1;
    QString owner_; // the name's owner, as a unique name, since the first change seen
    bool ownerKnown_ = false;
    std::optional<QStringList> capabilities_;
    QString capabilitiesFrom_;
    bool askingCapabilities_ = false;
    std::vector<std::function<void()>> waitingForCapabilities_;
};

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection bus)
    : client_(std::make_unique<Client>(std::move(bus))) {}

DBusNotificationCenter::~DBusNotificationCenter() = default;

void DBusNotificationCenter::setDelegate(NotificationCenterDelegate* delegate) { client_->delegate = delegate; }

NotificationCenterDelegate* DBusNotificationCenter::delegate() const { return client_->delegate; }

void DBusNotificationCenter::getSettings(std::function<void(const NotificationSettings&)> answer) {
    client_->getSettings(std::move(answer));
}

void DBusNotificationCenter::requestAuthorization(
    std::function<void(bool granted, const std::optional<NotificationError>& error)> answer) {
    client_->requestAuthorization(std::move(answer));
}

void DBusNotificationCenter::add(const NotificationRequest& request,
                                 std::function<void(const std::optional<NotificationError>& error)> completion) {
    client_->add(request, std::move(completion));
}

void DBusNotificationCenter::removePendingNotificationRequests(const std::vector<std::string>& identifiers) {
    client_->removePending(identifiers);
}

void DBusNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& identifiers) {
    client_->removeDelivered(identifiers);
}

} // namespace platform

#include "DBusNotificationCenter.moc"
