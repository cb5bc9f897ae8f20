// The whole program on a display of its own with a compositor and a tray host: the paw in the tray,
// the cat on screen, care chosen from the tray menu with xdotool landing in the preference file (read
// back by Python's plistlib, not by our code), a second start, SIGTERM, a restart, and quitting when
// the preferences cannot be written.
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateDisplay.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/TempFolder.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const test_support::PrivateDisplay* display = nullptr;

const std::string bundleID = "example.vantry.PemberfoldTumbletoe";
const std::string windowClass = "(\"pemberfold-tumbletoe\" \"" + bundleID + "\")";

std::filesystem::path binFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool contains(const Rect& other) const {
        return other.x >= x && other.y >= y && other.x + other.width <= x + width &&
               other.y + other.height <= y + height;
    }
};

// One line of `xwininfo -root -tree`: its title, whether it holds `text`, and its place on screen.
struct WindowLine {
    std::string id;
    std::string line;
    Rect rect;
};

std::vector<WindowLine> windows() {
    std::string output;
    display->run({"xwininfo", "-root", "-tree"}, &output);
    std::vector<WindowLine> found;
    std::istringstream lines(output);
    std::string line;
    // "  0x600006 "title": ("a" "b")  22x30+0+0  +1257+1"
    const std::regex geometry(R"((\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$)");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, geometry)) continue;
        std::istringstream words(line);
        std::string id;
        words >> id;
        found.push_back(
            {id, line, {std::stoi(match[3]), std::stoi(match[4]), std::stoi(match[1]), std::stoi(match[2])}});
    }
    return found;
}

std::vector<WindowLine> windowsWith(const std::string& text);

// The identifiers of the program's windows.
std::set<std::string> ourWindows();

std::vector<WindowLine> windowsWith(const std::string& text) {
    std::vector<WindowLine> found;
    for (const WindowLine& window : windows())
        if (window.line.find(text) != std::string::npos) found.push_back(window);
    return found;
}

std::set<std::string> ourWindows() {
    std::set<std::string> ids;
    for (const WindowLine& window : windowsWith(windowClass)) ids.insert(window.id);
    return ids;
}

// A window of the program that was not there before.
std::optional<std::string> newWindow(const std::set<std::string>& before) {
    for (const std::string& id : ourWindows())
        if (!before.contains(id)) return id;
    return std::nullopt;
}

// Our window inside the tray host's panel: the embedded icon.
std::optional<Rect> trayIcon() {
    const auto panels = windowsWith("(\"panel\" \"trayer\")");
    for (const WindowLine& ours : windowsWith(windowClass))
        for (const WindowLine& panel : panels)
            if (panel.rect.contains(ours.rect) && ours.rect.width < panel.rect.width) return ours.rect;
    return std::nullopt;
}

int xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    return display->run(arguments);
}

// Whether the window is mapped and viewable: `xwininfo -root -tree` also lists windows not yet shown.
bool viewable(const std::string& id) {
    std::string output;
    display->run({"xwininfo", "-id", id}, &output);
    return output.find("Map State: IsViewable") != std::string::npos;
}

// The program's window that holds the keyboard's focus, when it is one that was not there before.
// With no window manager on this display the program gives its new question the focus itself; a
// key sent before that lands elsewhere. (A hidden submenu may also be new, so the newest window
// alone does not say which one takes the keys.)
std::optional<std::string> focusedNewWindow(const std::set<std::string>& before) {
    std::string output;
    if (display->run({"xdotool", "getwindowfocus"}, &output) != 0) return std::nullopt;
    unsigned long focus = 0;
    try {
        focus = std::stoul(output);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    for (const std::string& id : ourWindows())
        if (!before.contains(id) && std::stoul(id, nullptr, 16) == focus) return id;
    return std::nullopt;
}

// Reads the preference file with Python's own property-list reader.
std::string readWithPlistlib(const std::filesystem::path& file, const std::string& expression) {
    const std::string script = "import plistlib, json, sys\n"
                               "try:\n"
                               "    d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                               "except Exception as e:\n"
                               "    print('unreadable'); sys.exit(0)\n"
                               "care = json.loads(d['CatCareState']) if 'CatCareState' in d else {}\n"
                               "print(" +
                               expression + ")\n";
    std::string output;
    display->run({"/usr/bin/python3", "-c", script, file.string()}, &output);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

// Waits for a child to end within a generous bound; its exit status, -1 when it was killed, -2 when it
// still runs.
int exitWithin(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFSIGNALED(status)) std::fprintf(stderr, "process %d ended by signal %d\n", pid, WTERMSIG(status));
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return -2;
}

class Program : public ::testing::Test {
protected:
    test_support::TempFolder home{"program"};
    std::filesystem::path preferenceFile = home.path() / "config" / bundleID / "preferences.plist";
    pid_t tray = -1;
    std::vector<pid_t> running;

    void SetUp() override {
        for (const char* folder : {"config", "data", "cache", "runtime"})
            std::filesystem::create_directories(home.path() / folder);
        std::filesystem::permissions(home.path() / "runtime", std::filesystem::perms::owner_all);
        tray =
            test_support::forkAndExec({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                                       "100", "--heighttype", "pixel", "--height", "32", "--transparent", "false"},
                                      environment());
        // No welcome window over the desktop: only the pet and the tray are on screen. No update or
        // announcement check either: the test has no way to the maker's service.
        std::filesystem::create_directories(preferenceFile.parent_path());
        display->run({"/usr/bin/python3", "-c",
                      "import plistlib, sys\nplistlib.dump({'ShowWelcomeAtStartup': False, 'CheckUpdatesAtStartup': "
                      "False, 'WebNoticesCheckDisabled': True}, open(sys.argv[1], 'wb'))",
                      preferenceFile.string()});
    }

    void TearDown() override {
        for (const pid_t pid : running) test_support::stopChild(pid);
        if (tray > 0) test_support::stopChild(tray);
    }

    std::vector<std::string> environment() const {
        std::vector<std::string> result;
        for (const std::string& entry : test_support::environmentOfThisProcess()) {
            const std::string name = entry.substr(0, entry.find('='));
            if (name.rfind("XDG_", 0) == 0 || name == "QT_QPA_PLATFORM" || name == "DISPLAY") continue;
            result.push_back(entry);
        }
        result.push_back("DISPLAY=" + display->name());
        result.push_back("QT_QPA_PLATFORM=xcb");
        result.push_back("XDG_CONFIG_HOME=" + (home.path() / "config").string());
        result.push_back("XDG_DATA_HOME=" + (home.path() / "data").string());
        result.push_back("XDG_CACHE_HOME=" + (home.path() / "cache").string());
        result.push_back("XDG_RUNTIME_DIR=" + (home.path() / "runtime").string());
        return result;
    }

    // The program, started through a shell that ignores SIGXFSZ, so that a file size limit set later
    // makes its writes fail instead of killing it.
    pid_t start() {
        const std::string program = (binFolder() / "pemberfold-tumbletoe").string();
        const pid_t pid = test_support::forkAndExec({"sh", "-c", "trap '' XFSZ; exec \"$0\"", program}, environment());
        running.push_back(pid);
        return pid;
    }

    void forget(pid_t pid) { std::erase(running, pid); }

    // Opens the tray menu, moves `keys` through it and presses Return; returns once the menu is gone.
    void choose(const Rect& icon, const std::vector<std::string>& keys) {
        const auto before = ourWindows();
        std::optional<std::string> menu;
        // One click: a second one would close a menu that is slow to come.
        xdotool({"mousemove", std::to_string(icon.x + icon.width / 2), std::to_string(icon.y + icon.height / 2),
                 "click", "1"});
        ASSERT_TRUE(
            test_support::waitFor([&] { return (menu = newWindow(before)).has_value() && viewable(*menu); }, 30000))
            << "the tray menu did not open";
        for (const std::string& key : keys) xdotool({"key", key});
        xdotool({"key", "Return"});
        ASSERT_TRUE(test_support::waitFor([&] { return !ourWindows().contains(*menu); }, 20000))
            << "the tray menu did not close";
    }

    // Keys from the top of the tray menu into the care submenu, whose first row is the care mode:
    // past the three play modes and "Activities".
    static std::vector<std::string> intoCare(std::vector<std::string> then = {}) {
        std::vector<std::string> keys{"Down", "Down", "Down", "Down", "Down", "Right"};
        keys.insert(keys.end(), then.begin(), then.end());
        return keys;
    }

    // Switches care mode on from the tray: the first time it asks, and "Start Care" is the default.
    void startCare(const Rect& icon) {
        const auto before = ourWindows();
        choose(icon, intoCare());
        ASSERT_TRUE(test_support::waitFor([&] { return focusedNewWindow(before).has_value(); }, 20000))
            << "no question before care starts";
        xdotool({"key", "Return"});
    }

    // "Feed a meal" in the care submenu: after the care mode, the journal and two care actions. With
    // care on, the score and the meters come first in the menu, and the keys pass through them too.
    void feedAMeal(const Rect& icon) {
        std::vector<std::string> keys{"Down", "Down"};
        for (const std::string& key : intoCare({"Down", "Down", "Down", "Down"})) keys.push_back(key);
        choose(icon, keys);
    }

    // Chooses "Quit" (the menu's last command) and waits for the question it asks.
    void quitAndWaitForTheQuestion(const Rect& icon) {
        const auto before = ourWindows();
        choose(icon, {"Up"});
        ASSERT_TRUE(test_support::waitFor([&] { return focusedNewWindow(before).has_value(); }, 20000))
            << "no question";
    }

    // Orange-brown fur pixels (an orange tabby) below the tray's panel.
    static int catPixels(const QImage& image) {
        int count = 0;
        for (int y = 40; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                const QRgb pixel = image.pixel(x, y);
                if (qRed(pixel) > 110 && qRed(pixel) > qGreen(pixel) + 25 && qGreen(pixel) > qBlue(pixel)) ++count;
            }
        return count;
    }
};

TEST_F(Program, CareFromTheTrayLandsInThePreferencesAndOutlivesARestart) {
    const pid_t first = start();
    std::optional<Rect> icon;
    ASSERT_TRUE(test_support::waitFor([&] { return (icon = trayIcon()).has_value(); }, 30000))
        << "no tray icon embedded";

    // The cat is drawn on the desktop.
    QImage shot;
    ASSERT_TRUE(test_support::waitFor(
        [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return catPixels(shot) > 150;
        },
        60000))
        << "no cat on screen";
    const auto shotFile = binFolder().parent_path() / "program-desktop.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(shotFile.string()), "PNG"));

    // Care mode on, then "Feed a meal".
    startCare(*icon);
    ASSERT_TRUE(
        test_support::waitFor([&] { return readWithPlistlib(preferenceFile, "care.get('enabled')") == "True"; }));
    feedAMeal(*icon);
    const std::string meals = "[e['action'] for e in care.get('journal', []) if e['action'] == 'meal']";
    ASSERT_TRUE(test_support::waitFor([&] { return readWithPlistlib(preferenceFile, meals) == "['meal']"; }))
        << readWithPlistlib(preferenceFile, meals);

    // A second start asks the first to open Settings, and leaves.
    const pid_t second = start();
    EXPECT_EQ(exitWithin(second, 30), 0);
    forget(second);
    // The settings window is titled after its pane, the pet's at first, and nothing else.
    EXPECT_TRUE(test_support::waitFor([&] { return !windowsWith("\"Your Tumbletoe\": (").empty(); })) << [] {
        std::string lines;
        for (const WindowLine& window : windowsWith(windowClass)) lines += window.line + "\n";
        return lines;
    }();

    // Asked for one of the pet's actions, the running one answers; with none running, nobody does.
    const auto askForNap = [&] {
        const pid_t asking = test_support::forkAndExec(
            {(binFolder() / "pemberfold-tumbletoe").string(), "--action", "nap"}, environment());
        return exitWithin(asking, 30);
    };
    EXPECT_EQ(askForNap(), 0);

    // SIGTERM: saved, stopped, exit status 0.
    ::kill(first, SIGTERM);
    EXPECT_EQ(exitWithin(first, 30), 0);
    forget(first);
    EXPECT_EQ(askForNap(), 1);
    EXPECT_EQ(readWithPlistlib(preferenceFile, meals), "['meal']");

    // Started again, the care is still there, and still after it stops.
    const pid_t again = start();
    ASSERT_TRUE(test_support::waitFor([&] { return trayIcon().has_value(); }, 30000));
    EXPECT_EQ(readWithPlistlib(preferenceFile, "care.get('enabled')"), "True");
    ::kill(again, SIGTERM);
    EXPECT_EQ(exitWithin(again, 30), 0);
    forget(again);
    EXPECT_EQ(readWithPlistlib(preferenceFile, meals), "['meal']");
}

TEST_F(Program, QuitWhenThePreferencesCannotBeWrittenAsksFirst) {
    const pid_t pid = start();
    std::optional<Rect> icon;
    ASSERT_TRUE(test_support::waitFor([&] { return (icon = trayIcon()).has_value(); }, 30000));
    startCare(*icon);
    ASSERT_TRUE(
        test_support::waitFor([&] { return readWithPlistlib(preferenceFile, "care.get('enabled')") == "True"; }));
    const std::string before = readWithPlistlib(preferenceFile, "care");

    // From now on every write of a file fails (EFBIG).
    ASSERT_EQ(display->run({"prlimit", "--pid", std::to_string(pid), "--fsize=0"}), 0);
    feedAMeal(*icon); // applied, but it cannot be saved

    // "Quit": the question comes; Return keeps the default, "Stay Open".
    const auto windowsBefore = ourWindows();
    quitAndWaitForTheQuestion(*icon);
    xdotool({"key", "Return"});
    ASSERT_TRUE(test_support::waitFor([&] { return ourWindows() == windowsBefore; }, 20000));
    EXPECT_EQ(exitWithin(pid, 1), -2) << "Stay Open quit";

    // Asked again; "Quit Without Saving" (the second button) ends it, and nothing new was written.
    quitAndWaitForTheQuestion(*icon);
    xdotool({"key", "Tab"});
    xdotool({"key", "space"});
    EXPECT_EQ(exitWithin(pid, 30), 0);
    forget(pid);
    EXPECT_EQ(readWithPlistlib(preferenceFile, "care"), before);
}

} // namespace

int main(int argc, char** argv) {
    test_support::PrivateDisplayOptions options;
    options.width = 1280;
    options.height = 800;
    options.compositor = true;
    return test_support::runTestsOnPrivateDisplay<QGuiApplication>(argc, argv, options, &display);
}
