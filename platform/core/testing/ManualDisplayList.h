#pragma once

#include "platform/core/DisplayList.h"

#include <algorithm>
#include <utility>

namespace platform {

// Screens the test sets. Observers are called only by `changed()`, as the system would after a
// screen came, went or changed.
class ManualDisplayList final : public DisplayList {
public:
    std::vector<DisplayDescription> screens;

    std::vector<DisplayDescription> displays() const override { return screens; }

    ObserverId addObserver(std::function<void()> observer) override {
        observers_.emplace_back(next_, std::move(observer));
        return next_++;
    }
    void removeObserver(ObserverId observer) override {
        std::erase_if(observers_, [observer](const auto& entry) { return entry.first == observer; });
    }
    std::size_t observerCount() const { return observers_.size(); }

    // Tells every observer present now, skipping those removed while earlier ones run.
    void changed() {
        std::vector<ObserverId> ids;
        for (const auto& entry : observers_) ids.push_back(entry.first);
        for (ObserverId id : ids) {
            auto found = std::find_if(observers_.begin(), observers_.end(),
                                      [id](const auto& entry) { return entry.first == id; });
            if (found == observers_.end()) continue;
            std::function<void()> observer = found->second;
            observer();
        }
    }

private:
    ObserverId next_ = 1;
    std::vector<std::pair<ObserverId, std::function<void()>>> observers_;
};

} // namespace platform
