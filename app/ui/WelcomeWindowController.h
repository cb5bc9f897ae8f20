#pragma once

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QScreen;
class QWidget;
class VantryPreferences;

namespace tumbletoe {

class CompanionController;

// The welcome window, small for now: a greeting, the "Show this window after launch" switch (the
// preference "ShowWelcomeAtStartup") and "Open Settings…". Main thread only.
class WelcomeWindowController {
public:
    static constexpr const char* showAtStartupKey = "ShowWelcomeAtStartup";

    WelcomeWindowController(CompanionController& companion, VantryPreferences& preferences,
                            std::function<void(QScreen* screen)> openSettings);
    ~WelcomeWindowController();
    WelcomeWindowController(const WelcomeWindowController&) = delete;
    WelcomeWindowController& operator=(const WelcomeWindowController&) = delete;

    // Shows the window in front and active, the switch as stored.
    void present();
    // The current appearance's picture; the application icon while the artwork is not there.
    void refreshArtwork();
    void close();

    QWidget& window() { return *window_; }
    QCheckBox& showAtStartup() { return *showAtStartup_; }

private:
    CompanionController& companion_;
    VantryPreferences& preferences_;
    std::function<void(QScreen*)> openSettings_;
    std::unique_ptr<QWidget> window_;
    QLabel* picture_ = nullptr;
    QCheckBox* showAtStartup_ = nullptr;
};

} // namespace tumbletoe
