#pragma once

#include "platform/core/NotificationCenter.h"

#include <QDBusConnection>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The desktop's notification server on Linux: org.freedesktop.Notifications on a D-Bus connection
// (the session bus unless another is given). A server that answers counts as authorised with alerts
// on; none (or no bus) as unavailable. Every call to the server is asynchronous, and every answer
// comes on the Qt main loop, never inside the call that asked; answers still owed when the centre
// goes away are dropped.
//
// Notifications carry the program's display name, one "default" action (a click on them), and the
// body escaped when the server reads markup in it (the summary is plain text by the protocol). A
// request identifier maps to the server's notification number from its Notify answer until the
// server says the notification closed, the program removes it, or another server takes over the
// name (the old numbers mean nothing to the new one). Clicks count only when they come from the
// server that owns the name, for notifications of this program.
class DBusNotificationCenter final : public NotificationCenter {
public:
    explicit DBusNotificationCenter(QDBusConnection bus = QDBusConnection::sessionBus());
    ~DBusNotificationCenter() override;
    DBusNotificationCenter(const DBusNotificationCenter&) = delete;
    DBusNotificationCenter& operator=(const DBusNotificationCenter&) = delete;

    void setDelegate(NotificationCenterDelegate* delegate) override;
    NotificationCenterDelegate* delegate() const override;

    void getSettings(std::function<void(const NotificationSettings&)> answer) override;
    void requestAuthorization(
        std::function<void(bool granted, const std::optional<NotificationError>& error)> answer) override;
    void add(const NotificationRequest& request,
             std::function<void(const std::optional<NotificationError>& error)> completion) override;
    void removePendingNotificationRequests(const std::vector<std::string>& identifiers) override;
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers) override;

private:
    class Client;
    std::unique_ptr<Client> client_;
};

} // namespace platform
