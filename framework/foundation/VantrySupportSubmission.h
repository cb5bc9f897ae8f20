#pragma once

#include "framework/foundation/VantrySupportService.h"
#include "platform/core/Task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The sending side of the support window, without widgets: it runs one submission at a time
// through the support service, writes the crash record's markers, and tells the window which page
// to show. A result arrives only while the submission it belongs to is still current: closing the
// window, or a newer submission, makes a late result change nothing on screen (an accepted crash
// report still gets its submitted marker). Main thread.
class VantrySupportSubmission {
public:
    // What the window shows. Each is called on the main loop, never inside submit().
    struct Pages {
        // The report was accepted: the received page, with the receipt link when one came back,
        // and whether the local receipt (the crash record's submitted marker) was saved.
        std::function<void(std::optional<std::string> link, bool saved)> showReceived;
        // The submission failed: the form again, then the alert "Support Request Could Not Be
        // Sent" with `message`.
        std::function<void(std::string message)> showFailure;
    };

    // `incident` is the crash record under review (crash mode); none in contact mode.
    VantrySupportSubmission(std::shared_ptr<VantrySupportService> service, platform::TaskEnvironment environment,
                            std::optional<std::filesystem::path> incident, Pages pages);
    // Cancels a running submission; its result is then dropped.
    ~VantrySupportSubmission();

    VantrySupportSubmission(const VantrySupportSubmission&) = delete;
    VantrySupportSubmission& operator=(const VantrySupportSubmission&) = delete;

    // "Send Report": starts sending the report and gives true (the window then shows its sending
    // page); gives false and does nothing while a submission runs or after one was accepted.
    bool submit(VantrySupportReport report);

    // The window closes: the running submission is cancelled and forgotten.
    void windowWillClose();

    // What present() asks of the window.
    struct Presentation {
        bool clearSubjectAndMessage = false; // the window was closed after an accepted report
        bool showForm = false;               // show the form and focus the name field; else the
                                             // page already shown stays (received or sending)
    };
    Presentation present();

    // "Don't Send": writes the crash record's dismissed marker; true when it was written (the
    // window then closes). False in contact mode.
    bool dismiss();

    // The system profile to attach, when the user asks for one.
    std::string systemProfile() const;

    bool isSending() const;
    bool isSubmitted() const;
    bool isClosing() const;
    // Holds a crash record, is not closing and has not submitted it.
    bool isReviewingIncident() const;
    const std::optional<std::filesystem::path>& incident() const noexcept { return incident_; }

private:
    struct State;
    static platform::Task<void> deliver(std::weak_ptr<State> weak, platform::Task<std::optional<std::string>> sending,
                                        std::optional<std::filesystem::path> incident, std::uint64_t serial);

    std::shared_ptr<VantrySupportService> service_;
    platform::TaskEnvironment environment_;
    std::optional<std::filesystem::path> incident_;
    std::shared_ptr<State> state_;
};
