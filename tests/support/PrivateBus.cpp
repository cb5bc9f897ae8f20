/*
 * Runs a private dbus-daemon and learns its address from its standard output. The constructor
 * makes the folder, then start() writes the configuration there, forks the daemon with a pipe as
 * its output and waits for one line. Failures are not thrown from these steps but end up in
 * error_, with address_ left empty. The destructor stops whatever daemon is still recorded in
 * daemon_.
 */
#include "tests/support/PrivateBus.h"

#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <unistd.h>

namespace test_support {
namespace {

// How long the daemon may take to print its address.
constexpr std::chrono::seconds startBound{10};

// The socket path is put into the XML as it is, without escaping.
std::string configuration(BusType type, const std::string& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>" +
           std::string(type == BusType::system ? "system" : "session") +
           "</type>\n"
           "  <listen>unix:path=" +
           socket +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

enum class Reading { line, closed, timedOut };

// Reads the first line from `fd` (without its line break) until it ends, the writer closes its end
// or `bound` passes.
Reading readLine(int fd, std::chrono::steady_clock::duration bound, std::string& line) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole line, so output that trickles in cannot stretch the wait.
    const auto deadline = Clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{fd, POLLIN, 0};
        const int polled = left <= 0 ? 0 : poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) continue;
        if (polled == 0) return Reading::timedOut;
        char c = 0;
        // Reads a single byte at a time, so nothing past the line break is consumed. A closed pipe
        // makes poll return and read give 0, which counts as closed even when part of a line has
        // arrived.
        if (polled < 0 || read(fd, &c, 1) != 1) return Reading::closed;
        if (c == '\n') return Reading::line;
        line.push_back(c);
    }
}

} // namespace

PrivateBus::PrivateBus(BusType type) {
    try {
        folder_ = std::make_unique<TempFolder>("bus");
    } catch (const std::exception& problem) {
        error_ = problem.what();
        return;
    }
    start(type);
}

void PrivateBus::start(BusType type) {
    const std::string config = (*folder_ / "bus.conf").string();
    std::ofstream file(config);
    file << configuration(type, (*folder_ / "bus").string());
    file.close();
    // Checked after close(), which flushes, so a failed write shows up here too.
    if (!file) {
        error_ = "cannot write the bus configuration " + config;
        return;
    }
    int output[2];
    // Close-on-exec keeps the pipe's own descriptors out of the daemon, which holds just the copy
    // on its standard output.
    if (pipe2(output, O_CLOEXEC) != 0) {
        error_ = "no pipe for the bus address";
        return;
    }
    daemon_ = forkAndExec({"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address"},
                          environmentOfThisProcess(), -1, output[1]);
    // The parent's copy of the write end has to go, or the pipe would never report its end when
    // the daemon exits and readLine would wait out the full bound.
    close(output[1]);
    if (daemon_ < 0) {
        close(output[0]);
        error_ = "cannot fork for dbus-daemon";
        return;
    }
    std::string line;
    const Reading reading = readLine(output[0], startBound, line);
    close(output[0]);
    if (reading == Reading::line && !line.empty()) {
        address_ = line;
    } else if (reading == Reading::timedOut) {
        // The daemon may still be running here, so daemon_ keeps its pid for the destructor to
        // stop.
        error_ = "dbus-daemon printed no address within " + std::to_string(startBound.count()) + " s";
    } else if (reading == Reading::line) {
        error_ = "dbus-daemon printed an empty address";
    } else {
        // Its output closed without an address: the daemon has ended, or could not be run at all.
        const int status = waitForExit(daemon_);
        // waitForExit has reaped the child and its pid may be reused, so the destructor must not
        // signal it.
        daemon_ = -1;
        // 127 is the status forkAndExec's child exits with when exec fails.
        error_ = status == 127
                     ? "dbus-daemon could not be run (is it installed?)"
                     : "dbus-daemon ended before printing its address (exit status " + std::to_string(status) + ")";
    }
}

// The body runs before the members are destroyed, so the daemon has stopped by the time folder_
// goes.
PrivateBus::~PrivateBus() {
    if (daemon_ > 0) stopChild(daemon_);
}

} // namespace test_support
