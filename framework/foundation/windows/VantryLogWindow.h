#pragma once

#include "platform/core/MainLoop.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QPlainTextEdit;
class QToolBar;
class VantryActionButton;
class VantryPreferences;
class VantrySaveChooser;
class VantryWindow;

// The "Debug Log" window: the process's diagnostics log, read-only, refreshed every second while
// the window is shown, with commands to save the log to a text file, clear it and check for crash
// reports, and the "Debug Mode" switch that the framework reads at its next start. Made once by
// its owner and kept; closing only hides the window. Main thread only.
class VantryLogWindow {
public:
    static constexpr const char* debugModeKey = "ShowDebugMenu";
    static constexpr const char* toolbarIdentifier = "Vantry.DebugLog";
    static constexpr const char* saveIdentifier = "Vantry.DebugLog.Save";
    static constexpr const char* clearIdentifier = "Vantry.DebugLog.Clear";
    static constexpr const char* checkCrashReportsIdentifier = "Vantry.DebugLog.CheckCrashReports";
    static constexpr const char* flexibleSpaceIdentifier = "Vantry.FlexibleSpace";
    static constexpr const char* suggestedFileName = "Vantry-Debug-Log.txt";

    // The refresh timer runs on loop. checkReports runs for "Check for Crash Reports…".
    VantryLogWindow(VantryPreferences& preferences, std::function<void()> checkReports, platform::MainLoop& loop);
    ~VantryLogWindow();

    VantryLogWindow(const VantryLogWindow&) = delete;
    VantryLogWindow& operator=(const VantryLogWindow&) = delete;

    // Shows the window with the current log and the stored Debug Mode, in front, and (re)starts
    // the one refresh timer.
    void present();

    // Toolbar: the item for an identifier (none for one that is not in the table), and the item
    // lists: save, clear, a flexible space, check for crash reports.
    QAction* itemForIdentifier(const std::string& identifier) const;
    static std::vector<std::string> defaultItemIdentifiers();
    static std::vector<std::string> allowedItemIdentifiers();

    // Toolbar actions.
    void save();
    void clearLog();
    void checkForCrashReports();

    // Replaces the save panel (tests).
    void setSaveChooser(std::unique_ptr<VantrySaveChooser> chooser);

    // The window's close, through its close button or close().
    void windowWillClose();

    VantryWindow* window() const { return window_.get(); }
    QPlainTextEdit* textView() const { return text_; }
    VantryActionButton* debugCheckbox() const { return debugCheckbox_; }
    bool hasRefreshTimer() const { return timer_.isActive(); }

private:
    void refresh();
    void debugModeClicked();
    void writeLog(const std::filesystem::path& file);

    std::function<void()> checkReports_;
    QPlainTextEdit* text_ = nullptr;
    platform::MainLoop& loop_;
    platform::ScopedTimer timer_;
    VantryPreferences& preferences_;
    VantryActionButton* debugCheckbox_ = nullptr;
    std::unique_ptr<VantryWindow> window_;
    QToolBar* toolbar_ = nullptr;
    QAction* saveItem_ = nullptr;
    QAction* clearItem_ = nullptr;
    QAction* checkItem_ = nullptr;
    std::unique_ptr<VantrySaveChooser> saveChooser_;
    std::string shown_; // the text the view holds
    // Closures handed to the loop and to the panel hold this weakly.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
