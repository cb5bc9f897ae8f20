#pragma once

#include "framework/online/VantryAnnouncement.h"
#include "framework/online/VantryAnnouncementService.h"
#include "platform/core/DesktopOpener.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class VantryActionButton;
class VantryFormCanvas;
class VantryHTMLView;
class VantryWindow;

// The "Vantry Software Announcement" window: one notice's title, its message as a locked-down
// page, "Learn More…" when the notice has a link, and the choices Ignore, Remind Later and Done.
// A choice goes to the announcement service; once it is stored the window closes, and when it
// cannot be stored an alert on the window says why and the window stays for another try. The
// window's close button counts as Done. The owner closes the window without storing anything
// (the service ended the presentation, or a newer notice replaces it) through
// closeWithoutAcknowledgement(). Made hidden; the owner shows it. Main thread only.
class VantryAnnouncementWindow {
public:
    // Stores a choice for the current notice; throws VantryError when it could not be stored.
    using Dismiss = std::function<void(VantryAnnouncementDismissal)>;

    // opener: where "Learn More…" goes; none: the desktop's.
    VantryAnnouncementWindow(const VantryAnnouncement& announcement, VantryAnnouncementService& service,
                             platform::DesktopOpener* opener = nullptr);
    VantryAnnouncementWindow(const VantryAnnouncement& announcement, Dismiss dismiss,
                             platform::DesktopOpener* opener = nullptr);
    ~VantryAnnouncementWindow();
    VantryAnnouncementWindow(const VantryAnnouncementWindow&) = delete;
    VantryAnnouncementWindow& operator=(const VantryAnnouncementWindow&) = delete;

    // Shows the window in front of the others.
    void showWindow();

    // The choice buttons: stores the choice and closes, or alerts and stays.
    void choose(VantryAnnouncementDismissal choice);
    // "Learn More…": the notice's link in the browser; an alert when the desktop refuses it.
    void openLink();
    // A close request of the user (the close button): true when the window may close. Stores done
    // unless a choice was stored or the owner is closing the window.
    bool windowShouldClose();
    // The owner's close: nothing is stored.
    void closeWithoutAcknowledgement();

    bool closingWithoutAcknowledgement = false;
    bool choiceSaved() const { return choiceSaved_; }

    VantryWindow* window() const { return window_.get(); }
    QLabel* titleLabel() const { return title_; }
    VantryHTMLView* messageView() const { return message_; }
    VantryActionButton* ignoreButton() const { return ignore_; }
    VantryActionButton* learnMoreButton() const { return learnMore_; }
    VantryActionButton* remindLaterButton() const { return remindLater_; }
    VantryActionButton* doneButton() const { return done_; }

private:
    // Stores the choice; false (after the alert) when it could not be.
    bool store(VantryAnnouncementDismissal choice);

    Dismiss dismiss_;
    platform::DesktopOpener* opener_;
    std::optional<std::string> link_;
    bool choiceSaved_ = false;
    std::unique_ptr<VantryWindow> window_;
    VantryFormCanvas* canvas_ = nullptr;
    QLabel* title_ = nullptr;
    VantryHTMLView* message_ = nullptr;
    VantryActionButton* ignore_ = nullptr;
    VantryActionButton* learnMore_ = nullptr;
    VantryActionButton* remindLater_ = nullptr;
    VantryActionButton* done_ = nullptr;
    // The buttons' handlers hold the window weakly.
    std::shared_ptr<VantryAnnouncementWindow*> self_;
};
