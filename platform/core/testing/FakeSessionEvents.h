#pragma once

#include "platform/core/MainLoop.h"
#include "platform/core/SessionEvents.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace platform {

// A session whose state the test sets. An event sent with send() reaches the observers registered
// at that moment through work posted on the loop, as a notification queue would: one removed in
// between still receives it, so late deliveries can be shown to do nothing.
class FakeSessionEvents final : public SessionEvents {
public:
    explicit FakeSessionEvents(MainLoop& loop) : loop_(loop) {}

    // The numbers of the displays that are asleep.
    std::set<std::uint32_t> asleepDisplays;
    std::optional<bool> onConsole;

    bool isDisplayAsleep(std::uint32_t number) const override { return asleepDisplays.count(number) != 0; }
    std::optional<bool> sessionOnConsole() const override { return onConsole; }

    ObserverId addObserver(std::function<void(SessionEvent)> observer) override {
        const ObserverId id = nextId_++;
        observers_.emplace(id, std::make_shared<std::function<void(SessionEvent)>>(std::move(observer)));
        return id;
    }
    void removeObserver(ObserverId observer) override { observers_.erase(observer); }

    void send(SessionEvent event) {
        for (const auto& [id, observer] : observers_) {
            loop_.post([observer = observer, event] { (*observer)(event); });
        }
    }
    std::size_t observerCount() const { return observers_.size(); }

private:
    MainLoop& loop_;
    ObserverId nextId_ = 1;
    std::map<ObserverId, std::shared_ptr<std::function<void(SessionEvent)>>> observers_;
};

} // namespace platform
