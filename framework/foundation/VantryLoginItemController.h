#pragma once

#include "framework/foundation/VantryPreferences.h"
#include "platform/core/DesktopOpener.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Opening the application at login through the desktop's autostart folder: the entry
// $XDG_CONFIG_HOME/autostart/<bundle identifier>.desktop starts the running executable; removing it
// stops that. The controller keeps the user's requested setting and the real state in step, and
// carries out the one-time move of an earlier version's pending request.
//
// The real state lives in the entry file; nothing is cached, and every property reads it afresh.
// Main thread only.
class VantryLoginItemController {
public:
    enum class Status { notRegistered, enabled, needsApproval, notFound, unavailable, debugBuild };

    // Where the entry lives and what it starts.
    struct Location {
        std::filesystem::path entryFile;
        // The program to start; none when the running executable cannot be found.
        std::optional<std::filesystem::path> executable;

        // $XDG_CONFIG_HOME/autostart/<bundle identifier>.desktop and the file /proc/self/exe names
        // (none when that link cannot be read or names no file, as after the program was deleted).
        static Location current();
        // The file a link such as /proc/self/exe names; none when the link cannot be read or names
        // no regular file.
        static std::optional<std::filesystem::path> programFromLink(const std::filesystem::path& link);
    };

    VantryLoginItemController(VantryPreferences& preferences, std::string displayName, std::string migrationPrefix,
                              std::string requestedPreferenceKey, bool allowsRegistration,
                              platform::DesktopOpener& opener, Location location = Location::current());

    VantryLoginItemController(const VantryLoginItemController&) = delete;
    VantryLoginItemController& operator=(const VantryLoginItemController&) = delete;

    // debugBuild when registration is not allowed. Otherwise notFound without an executable;
    // notRegistered without an entry file, or with one that is hidden ("Hidden=true"), switched
    // off ("X-GNOME-Autostart-enabled=false") or starts another program; enabled for our entry;
    // unavailable when the file cannot be read. Never needsApproval: the desktop asks no one.
    Status status() const;
    bool isEnabled() const;
    bool needsApproval() const;
    // One line for the settings window.
    std::string statusText() const;
    // The description of the last failed change; empty otherwise.
    const std::string& lastError() const { return lastError_; }

    // Start-up reconciliation: a pending move of an earlier version, the first application of the
    // requested setting, then the requested setting follows the real state.
    void initialize();
    // Writes (enabled) or removes (disabled) the entry. Returns whether the wanted state holds
    // afterwards; on false, lastError() says why.
    bool setEnabled(bool enabled);
    // After the preferences were replaced by an import or a reset: applies the requested setting
    // and, when that succeeds, marks the move to this mechanism as done.
    void reconcileAfterPreferencesReload();
    // Opens the autostart folder in the file manager (creating it when it is missing).
    void openSystemSettings();

    const std::string& displayName() const { return displayName_; }
    const std::string& migrationPrefix() const { return migrationPrefix_; }
    bool allowsRegistration() const { return allowsRegistration_; }
    const std::string& requestedPreferenceKey() const { return requestedPreferenceKey_; }
    const Location& location() const { return location_; }

    // The entry's text for displayName starting executable. Throws VantryError (storage) when the
    // path cannot be written into an entry (not UTF-8, or a control character).
    static std::string entryText(std::string_view displayName, const std::filesystem::path& executable);
    // The executable as one Exec argument: in double quotes, with '"', '`', '$' and '\' escaped
    // by a backslash, '%' doubled, and then the backslashes of that doubled again for the string
    // value the key holds.
    static std::string execValue(const std::filesystem::path& executable);

private:
    void setFlag(const std::string& suffix, bool value);
    bool flag(const std::string& suffix) const;
    void registerEntry() const;
    void unregisterEntry() const;

    VantryPreferences& preferences_;
    const std::string displayName_;
    const std::string migrationPrefix_;
    const std::string requestedPreferenceKey_;
    const bool allowsRegistration_;
    platform::DesktopOpener& opener_;
    const Location location_;
    std::string lastError_;
};
