#pragma once

#include "framework/foundation/VantryProduct.h"
#include "framework/online/VantryUpdateService.h"
#include "platform/core/DesktopOpener.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The rules every update screen shares.
namespace VantryUpdatePresentationRules {

// The address that may be handed to the browser for this update: only in retail and development
// builds, only an https address (scheme in any case) with a host and neither user nor password;
// the update's own address, unchanged.
std::optional<std::string> downloadURL(const VantryProduct& product, const VantryUpdate& update);

// What the user is told to do once the download from source is under way, chosen by the address's
// path extension in any case (dmg, pkg, zip, any other).
std::string installationInstructions(const std::string& productName, const std::string& source);

} // namespace VantryUpdatePresentationRules

// The content of the "Software Update" window: the installed version, the state of the check or
// the available update with its notes and system requirement, and the actions Check Again,
// Release Notes, Close, Ignore This Version, Later and Get Update. It never downloads: Get Update
// hands the address to the browser and says how to install the file. It holds no service: its
// inputs are set again on every change, and its actions go out through the inputs' callbacks.
// The hand-off (a confirmation pending, the download opened, its message) survives new inputs
// unless the shown update changes or a check starts; it ends when the pane leaves the screen.
// Main thread only.
class VantrySoftwareUpdatePane : public QWidget {
public:
    struct Inputs {
        VantryProduct product;
        std::optional<VantryUpdate> update; // none while checking or when there is none
        bool checking = false;
        std::string statusMessage; // shown when there is no update
        std::function<bool(const VantryUpdate&)> isCurrentUpdate;
        std::function<void()> check;
        std::function<void(const std::string&)> ignore;
        std::function<void()> close;
        std::function<void()> releaseNotes;
    };

    // What the pane does on the desktop.
    struct Services {
        platform::DesktopOpener* opener = nullptr; // none: the desktop's
        // "Show Current Application": none opens the program's folder in the file manager.
        std::function<void()> showApplication;
        // "Quit for Update": the application's quit path; none quits the event loop.
        std::function<void()> quitForUpdate;
        // The running system's version for the requirement test; empty: the kernel's.
        std::string systemVersion;
    };

    VantrySoftwareUpdatePane(Inputs inputs, Services services, QWidget* parent = nullptr);

    // New inputs: the hand-off ends when the shown update changed or a check started.
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    // Get Update for the shown update, and the download itself (also "Download Anyway").
    void requestDownload(const VantryUpdate& update);
    void openDownload(const VantryUpdate& update);

    // The hand-off's state.
    const std::optional<VantryUpdate>& pendingDownload() const { return pendingDownload_; }
    bool confirmsIncompatibleDownload() const { return confirmsIncompatibleDownload_; }
    bool downloadOpened() const { return downloadOpened_; }
    const std::string& handoffMessage() const { return handoffMessage_; }
    bool isActive() const { return active_; }

    // For tests and pictures: the parts.
    QLabel* headerSubtitle() const { return subtitle_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* releaseNotesButton() const { return releaseNotesButton_; }
    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* checkAgainButton() const { return checkAgain_; }
    QLabel* headline() const { return headline_; }
    QLabel* requirementLabel() const { return requirement_; }
    QPlainTextEdit* notesView() const { return notes_; }
    QLabel* handoffLabel() const { return handoff_; }
    QPushButton* showApplicationButton() const { return showApplication_; }
    QPushButton* quitForUpdateButton() const { return quitForUpdate_; }
    QPushButton* ignoreButton() const { return ignore_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* getUpdateButton() const { return getUpdate_; }
    // The confirmation alert while it is shown, else none.
    QMessageBox* confirmation() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool acceptsDownload(const VantryUpdate& update) const;
    void resetHandoff();
    void showConfirmation();
    void apply();

    Inputs inputs_;
    Services services_;
    std::optional<VantryUpdate> pendingDownload_;
    bool confirmsIncompatibleDownload_ = false;
    bool downloadOpened_ = false;
    std::string handoffMessage_;
    bool active_ = false;

    QLabel* subtitle_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QWidget* idle_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* releaseNotesButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
    QWidget* offer_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* requirement_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
    QLabel* handoff_ = nullptr;
    QWidget* handoffRow_ = nullptr;
    QPushButton* showApplication_ = nullptr;
    QPushButton* quitForUpdate_ = nullptr;
    QPushButton* ignore_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* getUpdate_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};
