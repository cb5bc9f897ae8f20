/*
 * Makes the program start at login by writing, checking and removing one desktop entry file. That
 * file holds the state: status() reads it anew on each call and compares its Exec value with the
 * one execValue() builds for the program's path, and setEnabled() acts on the answer. Preferences
 * hold the requested setting and two migration flags; initialize() finishes the migration and then
 * copies the entry's state into the preference, while reconcileAfterPreferencesReload() goes the
 * other way. registerEntry() and unregisterEntry() throw VantryError, which setEnabled() turns
 * into false and lastError_ if the wanted state was not reached.
 */
#include "framework/foundation/VantryLoginItemController.h"

#include "framework/foundation/VantryError.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/BundleInformation.h"
#include "platform/core/Utf8.h"
#include "platform/core/XdgPaths.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;
using Status = VantryLoginItemController::Status;

// Endings added to migrationPrefix_ to form preference keys. A key that was never set reads as
// false, so renaming one loses what earlier runs stored.
const std::string pendingMigrationFlag = "MontereyLoginMigrationPending";
const std::string migratedFlag = "ModernLoginItemMigrated";

// A text that an entry's string value can hold: UTF-8 without control characters.
bool isWritableText(std::string_view text) {
    if (!platform::isValidUTF8(text)) return false;
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters, which would refuse every non-ASCII name.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// The values of the "Desktop Entry" group, which must come first; the first of equal keys counts.
std::map<std::string, std::string> desktopEntryValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    bool inEntry = false;
    bool sawGroup = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (sawGroup && inEntry) break;
            // True only for the first group header and only on an exact match; any other first
            // group ends the search with no values.
            inEntry = !sawGroup && line == "[Desktop Entry]";
            sawGroup = true;
            if (!inEntry) break;
            continue;
        }
        if (!inEntry) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        auto keyEnd = equals;
        while (keyEnd > 0 && (line[keyEnd - 1] == ' ' || line[keyEnd - 1] == '\t')) --keyEnd;
        auto valueStart = equals + 1;
        while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t')) ++valueStart;
        // emplace leaves an existing key alone, which is what makes the first one count. "Exec =
        // /a" gives key "Exec" and value "/a"; blanks at the end of the line stay in the value.
        values.emplace(line.substr(0, keyEnd), line.substr(valueStart));
    }
    return values;
}

} // namespace

std::optional<fs::path> VantryLoginItemController::Location::programFromLink(const fs::path& link) {
    std::error_code error;
    const auto target = fs::read_symlink(link, error);
    if (error || target.empty() || !target.is_absolute()) return std::nullopt;
    // A replaced or deleted program reads as "<path> (deleted)", which names no file.
    if (!fs::is_regular_file(target, error)) return std::nullopt;
    return target;
}

VantryLoginItemController::Location VantryLoginItemController::Location::current() {
    // Status, registration and removal all go by this one path, so a changed bundle identifier
    // would leave the old entry behind unnoticed.
    return {platform::XdgPaths::configHome() / "autostart" /
                (platform::BundleInformation::bundleIdentifier() + ".desktop"),
            programFromLink("/proc/self/exe")};
}

VantryLoginItemController::VantryLoginItemController(VantryPreferences& preferences, std::string displayName,
                                                     std::string migrationPrefix, std::string requestedPreferenceKey,
                                                     bool allowsRegistration, platform::DesktopOpener& opener,
                                                     Location location)
    : preferences_(preferences), displayName_(std::move(displayName)), migrationPrefix_(std::move(migrationPrefix)),
      requestedPreferenceKey_(std::move(requestedPreferenceKey)), allowsRegistration_(allowsRegistration),
      opener_(opener), location_(std::move(location)) {}

// Escapes in two layers, quoting first and string escapes second. The path /opt/a$b becomes
// "/opt/a\$b" with its quotes, then "/opt/a\\$b"; a backslash in the path ends up as four.
// status() compares against this exact text, so a change here makes entries already written look
// like another program's.
std::string VantryLoginItemController::execValue(const fs::path& executable) {
    const std::string& path = executable.native();
    if (path.empty() || !isWritableText(path))
        throw VantryError::storage("The program\xE2\x80\x99s location cannot be written into a login item.");
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            // A single % starts a field code in an Exec value; the doubled one stands for the
            // character itself.
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    // The key's value is a string, whose own escape rule is undone before the quoting rule.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::string VantryLoginItemController::entryText(std::string_view displayName, const fs::path& executable) {
    const std::string exec = execValue(executable);
    std::string name(displayName);
    if (name.empty() || !isWritableText(name))
        throw VantryError::storage("The program\xE2\x80\x99s name cannot be written into a login item.");
    std::string escapedName;
    // Blanks after the equals sign are dropped on reading, so a leading space must be written as
    // \s. Later spaces can stay: " A\B" becomes "\sA\\B".
    for (std::size_t index = 0; index < name.size(); ++index) {
        if (name[index] == '\\')
            escapedName += "\\\\";
        else if (index == 0 && name[index] == ' ')
            escapedName += "\\s";
        else
            escapedName += name[index];
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           escapedName +
           "\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

Status VantryLoginItemController::status() const {
    if (!allowsRegistration_) return Status::debugBuild;
    if (!location_.executable) return Status::notFound;
    std::error_code error;
    const auto kind = fs::status(location_.entryFile, error).type();
    // Tested before error, because a missing file may set error too and would then count as
    // unavailable.
    if (kind == fs::file_type::not_found) return Status::notRegistered;
    if (error || kind != fs::file_type::regular) return Status::unavailable;
    std::ifstream file(location_.entryFile, std::ios::binary);
    if (!file) return Status::unavailable;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return Status::unavailable;

    const auto values = desktopEntryValues(text);
    const auto value = [&](const std::string& key) -> std::string {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    };
    // An entry that is present but switched off counts as not registered, so setEnabled(true)
    // writes it afresh.
    if (value("Hidden") == "true" || value("X-GNOME-Autostart-enabled") == "false") return Status::notRegistered;
    std::string ours;
    try {
        ours = execValue(*location_.executable);
    } catch (const VantryError&) {
        // No entry can name a path that cannot be written, so none can be ours.
        return Status::notRegistered;
    }
    const std::string exec = value("Exec");
    // Arguments after the program are accepted, but only behind a space: with ours as "/opt/app"
    // in quotes, the same text followed by --quiet matches. An unquoted /opt/app does not, since
    // the comparison is by text.
    const bool startsUs = exec == ours || (exec.size() > ours.size() && exec.compare(0, ours.size(), ours) == 0 &&
                                           exec[ours.size()] == ' ');
    return startsUs ? Status::enabled : Status::notRegistered;
}

bool VantryLoginItemController::isEnabled() const {
    const auto current = status();
    return current == Status::enabled || current == Status::needsApproval;
}

bool VantryLoginItemController::needsApproval() const { return status() == Status::needsApproval; }

std::string VantryLoginItemController::statusText() const {
    switch (status()) {
    case Status::debugBuild: return "Debug builds do not register at login. The installed app can open at login.";
    case Status::notRegistered: return "Does not open at login";
    case Status::enabled: return "Installed: opens at login";
    case Status::needsApproval: return "Registered: needs approval in Login Items";
    case Status::notFound: return "Reinstall " + displayName_ + " and try again.";
    case Status::unavailable: break;
    }
    return "Login item status is unavailable.";
}

void VantryLoginItemController::registerEntry() const {
    if (!location_.executable)
        throw VantryError::storage("The program file of " + displayName_ + " could not be found.");
    // Built before the disk is touched, so a name or path that cannot be written leaves no new
    // folder or file.
    const std::string text = entryText(displayName_, *location_.executable);
    std::error_code error;
    fs::create_directories(location_.entryFile.parent_path(), error);
    if (error) throw VantryError::storage("The autostart folder could not be made (" + error.message() + ").");
    platform::AtomicWriteOptions options;
    options.mode = 0644;
    const auto written = platform::writeFileAtomically(location_.entryFile, text, options);
    if (!written) throw VantryError::storage("The login item could not be written (" + written.reason() + ").");
}

void VantryLoginItemController::unregisterEntry() const {
    std::error_code error;
    fs::remove(location_.entryFile, error);
    // An entry that is already gone is the wanted result, not a failure.
    if (error && error != std::errc::no_such_file_or_directory)
        throw VantryError::storage("The login item could not be removed (" + error.message() + ").");
}

bool VantryLoginItemController::setEnabled(bool enabled) {
    lastError_.clear();
    // Reports success without touching the entry, so callers see no error in a build that may not
    // register.
    if (!allowsRegistration_) return true;
    // An entry that starts another program reads as notRegistered: enabling overwrites it,
    // disabling leaves it in place.
    const auto current = status();
    if (enabled) {
        if (current != Status::enabled && current != Status::needsApproval) {
            try {
                registerEntry();
            } catch (const VantryError& error) {
                // A failure that still leaves the entry in place counts as done.
                if (!isEnabled()) {
                    lastError_ = error.errorDescription();
                    return false;
                }
            }
        }
    } else if (current != Status::notRegistered) {
        try {
            unregisterEntry();
        } catch (const VantryError& error) {
            // Asks for the state again, since the entry may have gone although the removal failed.
            if (status() != Status::notRegistered) {
                lastError_ = error.errorDescription();
                return false;
            }
        }
    }
    return true;
}

void VantryLoginItemController::initialize() {
    if (!allowsRegistration_) return;
    if (flag(pendingMigrationFlag)) {
        // Returning here keeps the pending flag set, so the next start tries again. On success the
        // migrated flag is set as well, which makes the step below skip and keeps the stored
        // preference from undoing this registration.
        if (!setEnabled(true)) return;
        setFlag(pendingMigrationFlag, false);
        setFlag(migratedFlag, true);
    }
    if (!flag(migratedFlag)) {
        // First run without a pending migration: the entry is brought in line with the stored
        // preference, and a missing preference means off.
        if (!setEnabled(preferences_.boolValue(requestedPreferenceKey_, false))) return;
        setFlag(migratedFlag, true);
    }
    // An unreadable entry says nothing about the setting, so the preference then keeps its value.
    // Otherwise the entry wins, which picks up a change made outside the program.
    if (status() != Status::unavailable)
        preferences_.set(VantryPreferences::Value(isEnabled()), requestedPreferenceKey_);
    preferences_.synchronize();
}

void VantryLoginItemController::reconcileAfterPreferencesReload() {
    if (!allowsRegistration_) return;
    // Here the preference wins over the entry. Setting the migrated flag stops initialize() from
    // applying the preference a second time.
    if (setEnabled(preferences_.boolValue(requestedPreferenceKey_, false))) setFlag(migratedFlag, true);
}

void VantryLoginItemController::openSystemSettings() {
    const auto folder = location_.entryFile.parent_path();
    std::error_code ignored;
    // Made first so that there is a folder to show even if nothing was ever registered; a failure
    // does not stop the opening.
    fs::create_directories(folder, ignored);
    opener_.openFolder(folder);
}

bool VantryLoginItemController::flag(const std::string& suffix) const {
    return preferences_.boolValue(migrationPrefix_ + suffix, false);
}

void VantryLoginItemController::setFlag(const std::string& suffix, bool value) {
    // Unchecked: a flag that did not land makes its step run again at the next start.
    preferences_.set(VantryPreferences::Value(value), migrationPrefix_ + suffix);
}
