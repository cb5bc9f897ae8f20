/*
 * Exercises the controller that makes the app open at login by writing, reading and removing an
 * autostart desktop entry. Each test works in a temporary folder with a fake preference domain and
 * a recording opener, so the user's own session stays as it is. Fixture ties these together and
 * hands out controllers over the same entry file and settings, which lets a test play several
 * starts of the app in a row. Results are checked from outside the controller: in the file, in the
 * stored values and, for the Exec line, with a separate parser and the desktop-file-validate tool.
 */
#include "framework/foundation/VantryLoginItemController.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "platform/core/testing/RecordingDesktopOpener.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using Status = VantryLoginItemController::Status;

namespace {

// The tests seed and read the preference domain with these literals, so they must match the names
// the controller uses.
const std::string bundleIdentifier = "example.vantry.PemberfoldTumbletoe";
const std::string pendingKey = "PemberfoldTumbletoeMontereyLoginMigrationPending";
const std::string migratedKey = "PemberfoldTumbletoeModernLoginItemMigrated";

// A file that cannot be opened reads as empty text, not as an error.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Creates the parent folders too. Writing to entry / "keep" therefore turns the entry's own path
// into a non-empty folder, which is how several tests make a change fail.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The arguments of an Exec value as a desktop would run them: the string escapes undone first,
// then the quoting rule, with "%%" as a literal "%". Nothing for a value a desktop must refuse.
std::optional<std::vector<std::string>> execArguments(const std::string& value) {
    // The file carries two layers of escaping, so the layers are undone in two passes. A dollar
    // sign inside quotes stands in the file as two backslashes and the sign; this pass leaves one
    // backslash, and the quoting pass below removes that one.
    std::string unescaped;
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (value[index] != '\\') {
            unescaped += value[index];
            continue;
        }
        if (++index == value.size()) return std::nullopt;
        switch (value[index]) {
        case 's': unescaped += ' '; break;
        case 'n': unescaped += '\n'; break;
        case 't': unescaped += '\t'; break;
        case 'r': unescaped += '\r'; break;
        case '\\': unescaped += '\\'; break;
        default: return std::nullopt;
        }
    }
    // These characters may appear only inside quotes. Space is absent because it separates
    // arguments and is handled before this list is consulted.
    static const std::string reserved = "\t\n\"'\\><~|&;$*?#()`";
    std::vector<std::string> arguments;
    // Empty optional means that no argument has begun, while an empty string means one has. That
    // keeps a quoted empty argument and lets runs of spaces add nothing.
    std::optional<std::string> current;
    bool quoted = false;
    for (std::size_t index = 0; index < unescaped.size(); ++index) {
        const char c = unescaped[index];
        if (quoted) {
            if (c == '"') {
                // The argument is not stored yet; the next space or the end of the value does
                // that.
                quoted = false;
            } else if (c == '\\') {
                if (++index == unescaped.size()) return std::nullopt;
                const char next = unescaped[index];
                // Inside quotes a backslash may stand only before a double quote, a backtick, a
                // dollar sign or another backslash.
                if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
                *current += next;
            } else if (c == '%') {
                // Only a doubled percent sign is accepted. A lone one would begin a field code
                // such as %u, so a path containing %u has to be written with %%u.
                if (++index == unescaped.size() || unescaped[index] != '%') return std::nullopt;
                *current += '%';
            } else {
                *current += c;
            }
        } else if (c == ' ') {
            if (current) arguments.push_back(*current);
            current.reset();
        } else if (c == '"') {
            if (current) return std::nullopt; // a quote must begin an argument
            current = std::string();
            quoted = true;
        } else if (reserved.find(c) != std::string::npos) {
            return std::nullopt;
        } else if (c == '%') {
            if (++index == unescaped.size() || unescaped[index] != '%') return std::nullopt;
            current = current.value_or("") + '%';
        } else {
            current = current.value_or("") + c;
        }
    }
    // A quote that was never closed makes the whole value invalid.
    if (quoted) return std::nullopt;
    if (current) arguments.push_back(*current);
    return arguments;
}

// Returns what follows "Exec=" on the first such line, still escaped, or empty text if there is
// none.
std::string execLine(const std::string& entry) {
    std::istringstream lines(entry);
    std::string line;
    while (std::getline(lines, line))
        if (line.starts_with("Exec=")) return line.substr(5);
    return {};
}

// desktop-file-validate's verdict on a file: its exit status and output (a status of -1 when the
// tool could not be started).
struct Validation {
    int status;
    std::string output;
};
bool validatorInstalled() { return std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0; }
Validation validateDesktopFile(const fs::path& file) {
    // The single quotes keep the shell from splitting or expanding the path, which works only
    // while the path has no single quote itself. The entry's file name is fixed; the odd names
    // under test belong to the program, not to this file. Error output is merged in because the
    // pipe carries standard output only.
    const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, "desktop-file-validate could not be started"};
    std::string output;
    // The output is read to its end before pclose, so the tool cannot get stuck on a full pipe
    // while the test waits for it.
    std::array<char, 512> buffer{};
    while (const auto got = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), got);
    // This is a wait status, not a plain exit code: on Linux an exit code of 1 arrives as 256.
    // Only a comparison with 0 is meaningful without decoding it.
    const int status = pclose(pipe);
    return Validation{status, output};
}

// The folder comes first because the paths below are built from it during initialization. The
// constructor creates the program file but no entry, so a test starts unregistered unless it
// writes one.
struct Fixture {
    test_support::TempFolder folder{"login-item"};
    // Not owned: it points into the fake held by preferences and is valid only as long as that
    // object lives.
    platform::FakePreferenceDomain* domain = nullptr;
    std::unique_ptr<VantryPreferences> preferences;
    platform::RecordingDesktopOpener opener;
    // The space in the folder name means that even the ordinary path needs quoting in the Exec
    // line.
    fs::path executable = folder / "opt" / "Pemberfold Tumbletoe" / "pemberfold-tumbletoe";
    fs::path entry = folder / "config" / "autostart" / (bundleIdentifier + ".desktop");

    explicit Fixture(platform::PropertyListDictionary stored = {}) {
        auto fake = std::make_unique<platform::FakePreferenceDomain>();
        fake->values = std::move(stored);
        // Must be taken before the move on the next line, which leaves fake null.
        domain = fake.get();
        preferences = std::make_unique<VantryPreferences>(bundleIdentifier, std::move(fake));
        writeFile(executable, "#!/bin/sh\n");
    }

    // Each call builds a new controller over the same settings and entry file, much like another
    // start of the app. Without a program argument the fixture's executable is used; withProgram
    // set to false gives the controller no program at all.
    VantryLoginItemController controller(bool allowed = true, std::optional<fs::path> program = std::nullopt,
                                         bool withProgram = true) {
        return VantryLoginItemController(
            *preferences, "Pemberfold Tumbletoe", "PemberfoldTumbletoe", "StartOnLogin", allowed, opener,
            {entry, withProgram ? std::optional(program.value_or(executable)) : std::nullopt});
    }
    // Reads the fake directly, bypassing the preferences object. Nullopt means the key was never
    // stored, which the tests tell apart from a stored false.
    std::optional<platform::PropertyListValue> stored(const std::string& key) const {
        const auto found = domain->values.find(key);
        if (found == domain->values.end()) return std::nullopt;
        return found->second;
    }
    std::string ourEntry() const { return VantryLoginItemController::entryText("Pemberfold Tumbletoe", executable); }
};

// Changes the first match only and returns the text unchanged if there is none, so a case built
// with it must name text that really occurs in the entry.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(VantryLoginItemController, StatusComesFromTheEntryFile) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> prepare;
        Status status;
    };
    // The entry text ends with a newline, so an appended Hidden=true still belongs to the main
    // group, whereas after another group heading it must be ignored. For the case with an
    // argument, the first quote followed by a newline is the end of the Exec line, which becomes
    // the quoted path and then --quiet.
    const Case cases[] = {
        {"no file", [](Fixture&) {}, Status::notRegistered},
        {"ours", [](Fixture& f) { writeFile(f.entry, f.ourEntry()); }, Status::enabled},
        {"ours with an argument after the program",
         [](Fixture& f) { writeFile(f.entry, replaced(f.ourEntry(), "\"\n", "\" --quiet\n")); }, Status::enabled},
        {"hidden", [](Fixture& f) { writeFile(f.entry, f.ourEntry() + "Hidden=true\n"); }, Status::notRegistered},
        {"switched off",
         [](Fixture& f) {
             // The spaces around the equals sign are deliberate: the key must be recognized with
             // them as well.
             writeFile(f.entry,
                       replaced(f.ourEntry(), "X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled = false"));
         },
         Status::notRegistered},
        {"another program",
         [](Fixture& f) { writeFile(f.entry, replaced(f.ourEntry(), "pemberfold-tumbletoe\"", "other\"")); },
         Status::notRegistered},
        {"our program as the prefix of another's name",
         [](Fixture& f) {
             // Puts an x straight after the closing quote. Comparing only the beginning of the
             // line would take this entry for ours.
             writeFile(f.entry, replaced(f.ourEntry(), "pemberfold-tumbletoe\"", "pemberfold-tumbletoe\"x"));
         },
         Status::notRegistered},
        {"hidden only in another group",
         [](Fixture& f) { writeFile(f.entry, f.ourEntry() + "[Desktop Action quit]\nHidden=true\n"); },
         Status::enabled},
        {"not a desktop entry", [](Fixture& f) { writeFile(f.entry, "Exec=/bin/true\n"); }, Status::notRegistered},
        {"a folder in its place", [](Fixture& f) { fs::create_directories(f.entry); }, Status::unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        c.prepare(fixture);
        const auto controller = fixture.controller();
        EXPECT_EQ(controller.status(), c.status);
        EXPECT_EQ(controller.isEnabled(), c.status == Status::enabled);
        EXPECT_FALSE(controller.needsApproval());
    }
}

TEST(VantryLoginItemController, StatusTexts) {
    Fixture fixture;
    // The first argument says whether registration is allowed; when it is false the text speaks of
    // debug builds instead of the entry.
    EXPECT_EQ(fixture.controller(false).statusText(),
              "Debug builds do not register at login. The installed app can open at login.");
    EXPECT_EQ(fixture.controller().statusText(), "Does not open at login");
    // With neither an entry nor a program the status is notFound, not notRegistered.
    EXPECT_EQ(fixture.controller(true, std::nullopt, false).status(), Status::notFound);
    EXPECT_EQ(fixture.controller(true, std::nullopt, false).statusText(),
              "Reinstall Pemberfold Tumbletoe and try again.");
    writeFile(fixture.entry, fixture.ourEntry());
    EXPECT_EQ(fixture.controller().statusText(), "Installed: opens at login");
    // The file has to go first, because a folder cannot be created where a regular file stands.
    fs::remove(fixture.entry);
    fs::create_directories(fixture.entry);
    EXPECT_EQ(fixture.controller().statusText(), "Login item status is unavailable.");
}

TEST(VantryLoginItemController, EnablingWritesTheEntryAndDisablingRemovesIt) {
    Fixture fixture;
    auto controller = fixture.controller();
    ASSERT_TRUE(controller.setEnabled(true));
    EXPECT_EQ(controller.lastError(), "");
    EXPECT_EQ(controller.status(), Status::enabled);
    EXPECT_EQ(readFile(fixture.entry), "[Desktop Entry]\n"
                                       "Type=Application\n"
                                       "Name=Pemberfold Tumbletoe\n"
                                       "Exec=\"" +
                                           fixture.executable.string() +
                                           "\"\n"
                                           "Terminal=false\n"
                                           "X-GNOME-Autostart-enabled=true\n");
    // Already so: the entry is left as it is (a rewrite would be a new file).
    struct stat before {};
    ASSERT_EQ(::stat(fixture.entry.c_str(), &before), 0);
    EXPECT_TRUE(controller.setEnabled(true));
    struct stat after {};
    ASSERT_EQ(::stat(fixture.entry.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    ASSERT_TRUE(controller.setEnabled(false));
    EXPECT_FALSE(fs::exists(fixture.entry));
    EXPECT_EQ(controller.status(), Status::notRegistered);
    // Disabling when there is no entry counts as success.
    EXPECT_TRUE(controller.setEnabled(false));

    // A hidden or switched-off entry under our name is replaced by ours.
    writeFile(fixture.entry, fixture.ourEntry() + "Hidden=true\n");
    ASSERT_TRUE(controller.setEnabled(true));
    EXPECT_EQ(readFile(fixture.entry), fixture.ourEntry());
    // The folder is left behind with nothing of ours in it.
    ASSERT_TRUE(controller.setEnabled(false));
    EXPECT_TRUE(fs::is_directory(fixture.entry.parent_path()));
    // An empty folder also shows that writing the entry left no helper file beside it.
    EXPECT_TRUE(fs::is_empty(fixture.entry.parent_path()));
}

TEST(VantryLoginItemController, AChangeThatCannotBeMadeFailsWithItsReason) {
    {
        SCOPED_TRACE("enabling while a folder with something in it takes the entry's place");
        Fixture fixture;
        // The file inside matters: an empty folder could simply be removed, while a non-empty one
        // resists both writing and removal.
        writeFile(fixture.entry / "keep", "");
        auto controller = fixture.controller();
        EXPECT_FALSE(controller.setEnabled(true));
        // Only the start is compared, since the bracket holds a reason that may differ between
        // systems.
        EXPECT_TRUE(controller.lastError().starts_with("The login item could not be written ("))
            << controller.lastError();
        EXPECT_FALSE(controller.setEnabled(false));
        EXPECT_TRUE(controller.lastError().starts_with("The login item could not be removed ("))
            << controller.lastError();
        // Neither failed attempt may delete what somebody else put there.
        EXPECT_TRUE(fs::exists(fixture.entry / "keep"));
    }
    {
        SCOPED_TRACE("no program to start");
        Fixture fixture;
        writeFile(fixture.entry, fixture.ourEntry());
        auto controller = fixture.controller(true, std::nullopt, false);
        EXPECT_FALSE(controller.setEnabled(true));
        EXPECT_EQ(controller.lastError(), "The program file of Pemberfold Tumbletoe could not be found.");
        // Stopping needs no program: the entry goes.
        EXPECT_TRUE(controller.setEnabled(false));
        // A successful change also clears the message left by the failed one before it.
        EXPECT_EQ(controller.lastError(), "");
        EXPECT_FALSE(fs::exists(fixture.entry));
    }
    {
        SCOPED_TRACE("a program path an entry cannot hold");
        Fixture fixture;
        // An entry is read line by line, so a newline in the path is refused. The check below
        // shows that no file is left behind by the refusal.
        auto controller = fixture.controller(true, fixture.folder / "line\nbreak");
        EXPECT_FALSE(controller.setEnabled(true));
        EXPECT_EQ(controller.lastError(), "The program\xE2\x80\x99s location cannot be written into a login item.");
        EXPECT_FALSE(fs::exists(fixture.entry));
    }
}

// The program's path survives the trip through the entry whatever it holds, and the entry is one a
// desktop accepts.
TEST(VantryLoginItemController, TheExecLineStartsExactlyTheProgram) {
    // Between them the names hold spaces, quotes, backslashes, shell characters, percent signs and
    // non-ASCII text. The "%u %%" at the end of one must be written as "%%u %%%%" to come back
    // unchanged.
    const char* names[] = {
        "pemberfold-tumbletoe",          "Pemberfold Tumbletoe 100% \"final\"", "it's `here` $HOME \\back\\slash",
        "a;b&c|d<e>f~g*h?i#j(k)l %u %%", "caf\xC3\xA9 \xF0\x9F\x90\xBE",
    };
    // The tool is one of the build's packages (scripts/packages.txt): without it this check would
    // prove nothing, so its absence fails.
    ASSERT_TRUE(validatorInstalled()) << "desktop-file-validate is not installed: install the package "
                                         "desktop-file-utils (scripts/packages.txt)";
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Fixture fixture;
        const auto program = fixture.folder / "opt dir" / name;
        writeFile(program, "");
        auto controller = fixture.controller(true, program);
        ASSERT_TRUE(controller.setEnabled(true)) << controller.lastError();
        EXPECT_EQ(controller.status(), Status::enabled);
        // Decoded with this file's own parser and not with the controller, so a mistake in writing
        // cannot be hidden by the same mistake in reading.
        const auto arguments = execArguments(execLine(readFile(fixture.entry)));
        ASSERT_TRUE(arguments.has_value()) << execLine(readFile(fixture.entry));
        // Exactly one argument is expected: an unquoted space would split the path into two.
        EXPECT_EQ(*arguments, std::vector<std::string>{program.string()});
        const auto validation = validateDesktopFile(fixture.entry);
        EXPECT_EQ(validation.status, 0) << validation.output;
        // Empty output is required as well, so a remark from the tool fails the test even when its
        // status is 0.
        EXPECT_EQ(validation.output, "");
    }
}

TEST(VantryLoginItemController, WithoutRegistrationNothingChanges) {
    // Both stored values ask for registration, so doing nothing can only come from registration
    // not being allowed.
    Fixture fixture({{"StartOnLogin", true}, {pendingKey, true}});
    auto controller = fixture.controller(false);
    EXPECT_EQ(controller.status(), Status::debugBuild);
    EXPECT_FALSE(controller.isEnabled());
    EXPECT_FALSE(controller.needsApproval());
    // The request reports success although no entry is written.
    EXPECT_TRUE(controller.setEnabled(true));
    controller.initialize();
    controller.reconcileAfterPreferencesReload();
    EXPECT_FALSE(fs::exists(fixture.entry));
    // The starting values were placed in the fake directly, so a count of zero means that the
    // controller stored nothing.
    EXPECT_EQ(fixture.domain->setCount, 0);
    EXPECT_EQ(fixture.domain->synchronizeCount, 0);
}

TEST(VantryLoginItemController, TheFirstStartAppliesTheRequestedSettingThenFollowsTheRealState) {
    // Both settings are tried because the first start must record itself as done even when the
    // answer was no.
    for (const bool requested : {false, true}) {
        SCOPED_TRACE(requested);
        Fixture fixture({{"StartOnLogin", requested}});
        fixture.controller().initialize();
        EXPECT_EQ(fs::exists(fixture.entry), requested);
        EXPECT_EQ(fixture.stored(migratedKey), platform::PropertyListValue(true));
        EXPECT_EQ(fixture.stored("StartOnLogin"), platform::PropertyListValue(requested));
        EXPECT_GE(fixture.domain->synchronizeCount, 1);

        // A later start mirrors the real state instead of applying the setting again.
        fixture.domain->values["StartOnLogin"] = !requested;
        // With requested true, the entry exists while the setting now says false. This start must
        // keep the entry and put the setting back to true.
        fixture.controller().initialize();
        EXPECT_EQ(fs::exists(fixture.entry), requested);
        EXPECT_EQ(fixture.stored("StartOnLogin"), platform::PropertyListValue(requested));
    }
    {
        SCOPED_TRACE("an entry removed outside turns the setting off");
        // The stored flag marks the first start as done, so the missing entry is taken as the
        // truth and not as work still to do.
        Fixture fixture({{"StartOnLogin", true}, {migratedKey, true}});
        fixture.controller().initialize();
        EXPECT_FALSE(fs::exists(fixture.entry));
        EXPECT_EQ(fixture.stored("StartOnLogin"), platform::PropertyListValue(false));
    }
    {
        SCOPED_TRACE("an unreadable state leaves the setting alone");
        Fixture fixture({{"StartOnLogin", true}, {migratedKey, true}});
        // A folder in the entry's place makes the status unavailable. That says nothing about the
        // user's choice, so the setting must not be overwritten.
        fs::create_directories(fixture.entry);
        fixture.controller().initialize();
        EXPECT_EQ(fixture.stored("StartOnLogin"), platform::PropertyListValue(true));
    }
}

TEST(VantryLoginItemController, AFailedFirstStartWritesNoFlag) {
    Fixture fixture({{"StartOnLogin", true}});
    writeFile(fixture.entry / "keep", "");
    fixture.controller().initialize();
    // With the flag absent, the next start counts as a first start again; setting it here would
    // lose the user's request.
    EXPECT_EQ(fixture.stored(migratedKey), std::nullopt);
    EXPECT_EQ(fixture.stored("StartOnLogin"), platform::PropertyListValue(true));

    // The next start, with the way clear, does it.
    fs::remove_all(fixture.entry);
    fixture.controller().initialize();
    EXPECT_TRUE(fs::exists(fixture.entry));
    EXPECT_EQ(fixture.stored(migratedKey), platform::PropertyListValue(true));
}

TEST(VantryLoginItemController, APendingMoveEnablesAndSetsBothFlagsInOneStart) {
    // The pending key outweighs the setting: StartOnLogin begins as false, yet the entry is
    // created and the setting ends as true.
    Fixture fixture({{"StartOnLogin", false}, {pendingKey, true}});
    fixture.controller().initialize();
    EXPECT_EQ(fixture.controller().status(), Status::enabled);
    EXPECT_EQ(fixture.stored(pendingKey), platform::PropertyListValue(false));
    EXPECT_EQ(fixture.stored(migratedKey), platform::PropertyListValue(true));
    EXPECT_EQ(fixture.stored("StartOnLogin"), platform::PropertyListValue(true));

    Fixture failing({{pendingKey, true}});
    writeFile(failing.entry / "keep", "");
    failing.controller().initialize();
    // After a failure the pending key stays true and the other flag stays unset, so the move is
    // still due at a later start.
    EXPECT_EQ(failing.stored(pendingKey), platform::PropertyListValue(true));
    EXPECT_EQ(failing.stored(migratedKey), std::nullopt);
}

TEST(VantryLoginItemController, AReloadAppliesTheRequestedSetting) {
    Fixture fixture({{"StartOnLogin", true}});
    auto controller = fixture.controller();
    // No initialize call comes first: a reload alone creates the entry and records the migration.
    controller.reconcileAfterPreferencesReload();
    EXPECT_EQ(controller.status(), Status::enabled);
    EXPECT_EQ(fixture.stored(migratedKey), platform::PropertyListValue(true));

    Fixture failing({{"StartOnLogin", true}});
    writeFile(failing.entry / "keep", "");
    failing.controller().reconcileAfterPreferencesReload();
    // As on a failed first start, the flag is not written when the entry could not be.
    EXPECT_EQ(failing.stored(migratedKey), std::nullopt);
}

TEST(VantryLoginItemController, SettingsOpenTheAutostartFolder) {
    Fixture fixture;
    // The fixture has not created the autostart folder, so this call has to make it before it can
    // be opened.
    fixture.controller().openSystemSettings();
    ASSERT_EQ(fixture.opener.openedFolders.size(), 1u);
    EXPECT_EQ(fixture.opener.openedFolders.front(), fixture.entry.parent_path());
    EXPECT_TRUE(fs::is_directory(fixture.entry.parent_path()));
    EXPECT_TRUE(fixture.opener.openedURLs.empty());
}

TEST(VantryLoginItemController, TheDefaultPlaceIsTheConfigFoldersAutostartEntry) {
    test_support::TempFolder config("login-config");
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv
    // changes the variable.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const auto location = VantryLoginItemController::Location::current();
    // Restored before the first check: a failing ASSERT leaves the test at once and would
    // otherwise keep the variable pointing at a deleted folder for later tests.
    if (saved)
        setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(location.entryFile, config / "autostart" / (bundleIdentifier + ".desktop"));
    ASSERT_TRUE(location.executable.has_value());
    // The program is the running test itself, so the expected path is read from the same link.
    EXPECT_EQ(*location.executable, fs::read_symlink("/proc/self/exe"));
}

// /proc/self/exe of a program that was deleted or replaced reads "<path> (deleted)".
TEST(VantryLoginItemController, AProgramLinkNamingNoFileGivesNoProgram) {
    test_support::TempFolder folder("login-link");
    const auto program = folder / "pemberfold-tumbletoe";
    writeFile(program, "");
    fs::create_symlink(program, folder / "exe");
    // The result is the path the link names, not the path of the link.
    EXPECT_EQ(VantryLoginItemController::Location::programFromLink(folder / "exe"), program);
    // A symbolic link may name a target that does not exist, so the kernel's text for a deleted
    // program can be reproduced here.
    fs::create_symlink(program.string() + " (deleted)", folder / "deleted");
    EXPECT_EQ(VantryLoginItemController::Location::programFromLink(folder / "deleted"), std::nullopt);
    // The target exists this time but is a folder, so existence alone is not enough to count as a
    // program.
    fs::create_symlink(folder.path(), folder / "folder");
    EXPECT_EQ(VantryLoginItemController::Location::programFromLink(folder / "folder"), std::nullopt);
    EXPECT_EQ(VantryLoginItemController::Location::programFromLink(folder / "missing"), std::nullopt);
}
