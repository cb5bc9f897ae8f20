#pragma once

#include "framework/foundation/VantryCrashReports.h"
#include "framework/foundation/VantryProduct.h"
#include "framework/foundation/VantrySupportService.h"
#include "platform/core/DesktopOpener.h"
#include "platform/core/Task.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;
class VantryActionButton;
class VantryFormCanvas;
class VantryWindow;

// The support form, in one of two modes fixed when it is built: "Contact Support" (write to
// support about anything) or "Crash Report" (one pending crash record: its subject and message
// filled in, sent, dismissed for good, or its folder shown in the file manager). It validates
// nothing itself: the support service does. A record sent or dismissed gets its marker file, so
// the crash recorder does not offer it again. Made and kept by its owner; closing only hides the
// window. Main thread only.
class VantrySupportWindow {
public:
    // What the window works with: the loop its submission task runs on, the desktop opener for
    // the receipt link and the crash folder, and the transport of its support service (none: a new
    // HTTPS client of its own).
    struct Services {
        platform::TaskEnvironment environment;
        platform::DesktopOpener* opener = nullptr;
        std::shared_ptr<VantryHTTPTransport> transport;
    };

    // email pre-fills the reply field (it may be empty); an incident selects crash mode.
    VantrySupportWindow(VantryProduct product, const std::string& email,
                        std::optional<VantryPendingCrashReport> incident, Services services);
    ~VantrySupportWindow();

    VantrySupportWindow(const VantrySupportWindow&) = delete;
    VantrySupportWindow& operator=(const VantrySupportWindow&) = delete;

    // Shows the window in front: the form (a fresh one after a sent report was closed, the texts
    // kept otherwise), or the received page while the window still shows an accepted report.
    void present();

    // True while the window holds a crash record it has neither sent nor closed, and shows it.
    bool isReviewingIncident() const;

    // "Send Report": sends the form unless a submission is running or one was accepted.
    void submit();

    // The window's close, through its close button or close().
    void windowWillClose();

    VantryWindow* window() const { return window_.get(); }
    VantryFormCanvas* form() const { return form_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* emailField() const { return email_; }
    QLineEdit* subjectField() const { return subject_; }
    QPlainTextEdit* reportView() const { return report_; }
    VantryActionButton* includeSystemCheckbox() const { return includeSystem_; }
    VantryActionButton* submitButton() const { return submitButton_; }
    bool isSending() const { return sending_; }
    bool hasSubmitted() const { return submitted_; }
    // The running submission, if any.
    const platform::TaskHandle<void>& submission() const { return submission_; }

    // Where crash mode's introduction says the record lies, and what "Show Crash Folder" opens.
    static QString crashIntroduction(const VantryPendingCrashReport& incident);

private:
    class Weak;
    static platform::Task<void> runSubmission(std::shared_ptr<Weak> weak, VantrySupportService service,
                                              VantrySupportReport report, std::optional<std::filesystem::path> record,
                                              std::uint64_t serial);

    void buildForm();
    void accepted(const std::optional<std::string>& link, bool saved, std::uint64_t serial, bool cancelled);
    void failed(const QString& description, std::uint64_t serial, bool cancelled);
    void finished(std::uint64_t serial);
    void showSending();
    void showReceived(const std::optional<std::string>& link, bool saved);
    void showPage(QWidget* page);
    void dismiss();
    void showCrashFolder();
    void openLink(const std::string& link);
    void alert(const QString& message, const QString& informative);

    VantryProduct product_;
    const std::optional<VantryPendingCrashReport> incident_;
    VantrySupportService service_;
    QLineEdit* name_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* subject_ = nullptr;
    QPlainTextEdit* report_ = nullptr;
    VantryActionButton* includeSystem_ = nullptr;
    VantryActionButton* submitButton_ = nullptr;
    VantryFormCanvas* form_ = nullptr;
    platform::TaskHandle<void> submission_;
    std::uint64_t requestSerial_ = 0;
    bool closing_ = false;
    bool submitted_ = false;
    bool sending_ = false;

    Services services_;
    std::unique_ptr<VantryWindow> window_;
    QWidget* page_ = nullptr; // the sending or received page on show, if any
    std::shared_ptr<Weak> weak_;
};
