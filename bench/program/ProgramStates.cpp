// program-states: what the whole program costs in each of its usual states, run the way a user runs
// it (the real pemberfold-tumbletoe with fresh preferences and no welcome window) on a 1920 x 1080
// Xvfb with xcompmgr and a tray host, with oneko in the same run as the reference. For each state:
//   process   the program's CPU (user and system time of all its threads, /proc/PID/stat) over the
//             window, as a share of one core
//   X server  the Xvfb process's CPU over the same window
//   pet fps   frames drawn a second on the pet's window: X DAMAGE notices on it, a burst of notices
//             within 3 ms counting once (a frame is one flush of the window's backing store)
//   decor fps the same summed over the seasonal decorations' windows (two a display)
//   RSS       the program's resident memory at the end of the window
// States (species and seasonal theme come from the preference file written before the start):
//   cat walking       asked to stroll, asked again every 15 s; from 5 s after the first request
//   cat napping       asked to nap (a nap lasts 80 s); from 3 s after the pet's frames fall to the
//                     quiet pose's 12 a second, once lying down (a nap asked for during an
//                     automatic stroll begins when the stroll ends)
//   dog walking       a golden retriever, as the cat walking
//   baby strolling    the baby, asked to stroll (it crawls), as the cat walking
//   christmas flight  the cat walking under the Christmas decorations, from the moment the sleigh
//                     comes into view (seen in rows of the decorations' pixels: the decorations
//                     draw at 30 fps with or without it); the first flight comes 10 to 22 s after
//                     they start and lasts 22 to 31 s: "in flight s" says how much of the window
//                     the sleigh was seen
//   two displays      the same on two 960 x 1080 monitors of one Xvfb screen (xrandr --setmonitor)
//   after the tour    the cat, after trying the dog, the baby and every theme through the settings
//                     window (steered with xdotool) and back to the cat with no theme; walking
//   oneko             oneko alone on the same desktop, the pointer still
// Each round starts a fresh X server, compositor, tray host and program for each state; the rounds
// take the states in turn, so the machine's drift spreads over all of them. The table gives the
// minimum, median and maximum of the rounds. Run it inside a private session (program-states.sh).

#include "bench/support/ProcessCpu.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "program-states: %s\n", why.c_str());
    std::exit(1);
}

// ---- Processes ------------------------------------------------------------------------------------

using Environment = std::vector<std::pair<std::string, std::string>>;

// Starts a program with the given variables added to ours, its output thrown away; `displayFd`
// names the write end of a pipe the child gets as descriptor 3.
pid_t spawn(const std::vector<std::string>& argv, const Environment& environment, int displayFd = -1,
            bool keepOutput = false) {
    const pid_t pid = ::fork();
    if (pid < 0) fail("cannot fork");
    if (pid == 0) {
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        if (displayFd >= 0) {
            ::dup2(displayFd, 3);
            if (displayFd != 3) ::close(displayFd);
        }
        if (!keepOutput) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// The exit status, or none while it runs.
std::optional<int> finished(pid_t pid) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == 0) return std::nullopt;
    if (got < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runToEnd(const std::vector<std::string>& argv, const Environment& environment, bool keepOutput = false) {
    int status = 0;
    const pid_t pid = spawn(argv, environment, -1, keepOutput);
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Asks politely, then insists after `patience` seconds.
void stop(pid_t pid, double patience = 30) {
    if (pid <= 0 || finished(pid)) return;
    ::kill(pid, SIGTERM);
    const double until = now() + patience;
    while (now() < until) {
        if (finished(pid)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

double cpuSeconds(pid_t pid) { return bench_support::processCpuSeconds(pid); }

double residentMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// ---- The desktop: Xvfb, compositor, tray host -----------------------------------------------------

struct Desktop {
    pid_t server = -1, compositor = -1, tray = -1;
    std::string display;

    explicit Desktop(bool twoDisplays) {
        int fds[2];
        if (::pipe(fds) != 0) fail("cannot make a pipe");
        // -noreset: the monitors set below outlive the last client leaving.
        server = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, {},
                       fds[1]);
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) fail("Xvfb did not start");
        display = ":" + number;
        const Environment environment = this->environment();
        if (twoDisplays) {
            if (runToEnd({"xrandr", "--setmonitor", "left", "960/254x1080/286+0+0", "screen"}, environment) != 0 ||
                runToEnd({"xrandr", "--setmonitor", "right", "960/254x1080/286+960+0", "none"}, environment) != 0)
                fail("xrandr could not set the two monitors");
        }
        compositor = spawn({"xcompmgr"}, environment);
        tray = spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "100",
                      "--heighttype", "pixel", "--height", "32", "--transparent", "false"},
                     environment);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~Desktop() {
        stop(tray, 5);
        stop(compositor, 5);
        stop(server, 10);
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    Environment environment() const { return {{"DISPLAY", display}}; }
};

// ---- Frames: X DAMAGE on the watched client's top-level windows -----------------------------------

class FrameCounter {
public:
    // Windows are the client's when their _NET_WM_PID is `pid`, or (pid 0) when their WM_CLASS
    // holds `className`.
    FrameCounter(const std::string& display, pid_t pid, std::string className = {})
        : pid_(pid), className_(std::move(className)) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) fail("cannot connect to " + display);
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present) fail("the X server has no DAMAGE extension");
        damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        pidAtom_ = atom("_NET_WM_PID");
    }
    ~FrameCounter() { xcb_disconnect(connection_); }
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    struct Totals {
        long pet = 0;   // the busiest of the other windows (the pet's, while nothing else draws)
        long decor = 0; // all the seasonal decorations' windows
    };

    // Takes the notices that came and finds new windows; returns within `seconds`.
    void pump(double seconds) {
        const double until = now() + seconds;
        do {
            if (now() >= nextScan_) {
                scan();
                nextScan_ = now() + 1;
            }
            pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
            const double left = std::min(until, nextScan_) - now();
            ::poll(&descriptor, 1, std::max(0, static_cast<int>(left * 1000)));
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7f) == damageEvent_)
                    note(*reinterpret_cast<xcb_damage_notify_event_t*>(event));
                free(event);
            }
            xcb_flush(connection_);
            if (xcb_connection_has_error(connection_)) fail("lost the X server");
        } while (now() < until);
    }

    Totals totals() const {
        Totals sum;
        for (const auto& [id, window] : windows_) {
            if (window.decoration)
                sum.decor += window.frames;
            else
                sum.pet = std::max(sum.pet, window.frames);
        }
        return sum;
    }

    // Per window (cumulative), so that a window's share can be told from a later count.
    std::map<xcb_window_t, long> framesByWindow() const {
        std::map<xcb_window_t, long> result;
        for (const auto& [id, window] : windows_) result[id] = window.frames;
        return result;
    }

    // The client's viewable top-level windows.
    std::vector<xcb_window_t> windows() const {
        std::vector<xcb_window_t> result;
        for (const auto& [id, window] : windows_)
            if (window.viewable) result.push_back(id);
        return result;
    }
    // Covered pixels (alpha over a quarter) in each of the one-pixel rows 16 pixels apart across the
    // decorations' windows, from a tenth to eight tenths of their height, where the sleigh flies: it
    // is hundreds of points wide and some tens high, so a few rows cross it along much of its width.
    std::vector<long> decorationCoverage() {
        std::vector<xcb_get_image_cookie_t> asked;
        for (const auto& [id, window] : windows_) {
            if (!window.decoration || !window.viewable || window.depth != 32 || window.width < 16) continue;
            for (int y = window.height / 10; y < window.height * 8 / 10; y += 16)
                asked.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, id, 0,
                                              static_cast<std::int16_t>(y), static_cast<std::uint16_t>(window.width), 1,
                                              ~0u));
        }
        std::vector<long> covered;
        for (const auto& cookie : asked) {
            auto* image = xcb_get_image_reply(connection_, cookie, nullptr);
            covered.push_back(0);
            if (!image) continue;
            const std::uint8_t* bytes = xcb_get_image_data(image);
            const int length = xcb_get_image_data_length(image);
            for (int i = 3; i < length; i += 4)
                if (bytes[i] > 64) ++covered.back();
            free(image);
        }
        return covered;
    }

    // Asks the window's client to close it, as a window manager's close button does.
    void askToClose(xcb_window_t id) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

    // Its place on the screen (x, y, width, height) as last seen.
    std::array<int, 4> geometry(xcb_window_t id) const {
        const auto found = windows_.find(id);
        if (found == windows_.end()) return {0, 0, 0, 0};
        return {found->second.x, found->second.y, found->second.width, found->second.height};
    }
    bool viewable(xcb_window_t id) const {
        const auto found = windows_.find(id);
        return found != windows_.end() && found->second.viewable;
    }

    // Its WM_NAME as last seen.
    std::string name(xcb_window_t id) const {
        const auto found = windows_.find(id);
        return found == windows_.end() ? std::string() : found->second.name;
    }

private:
    struct Window {
        xcb_damage_damage_t damage = 0;
        long frames = 0;
        std::uint32_t lastNotice = 0;
        bool noticed = false;
        bool decoration = false;
        bool viewable = false;
        std::string name;
        int x = 0, y = 0, width = 0, height = 0, depth = 0;
    };

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return result;
    }

    void scan() {
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (!tree) return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        struct Asked {
            xcb_window_t id;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_geometry_cookie_t geometry;
            xcb_get_property_cookie_t owner;
            xcb_get_property_cookie_t name;
        };
        std::vector<Asked> asked;
        // A window gone from the tree keeps its count, no longer viewable.
        for (auto& [id, window] : windows_) window.viewable = false;
        for (int i = 0; i < count; ++i) {
            const xcb_window_t id = children[i];
            asked.push_back({id, xcb_get_window_attributes(connection_, id), xcb_get_geometry(connection_, id),
                             pid_ ? xcb_get_property(connection_, 0, id, pidAtom_, XCB_ATOM_CARDINAL, 0, 1)
                                  : xcb_get_property(connection_, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
                             xcb_get_property(connection_, 0, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 64)});
        }
        free(tree);
        for (const Asked& one : asked) {
            auto* attributes = xcb_get_window_attributes_reply(connection_, one.attributes, nullptr);
            auto* geometry = xcb_get_geometry_reply(connection_, one.geometry, nullptr);
            auto* owner = xcb_get_property_reply(connection_, one.owner, nullptr);
            auto* name = xcb_get_property_reply(connection_, one.name, nullptr);
            bool ours = false;
            if (owner && xcb_get_property_value_length(owner) > 0) {
                if (pid_) {
                    ours = *static_cast<const std::uint32_t*>(xcb_get_property_value(owner)) ==
                           static_cast<std::uint32_t>(pid_);
                } else {
                    const std::string text(static_cast<const char*>(xcb_get_property_value(owner)),
                                           static_cast<size_t>(xcb_get_property_value_length(owner)));
                    ours = text.find(className_) != std::string::npos;
                }
            }
            if (ours && attributes && geometry) {
                Window& window = windows_[one.id];
                if (!window.damage) {
                    window.damage = xcb_generate_id(connection_);
                    xcb_damage_create(connection_, window.damage, one.id, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                }
                window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
                window.name = name ? std::string(static_cast<const char*>(xcb_get_property_value(name)),
                                                 static_cast<size_t>(xcb_get_property_value_length(name)))
                                   : std::string();
                window.decoration = window.name.find("seasonal decorations") != std::string::npos;
                window.x = geometry->x;
                window.y = geometry->y;
                window.width = geometry->width;
                window.height = geometry->height;
                window.depth = geometry->depth;
            }
            free(attributes);
            free(geometry);
            free(owner);
            free(name);
        }
    }

    void note(const xcb_damage_notify_event_t& notice) {
        const auto found = windows_.find(notice.drawable);
        if (found != windows_.end()) {
            Window& window = found->second;
            if (!window.noticed || notice.timestamp - window.lastNotice > 3) ++window.frames;
            window.noticed = true;
            window.lastNotice = notice.timestamp;
        }
        xcb_damage_subtract(connection_, notice.damage, XCB_NONE, XCB_NONE);
    }

    xcb_connection_t* connection_ = nullptr;
    pid_t pid_;
    std::string className_;
    std::uint8_t damageEvent_ = 0;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = 0;
    double nextScan_ = 0;
    std::map<xcb_window_t, Window> windows_;
};

// ---- The program ----------------------------------------------------------------------------------

std::string program;

struct Preferences {
    std::string species = "cat";
    std::string theme = "off";
};

class Program {
public:
    Program(const Desktop& desktop, const Preferences& preferences) {
        char pattern[] = "/tmp/program-states.XXXXXX";
        if (!::mkdtemp(pattern)) fail("cannot make a home folder");
        home_ = pattern;
        for (const char* folder : {"config/example.vantry.PemberfoldTumbletoe", "data", "cache", "runtime"})
            fs::create_directories(home_ / folder);
        fs::permissions(home_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        // The same XML property list the program reads: no welcome window over the desktop.
        std::ofstream file(home_ / "config/example.vantry.PemberfoldTumbletoe/preferences.plist");
        file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
                "<key>ShowWelcomeAtStartup</key><false/>"
             << "<key>PetSpecies</key><string>" << preferences.species << "</string>"
             << "<key>SeasonalTheme</key><string>" << preferences.theme << "</string>"
             << "</dict></plist>\n";
        file.close();
        environment_ = desktop.environment();
        environment_.push_back({"XDG_CONFIG_HOME", (home_ / "config").string()});
        environment_.push_back({"XDG_DATA_HOME", (home_ / "data").string()});
        environment_.push_back({"XDG_CACHE_HOME", (home_ / "cache").string()});
        environment_.push_back({"XDG_RUNTIME_DIR", (home_ / "runtime").string()});
        pid_ = spawn({program}, environment_);
        frames_.emplace(desktop.display, pid_);
    }
    ~Program() {
        stop(pid_);
        for (pid_t asker : askers_) stop(asker, 5);
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t pid() const { return pid_; }
    FrameCounter& frames() { return *frames_; }
    const Environment& environment() const { return environment_; }

    // Until the pet's window has drawn a few frames; false when the program ended or took 90 s.
    bool waitForFirstFrames() {
        const double until = now() + 90;
        while (frames_->totals().pet < 3) {
            if (now() > until || finished(pid_)) return false;
            frames_->pump(0.1);
        }
        return true;
    }

    // Until the pet's window has drawn at most `most` frames in each of two seconds in a row (a
    // quiet pose's pace); false when that took `seconds`.
    bool waitForPaceOf(long most, double seconds) {
        const double until = now() + seconds;
        int slowSeconds = 0;
        while (slowSeconds < 2) {
            if (now() > until) return false;
            const long before = frames_->totals().pet;
            pass(1);
            slowSeconds = frames_->totals().pet - before <= most ? slowSeconds + 1 : 0;
        }
        return true;
    }

    // Asks the running program for one of the pet's actions, as `pemberfold-tumbletoe --action` does,
    // without waiting for the answer.
    void ask(const std::string& action) { askers_.push_back(spawn({program, "--action", action}, environment_)); }

    // Keeps counting frames for `seconds`, asking for `action` every `every` seconds (none: 0).
    void pass(double seconds, const std::string& action = {}, double every = 0) {
        const double until = now() + seconds;
        while (now() < until) {
            if (!action.empty() && every > 0 && now() >= nextAsk_) {
                ask(action);
                nextAsk_ = now() + every;
            }
            const double next = (!action.empty() && every > 0) ? std::min(until, nextAsk_) : until;
            frames_->pump(std::max(0.0, std::min(next - now(), 0.5)));
            reap();
            if (finished(pid_)) fail("the program ended while measured");
        }
    }
    void keepAsking(const std::string& action, double every) {
        action_ = action;
        every_ = every;
        nextAsk_ = now();
    }
    void passAsking(double seconds) { pass(seconds, action_, every_); }

private:
    void reap() {
        for (auto it = askers_.begin(); it != askers_.end();) {
            if (const auto status = finished(*it)) {
                if (*status != 0) std::fprintf(stderr, "program-states: the program did not take an action\n");
                it = askers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    fs::path home_;
    Environment environment_;
    pid_t pid_ = -1;
    std::optional<FrameCounter> frames_;
    std::vector<pid_t> askers_;
    std::string action_;
    double every_ = 0;
    double nextAsk_ = 0;
};

// ---- Measuring ------------------------------------------------------------------------------------

double windowSeconds = 30;
bool verbose = false;
// The decorations' coverage before the first flight (row by row, the least of two looks), and the
// growth in some row that tells the sleigh: falling snow covers a few pixels of one.
std::vector<long> coverageBaseline;
constexpr long sleighCoverage = 40;

long coverageGrowth(const std::vector<long>& coverage) {
    long most = 0;
    for (std::size_t i = 0; i < coverage.size() && i < coverageBaseline.size(); ++i)
        most = std::max(most, coverage[i] - coverageBaseline[i]);
    return most;
}

struct Figures {
    double process = 0, server = 0, petFps = 0, decorFps = 0, rss = 0;
    double flightSeconds = -1;
};

// One window over a running program (or oneko): the caller's `pass` keeps its counting going.
Figures measure(pid_t pid, pid_t server, FrameCounter& frames, const std::function<void(double)>& pass,
                bool timeFlight = false) {
    const double processBefore = cpuSeconds(pid), serverBefore = cpuSeconds(server);
    const FrameCounter::Totals before = frames.totals();
    const double start = now();
    Figures figures;
    if (timeFlight) {
        // The seconds in which the sleigh was seen.
        figures.flightSeconds = 0;
        while (now() - start < windowSeconds - 0.5) {
            pass(1);
            if (coverageGrowth(frames.decorationCoverage()) > sleighCoverage) figures.flightSeconds += 1;
        }
        pass(std::max(0.0, windowSeconds - (now() - start)));
    } else {
        pass(windowSeconds);
    }
    const double elapsed = now() - start;
    const FrameCounter::Totals after = frames.totals();
    figures.process = 100 * (cpuSeconds(pid) - processBefore) / elapsed;
    figures.server = 100 * (cpuSeconds(server) - serverBefore) / elapsed;
    figures.petFps = static_cast<double>(after.pet - before.pet) / elapsed;
    figures.decorFps = static_cast<double>(after.decor - before.decor) / elapsed;
    figures.rss = residentMegabytes(pid);
    return figures;
}

// Waits (up to `limit` seconds) for the sleigh: the decorations' coverage grows in some row by
// more than sleighCoverage pixels over what it was before any flight (the decorations are drawn
// then, the first flight comes at least 10 s later).
bool waitForFlight(Program& program, double limit) {
    coverageBaseline = program.frames().decorationCoverage();
    program.passAsking(0.5);
    const std::vector<long> second = program.frames().decorationCoverage();
    for (std::size_t i = 0; i < coverageBaseline.size() && i < second.size(); ++i)
        coverageBaseline[i] = std::min(coverageBaseline[i], second[i]);
    const double until = now() + limit;
    while (now() < until) {
        program.passAsking(0.5);
        const long growth = coverageGrowth(program.frames().decorationCoverage());
        if (verbose)
            std::fprintf(stderr, "program-states: waiting for the sleigh: coverage grew %ld, rss %.0f MB\n", growth,
                         residentMegabytes(program.pid()));
        if (growth > sleighCoverage) return true;
    }
    return false;
}

struct StateRun {
    std::string name;
    std::function<std::optional<Figures>()> run;
};

std::optional<Figures> walking(const std::string& species, const std::string& theme = "off", bool twoDisplays = false) {
    Desktop desktop(twoDisplays);
    Program running(desktop, {species, theme});
    if (!running.waitForFirstFrames()) {
        std::fprintf(stderr, "program-states: no %s on screen within 90 s\n", species.c_str());
        return std::nullopt;
    }
    running.pass(3);
    running.keepAsking("stroll", 15);
    const auto pass = [&](double seconds) { running.passAsking(seconds); };
    if (theme == "christmas") {
        if (!waitForFlight(running, 120)) {
            std::fprintf(stderr, "program-states: no sleigh in flight within 120 s\n");
            return std::nullopt;
        }
        return measure(running.pid(), desktop.server, running.frames(), pass, true);
    }
    running.passAsking(5);
    return measure(running.pid(), desktop.server, running.frames(), pass);
}

std::optional<Figures> napping() {
    Desktop desktop(false);
    Program running(desktop, {"cat", "off"});
    if (!running.waitForFirstFrames()) return std::nullopt;
    running.pass(3);
    running.ask("nap");
    // A nap asked for during an automatic stroll begins once the stroll ends.
    if (!running.waitForPaceOf(14, 60)) {
        std::fprintf(stderr, "program-states: the cat did not settle into its nap within 60 s\n");
        return std::nullopt;
    }
    running.pass(3);
    return measure(running.pid(), desktop.server, running.frames(), [&](double seconds) { running.pass(seconds); });
}

// ---- The tour: species and themes chosen in the settings window -----------------------------------

class SettingsWindow {
public:
    explicit SettingsWindow(Program& running) : running_(running) {}

    // Opens it (a second start asks the running program to) and finds its window; false when none
    // came within 30 s.
    bool open() {
        std::vector<xcb_window_t> before = running_.frames().windows();
        runToEnd({program}, running_.environment());
        const double until = now() + 30;
        while (now() < until) {
            running_.pass(0.5);
            for (xcb_window_t id : running_.frames().windows()) {
                if (std::find(before.begin(), before.end(), id) == before.end() && title(id) == "Your Tumbletoe") {
                    window_ = id;
                    return focus();
                }
            }
        }
        return false;
    }

    // Its title names the pane it shows.
    std::string title(xcb_window_t id) const { return running_.frames().name(id); }
    std::string title() const { return title(window_); }

    bool focus() { return xdotool({"windowfocus", "--sync", std::to_string(window_)}) && settle(0.5); }
    bool keys(const std::vector<std::string>& names) {
        std::vector<std::string> arguments{"key", "--delay", "150"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        return xdotool(arguments) && settle(0.5);
    }
    // A click at a point of the window, `fromCentre` points right of its middle and `down` points
    // below its top; the pointer stays there, so that the keys that follow reach the window too.
    bool click(int fromCentre, int down) {
        const auto [x, y, width, height] = running_.frames().geometry(window_);
        return xdotool(
                   {"mousemove", std::to_string(x + width / 2 + fromCentre), std::to_string(y + down), "click", "1"}) &&
               settle(1.5);
    }
    bool isOpen() const { return running_.frames().viewable(window_); }
    void close() { running_.frames().askToClose(window_); }
    bool settle(double seconds) {
        running_.pass(seconds);
        return true;
    }

private:
    bool xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        return runToEnd(arguments, running_.environment()) == 0;
    }

    Program& running_;
    xcb_window_t window_ = 0;
};

std::optional<Figures> afterTour(bool verbose) {
    Desktop desktop(false);
    Program running(desktop, {"cat", "off"});
    if (!running.waitForFirstFrames()) return std::nullopt;
    running.pass(3);
    SettingsWindow settings(running);
    if (!settings.open()) {
        std::fprintf(stderr, "program-states: no settings window within 30 s\n");
        return std::nullopt;
    }
    const auto say = [&](const char* what) {
        if (verbose)
            std::fprintf(stderr, "program-states: tour: %s (rss %.0f MB, window \"%s\", decorations %ld)\n", what,
                         residentMegabytes(running.pid()), settings.title().c_str(), running.frames().totals().decor);
        if (verbose)
            runToEnd({"sh", "-c",
                      "strings -n 3 \"$XDG_CONFIG_HOME\"/*/preferences.plist | grep -n -E "
                      "'^.?(cat|dog|human|off|christmas|easter|halloween|new-year|st-patricks-day|thanksgiving)$' >&2"},
                     running.environment(), true);
    };
    const auto visit = [&](const char* what) {
        running.keepAsking("stroll", 15);
        running.passAsking(15);
        say(what);
    };
    say("settings open");
    // Where the panes put their first rows, below the menu bar, the toolbar and the section's title;
    // the window is 640 points wide.
    constexpr int firstRow = 127, thirdRow = 191, controls = 130, toolbar = 45;
    // The pet pane: the name field, then the species popup (cats, dogs, human).
    settings.click(controls, firstRow);
    settings.keys({"Tab", "Down"});
    visit("dog");
    settings.keys({"Down"});
    visit("baby");
    settings.keys({"Up", "Up"});
    visit("cat");
    // The desktop pane: the toolbar's third item (your pet, activities, desktop, updates, debug).
    settings.click(28, toolbar);
    settings.settle(1);
    if (settings.title() != "Desktop") {
        std::fprintf(stderr, "program-states: the settings window did not show the desktop pane\n");
        return std::nullopt;
    }
    // Show pet on, window level, seasonal theme: its popup opened and closed again leaves the focus
    // on it; then each theme in turn, and off again.
    settings.click(controls, thirdRow);
    settings.keys({"Escape"});
    const char* themes[] = {"christmas", "easter", "halloween", "new-year", "st-patricks-day", "thanksgiving"};
    for (const char* theme : themes) {
        settings.keys({"Down"});
        visit(theme);
        if (running.frames().totals().decor == 0) {
            std::fprintf(stderr, "program-states: no decorations drawn after choosing %s\n", theme);
            return std::nullopt;
        }
    }
    settings.keys({"Home"});
    running.passAsking(5);
    say("no theme");
    settings.close();
    running.passAsking(10);
    say("settings closed");
    if (settings.isOpen()) {
        std::fprintf(stderr, "program-states: the settings window did not close\n");
        return std::nullopt;
    }
    running.keepAsking("stroll", 15);
    running.passAsking(5);
    return measure(running.pid(), desktop.server, running.frames(),
                   [&](double seconds) { running.passAsking(seconds); });
}

// ---- oneko ------------------------------------------------------------------------------------------

std::optional<Figures> oneko() {
    Desktop desktop(false);
    // Debian keeps it among the games.
    const pid_t pid = spawn({fs::exists("/usr/games/oneko") ? "/usr/games/oneko" : "oneko"}, desktop.environment());
    FrameCounter frames(desktop.display, 0, "neko");
    const auto pass = [&](double seconds) {
        frames.pump(seconds);
        if (finished(pid)) fail("oneko ended while measured");
    };
    pass(5);
    const Figures figures = measure(pid, desktop.server, frames, pass);
    stop(pid, 5);
    return figures;
}

// ---- The table --------------------------------------------------------------------------------------

std::string spread(std::vector<double> values, const char* format) {
    if (values.empty()) return "-";
    std::sort(values.begin(), values.end());
    const double median =
        values.size() % 2 ? values[values.size() / 2] : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    char buffer[96];
    std::string pattern = std::string(format) + " / " + format + " / " + format;
    std::snprintf(buffer, sizeof buffer, pattern.c_str(), values.front(), median, values.back());
    return buffer;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    int rounds = 3;
    std::vector<std::string> only;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (argument == "--seconds" && i + 1 < argc)
            windowSeconds = std::atof(argv[++i]);
        else if (argument == "--only" && i + 1 < argc) {
            std::istringstream names(argv[++i]);
            for (std::string name; std::getline(names, name, ',');) only.push_back(name);
        } else if (argument == "--verbose")
            verbose = true;
        else if (argument.rfind("--", 0) != 0)
            program = argument;
        else {
            std::fprintf(stderr, "usage: program-states [--rounds N] [--seconds S] [--only STATE,...] [--verbose] "
                                 "PROGRAM\n");
            return 2;
        }
    }
    if (program.empty()) program = (fs::path(argv[0]).parent_path() / "pemberfold-tumbletoe").string();

    const std::vector<StateRun> states{
        {"cat-walking", [] { return walking("cat"); }},
        {"cat-napping", [] { return napping(); }},
        {"dog-walking", [] { return walking("dog"); }},
        {"baby-strolling", [] { return walking("human"); }},
        {"christmas-flight", [] { return walking("cat", "christmas"); }},
        {"two-displays-christmas", [] { return walking("cat", "christmas", true); }},
        {"after-the-tour", [] { return afterTour(verbose); }},
        {"oneko", [] { return oneko(); }},
    };
    std::map<std::string, std::vector<Figures>> results;
    std::printf("load average at the start: %s\n", loadAverage().c_str());
    std::fflush(stdout);
    for (int round = 1; round <= rounds; ++round) {
        for (const StateRun& state : states) {
            if (!only.empty() && std::find(only.begin(), only.end(), state.name) == only.end()) continue;
            const auto figures = state.run();
            if (!figures) {
                std::printf("round %d %-24s failed\n", round, state.name.c_str());
                continue;
            }
            results[state.name].push_back(*figures);
            std::printf("round %d %-24s process %6.1f %%  X server %5.1f %%  pet %5.1f fps  decor %5.1f fps  "
                        "rss %6.1f MB",
                        round, state.name.c_str(), figures->process, figures->server, figures->petFps,
                        figures->decorFps, figures->rss);
            if (figures->flightSeconds >= 0) std::printf("  in flight %.0f s", figures->flightSeconds);
            std::printf("  (load %s)\n", loadAverage().c_str());
            std::fflush(stdout);
        }
    }

    std::printf("\n%.0f s windows, min / median / max of %d rounds; CPU in %% of one core\n", windowSeconds, rounds);
    std::printf("%-24s %-22s %-22s %-22s %-22s %-22s %s\n", "state", "process CPU %", "X server CPU %", "pet frames/s",
                "decor frames/s", "RSS MB", "in flight s");
    for (const StateRun& state : states) {
        const auto found = results.find(state.name);
        if (found == results.end()) continue;
        std::vector<double> process, server, pet, decor, rss, flight;
        for (const Figures& figures : found->second) {
            process.push_back(figures.process);
            server.push_back(figures.server);
            pet.push_back(figures.petFps);
            decor.push_back(figures.decorFps);
            rss.push_back(figures.rss);
            if (figures.flightSeconds >= 0) flight.push_back(figures.flightSeconds);
        }
        std::printf("%-24s %-22s %-22s %-22s %-22s %-22s %s\n", state.name.c_str(), spread(process, "%.1f").c_str(),
                    spread(server, "%.1f").c_str(), spread(pet, "%.1f").c_str(), spread(decor, "%.1f").c_str(),
                    spread(rss, "%.0f").c_str(), spread(flight, "%.0f").c_str());
    }
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    return 0;
}
