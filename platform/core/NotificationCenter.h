#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The desktop's notification service, as the program's one client of it sees it. Requests carry an
// identifier of the program's choosing; the client maps it to the server's own notification
// number, so that a request can be withdrawn while it is still on its way (pending) and after it
// is on screen (delivered).
//
// Main thread only. Every answer and every callback runs on the main loop, never inside the call
// that asked for it. The client must outlive everything that talks to it; an answer whose asker is
// gone is the asker's to ignore (capture a weak reference or a generation).
namespace platform {

// Why the service could not do what was asked. `domain` names the kind (a D-Bus error name),
// `code` its number within that kind, `description` says it for people.
struct NotificationError {
    std::string domain;
    long long code = 0;
    std::string description;
    bool operator==(const NotificationError&) const = default;
};

// Whether the program may post, as the service reports it.
enum class NotificationAuthorization { notDetermined, denied, authorized, provisional, unavailable };

struct NotificationSettings {
    NotificationAuthorization authorization = NotificationAuthorization::notDetermined;
    bool alertsEnabled = false;      // notifications pop up
    bool notificationCenter = false; // notifications are kept in the service's history
    bool operator==(const NotificationSettings&) const = default;
};

// One notification: plain text only (the client escapes whatever a server would read as markup).
struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
    // Groups notifications that belong together (the desktop's category or stack, where it has one).
    std::string threadIdentifier;
    bool operator==(const NotificationRequest&) const = default;
};

// What the user did with a notification. The action of a plain click on it is `defaultAction`.
struct NotificationResponse {
    static constexpr const char* defaultAction = "default";
    std::string actionIdentifier;
    std::string requestIdentifier;
};

class NotificationCenterDelegate {
public:
    virtual ~NotificationCenterDelegate() = default;
    // The user acted on one of the program's notifications; `completion` must be called once.
    virtual void didReceive(const NotificationResponse& response, std::function<void()> completion) = 0;
};

class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;

    // The delegate hears of clicks; none by default. The centre does not own it.
    virtual void setDelegate(NotificationCenterDelegate* delegate) = 0;
    virtual NotificationCenterDelegate* delegate() const = 0;

    // Reads what the service allows now.
    virtual void getSettings(std::function<void(const NotificationSettings&)> answer) = 0;
    // Asks the user's leave to show alerts: whether it was granted, and what went wrong.
    virtual void
    requestAuthorization(std::function<void(bool granted, const std::optional<NotificationError>& error)> answer) = 0;
    // Shows a notification, replacing the one with the same identifier. `completion` tells whether
    // the service took it (no error) or why not; a service that never answers never completes.
    virtual void add(const NotificationRequest& request,
                     std::function<void(const std::optional<NotificationError>& error)> completion) = 0;
    // Withdraws requests still on their way: they are taken off the screen as soon as they arrive.
    virtual void removePendingNotificationRequests(const std::vector<std::string>& identifiers) = 0;
    // Takes notifications that are on screen (or in the service's history) away.
    virtual void removeDeliveredNotifications(const std::vector<std::string>& identifiers) = 0;
};

} // namespace platform
