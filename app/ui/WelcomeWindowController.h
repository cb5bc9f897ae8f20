#pragma once

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QScreen;
class QWidget;
class VantryPreferences;

namespace tumbletoe {

class CompanionRuntime;
class CompanionSettingsEdits;

// The welcome window after launch: the pet's picture, how the companion is used, "Show this window
// after launch" (the preference "ShowWelcomeAtStartup"), "Open this app at login" with the login
// item's status, and "Open Settings…" and "Done" (Return). Closing hides it; present() shows the
// same window again, read afresh. Main thread only.
class WelcomeWindowController {
public:
    static constexpr const char* showAtStartupKey = "ShowWelcomeAtStartup";

    // The window over the companion's runtime and settings edits; `openSettings` runs for
    // "Open Settings…" with the window's screen. Nothing is shown until present().
    WelcomeWindowController(CompanionRuntime& runtime, CompanionSettingsEdits& companion,
                            VantryPreferences& preferences, std::function<void(QScreen* screen)> openSettings);
    ~WelcomeWindowController();
    WelcomeWindowController(const WelcomeWindowController&) = delete;
    WelcomeWindowController& operator=(const WelcomeWindowController&) = delete;

    // Shows the window in front and active, the switches as stored.
    void present();
    // The current appearance's picture; the application icon while the artwork is not there.
    void refreshArtwork();
    // The login switch, its status line and "Open Login Items…" from the login item.
    void refreshLoginState();
    void close();

    QWidget& window();
    QCheckBox& showAtStartup() { return *showAtStartup_; }
    QCheckBox& openAtLogin() { return *openAtLogin_; }
    QLabel& loginStatus() { return *loginStatus_; }
    QPushButton& loginApproval() { return *loginApproval_; }
    QPushButton& openSettingsButton() { return *openSettingsButton_; }
    QPushButton& doneButton() { return *done_; }
    QLabel& picture() { return *picture_; }
    bool showsApplicationIcon() const { return showsApplicationIcon_; }

private:
    class Window;
    void changeStartupPreference();
    void settingsClicked();

    CompanionRuntime& runtime_;
    CompanionSettingsEdits& companion_;
    VantryPreferences& preferences_;
    std::function<void(QScreen*)> openSettings_;
    std::unique_ptr<Window> window_;
    QLabel* picture_ = nullptr;
    QCheckBox* showAtStartup_ = nullptr;
    QCheckBox* openAtLogin_ = nullptr;
    QLabel* loginStatus_ = nullptr;
    QPushButton* loginApproval_ = nullptr;
    QPushButton* openSettingsButton_ = nullptr;
    QPushButton* done_ = nullptr;
    bool showsApplicationIcon_ = true;
};

} // namespace tumbletoe
