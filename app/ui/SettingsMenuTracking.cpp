/*
 * Follows the open popup of each settings window and reports its end once the event loop has come
 * round. SettingsPopup finds the tracker of its window through a shared list and tells it of
 * openings and closings. A closing only posts the end; generation_ and the weak self_ decide, when
 * the post runs, whether it still counts.
 */
#include "app/ui/SettingsMenuTracking.h"

#include "platform/core/MainLoop.h"

#include <algorithm>
#include <vector>

namespace tumbletoe {

namespace {

std::vector<SettingsMenuTracking*>& trackers() {
    static std::vector<SettingsMenuTracking*> all;
    return all;
}

} // namespace

SettingsMenuTracking::SettingsMenuTracking(QWidget& window, platform::MainLoop& loop, std::function<void()> didFinish)
    : window_(&window), loop_(loop), didFinish_(std::move(didFinish)),
      self_(std::make_shared<SettingsMenuTracking*>(this)) {
    trackers().push_back(this);
}

SettingsMenuTracking::~SettingsMenuTracking() {
    *self_ = nullptr;
    auto& all = trackers();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

SettingsMenuTracking* SettingsMenuTracking::of(const QWidget& widget) {
    const QWidget* window = widget.window();
    // A stopped tracker is passed over, so popups of a window that is shutting reach none.
    for (SettingsMenuTracking* tracker : trackers())
        if (!tracker->stopped_ && tracker->window_ && tracker->window_.data() == window) return tracker;
    return nullptr;
}

void SettingsMenuTracking::popupWillOpen(QComboBox& popup) {
    if (stopped_ || !window_ || popup.window() != window_.data()) return;
    if (tracking_ && menu_.data() == &popup) return;
    // Makes an end posted for a different, earlier popup out of date.
    ++generation_;
    menu_ = &popup;
    tracking_ = true;
}

void SettingsMenuTracking::popupDidClose(QComboBox& popup) {
    if (!tracking_ || menu_.data() != &popup) return;
    const std::uint64_t noted = generation_;
    std::weak_ptr<SettingsMenuTracking*> weak = self_;
    loop_.post([weak, noted] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        SettingsMenuTracking& tracking = **self;
        // Two closings of one opening both post, but the first to run clears tracking_, so
        // didFinish_ runs once.
        if (tracking.generation_ != noted || !tracking.tracking_) return;
        tracking.tracking_ = false;
        tracking.menu_ = nullptr;
        if (tracking.didFinish_) tracking.didFinish_();
    });
}

void SettingsMenuTracking::stop() {
    stopped_ = true;
    ++generation_;
    tracking_ = false;
    menu_ = nullptr;
}

void SettingsPopup::showPopup() {
    // Told before the list opens, so isTracking() is already true while it shows.
    if (SettingsMenuTracking* tracking = SettingsMenuTracking::of(*this)) tracking->popupWillOpen(*this);
    QComboBox::showPopup();
}

void SettingsPopup::hidePopup() {
    QComboBox::hidePopup();
    if (SettingsMenuTracking* tracking = SettingsMenuTracking::of(*this)) tracking->popupDidClose(*this);
}

} // namespace tumbletoe
