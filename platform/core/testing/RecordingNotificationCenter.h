#pragma once

#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A notification service that keeps every call for the test to read and answer. Settings and
// authorisation answers are posted to the loop at once (or held, when the test says so); adds wait
// until the test completes them. A request is on screen (`delivered`) from its successful completion
// until it is removed, unless it was withdrawn while it was on its way.
class RecordingNotificationCenter final : public NotificationCenter {
public:
    explicit RecordingNotificationCenter(MainLoop& loop) : loop_(loop) {}

    struct Add {
        NotificationRequest request;
        std::function<void(const std::optional<NotificationError>&)> completion;
        bool withdrawn = false;
        bool completed = false;
    };

    // What getSettings answers.
    NotificationSettings settings{NotificationAuthorization::authorized, true, true};
    // False: settings queries wait in `heldSettings` until answerHeldSettings().
    bool answerSettingsAtOnce = true;
    // What requestAuthorization answers.
    bool grantAuthorization = true;
    std::optional<NotificationError> authorizationError;

    int settingsQueries = 0;
    int authorizationRequests = 0;
    std::vector<Add> adds;
    std::vector<std::vector<std::string>> pendingRemovals;
    std::vector<std::vector<std::string>> deliveredRemovals;
    std::set<std::string> delivered;
    int clickCompletions = 0;

    void setDelegate(NotificationCenterDelegate* delegate) override { delegate_ = delegate; }
    NotificationCenterDelegate* delegate() const override { return delegate_; }

    void getSettings(std::function<void(const NotificationSettings&)> answer) override {
        ++settingsQueries;
        heldSettings_.push_back(std::move(answer));
        if (answerSettingsAtOnce) loop_.post([this] { answerHeldSettings(); });
    }
    // Answers every held settings query with the current `settings`.
    void answerHeldSettings() {
        auto answers = std::move(heldSettings_);
        heldSettings_.clear();
        for (auto& answer : answers) answer(settings);
    }
    std::size_t heldSettingsCount() const { return heldSettings_.size(); }

    void requestAuthorization(
        std::function<void(bool granted, const std::optional<NotificationError>& error)> answer) override {
        ++authorizationRequests;
        loop_.post([this, answer = std::move(answer)] { answer(grantAuthorization, authorizationError); });
    }

    void add(const NotificationRequest& request,
             std::function<void(const std::optional<NotificationError>&)> completion) override {
        adds.push_back(Add{request, std::move(completion)});
    }
    // Runs the completion of add number `index` (once); success puts it on screen unless withdrawn.
    void completeAdd(std::size_t index, const std::optional<NotificationError>& error = std::nullopt) {
        Add& entry = adds.at(index);
        if (entry.completed) return;
        entry.completed = true;
        if (!error && !entry.withdrawn) delivered.insert(entry.request.identifier);
        auto completion = std::move(entry.completion);
        completion(error);
    }
    std::size_t openAdds() const {
        return static_cast<std::size_t>(
            std::count_if(adds.begin(), adds.end(), [](const Add& a) { return !a.completed; }));
    }

    void removePendingNotificationRequests(const std::vector<std::string>& identifiers) override {
        pendingRemovals.push_back(identifiers);
        for (Add& entry : adds)
            if (!entry.completed &&
                std::find(identifiers.begin(), identifiers.end(), entry.request.identifier) != identifiers.end())
                entry.withdrawn = true;
    }
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers) override {
        deliveredRemovals.push_back(identifiers);
        for (const std::string& identifier : identifiers) delivered.erase(identifier);
    }

    // The user clicks a notification (or picks one of its actions).
    void click(const std::string& identifier, const std::string& action = NotificationResponse::defaultAction) {
        if (!delegate_) return;
        delegate_->didReceive(NotificationResponse{action, identifier}, [this] { ++clickCompletions; });
    }

private:
    MainLoop& loop_;
    NotificationCenterDelegate* delegate_ = nullptr;
    std::vector<std::function<void(const NotificationSettings&)>> heldSettings_;
};

} // namespace platform
