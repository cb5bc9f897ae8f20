/*
 * Keeps one lease per owner, keyed by the owner's text form, and works out from all leases
 * together whether the decorations show and move. configure() creates or updates a lease,
 * setState() changes one that exists, and remove() drops it with its error handler. These three
 * log their call before acting, so the log also holds calls that changed nothing.
 */
#include "app/ui/SeasonalCoordinator.h"

namespace tumbletoe {

namespace {

std::string text(const platform::PropertyListDictionary& values, const std::string& key, const std::string& fallback) {
    const auto found = values.find(key);
    if (found == values.end() || !found->second.isText()) return fallback;
    return found->second.asText();
}

} // namespace

void SeasonalCoordinator::configure(const platform::Uuid& owner, const platform::PropertyListDictionary& values,
                                    std::function<void(const std::string&)> onError) {
    const std::string key = owner.text();
    calls_.push_back("configure " + key);
    // An existing lease is kept, so configuring again leaves its visible and paused flags alone.
    // Its current texts serve as fallbacks below, so a missing or non-text value changes nothing.
    auto [lease, added] = leases_.try_emplace(key);
    lease->second.theme = text(values, "seasonalTheme", lease->second.theme);
    lease->second.placement = text(values, "seasonalPlacement", lease->second.placement);
    errorHandlers_[key] = std::move(onError);
}

void SeasonalCoordinator::setState(const platform::Uuid& owner, bool visible, bool paused) {
    const std::string key = owner.text();
    calls_.push_back("setState " + key + (visible ? " visible" : " hidden") + (paused ? " paused" : " running"));
    const auto lease = leases_.find(key);
    // An owner not configured yet, or already removed, gets no lease here.
    if (lease == leases_.end()) return;
    lease->second.visible = visible;
    lease->second.paused = paused;
}

void SeasonalCoordinator::remove(const platform::Uuid& owner) {
    const std::string key = owner.text();
    calls_.push_back("remove " + key);
    leases_.erase(key);
    errorHandlers_.erase(key);
}

bool SeasonalCoordinator::decorationsVisible() const {
    for (const auto& [owner, lease] : leases_)
        if (lease.visible) return true;
    return false;
}

bool SeasonalCoordinator::decorationsAnimating() const {
    for (const auto& [owner, lease] : leases_)
        if (lease.visible && !lease.paused) return true;
    return false;
}

} // namespace tumbletoe
