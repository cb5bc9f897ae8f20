/*
 * Runs a submission as a task and decides whether its outcome may still reach the window. The
 * mutable state sits in a shared State that the coroutine holds only weakly, so this object can go
 * away during a request. A serial number raised by each accepted submit and each window close ties
 * a result to its request. The sending flag spans the request, and submitted blocks further
 * reports until present is called after a close.
 */
#include "framework/foundation/VantrySupportSubmission.h"

#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantrySupportMarkers.h"

#include <exception>
#include <utility>

struct VantrySupportSubmission::State {
    Pages pages;
    std::uint64_t requestSerial = 0;
    bool closing = false;
    bool submitted = false;
    bool sending = false;
    platform::TaskHandle<void> submission;
};

namespace {

// An exception_ptr can be examined only by rethrowing it. VantryError comes first so that its own
// description is used rather than what().
std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const VantryError& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace

// One submission: awaits the service, marks an accepted crash record, and shows the outcome while
// `serial` is still the current request.
platform::Task<void> VantrySupportSubmission::deliver(std::weak_ptr<State> weak,
                                                      platform::Task<std::optional<std::string>> sending,
                                                      std::optional<std::filesystem::path> incident,
                                                      std::uint64_t serial) {
    std::optional<std::string> link;
    std::exception_ptr failure;
    // Every failure is held back rather than passed on, so the flags below are reset on that path
    // too.
    try {
        link = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    const bool cancelled = co_await platform::isTaskCancelled();
    // Written even when the window has closed meanwhile: the service has the report.
    const bool saved = failure || !incident || VantrySupportMarkers::write(*incident, VantrySupportMarker::submitted);

    // Null once the submission object is destroyed. The lock is taken after the await, so a
    // waiting request does not keep the state alive.
    const auto state = weak.lock();
    if (!state) co_return;
    const bool current = !cancelled && !state->closing && state->requestSerial == serial;
    // Only the matching request may reset these. If request 1 is closed (serial 2) and another
    // starts (serial 3), a late result of 1 must not clear the flag and handle of 3.
    if (state->requestSerial == serial) {
        state->sending = false;
        state->submission = {};
    }
    if (!current) co_return;
    // The flags are settled before a page callback runs, so showFailure may lead straight to
    // another submit.
    if (failure) {
        if (state->pages.showFailure) state->pages.showFailure(describe(failure));
    } else {
        state->submitted = true;
        if (state->pages.showReceived) state->pages.showReceived(std::move(link), saved);
    }
}

VantrySupportSubmission::VantrySupportSubmission(std::shared_ptr<VantrySupportService> service,
                                                 platform::TaskEnvironment environment,
                                                 std::optional<std::filesystem::path> incident, Pages pages)
    : service_(std::move(service)), environment_(environment), incident_(std::move(incident)),
      state_(std::make_shared<State>()) {
    state_->pages = std::move(pages);
}

VantrySupportSubmission::~VantrySupportSubmission() {
    if (state_->submission) state_->submission.cancel();
}

bool VantrySupportSubmission::submit(VantrySupportReport report) {
    if (state_->sending || state_->submitted) return false;
    const std::uint64_t serial = ++state_->requestSerial;
    // Set before the task starts, so it cannot overwrite the reset made by deliver.
    state_->sending = true;
    state_->submission =
        platform::startTask(environment_, deliver(state_, service_->submit(std::move(report)), incident_, serial));
    return true;
}

void VantrySupportSubmission::windowWillClose() {
    state_->closing = true;
    // Closing and the new serial are in place before the cancellation, so a result arriving
    // because of it is already out of date.
    ++state_->requestSerial;
    if (state_->submission) state_->submission.cancel();
    state_->submission = {};
    state_->sending = false;
}

VantrySupportSubmission::Presentation VantrySupportSubmission::present() {
    Presentation presentation;
    // An accepted report is forgotten only after a close. Without one, submitted stays set and the
    // received page remains.
    if (state_->closing && state_->submitted) {
        presentation.clearSubjectAndMessage = true;
        state_->submitted = false;
    }
    state_->closing = false;
    presentation.showForm = !state_->submitted && !state_->sending;
    return presentation;
}

bool VantrySupportSubmission::dismiss() {
    return incident_ && VantrySupportMarkers::write(*incident_, VantrySupportMarker::dismissed);
}

std::string VantrySupportSubmission::systemProfile() const {
    return VantrySupportService::systemProfile(service_->product());
}

bool VantrySupportSubmission::isSending() const { return state_->sending; }
bool VantrySupportSubmission::isSubmitted() const { return state_->submitted; }
bool VantrySupportSubmission::isClosing() const { return state_->closing; }
bool VantrySupportSubmission::isReviewingIncident() const {
    return incident_ && !state_->closing && !state_->submitted;
}
