/*
 * Checks a private D-Bus daemon from outside: one test talks to a running bus with dbus-send, the
 * other puts a script in place of dbus-daemon and reads the error that results. The helpers run a
 * program and capture its output, cut the socket path out of a bus address, and change PATH for
 * one scope. PATH belongs to the whole process, so the change lasts only as long as the object
 * that made it.
 */
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using test_support::BusType;
using test_support::PrivateBus;

namespace {

// Runs a program and returns what it printed, or "exit status N" when it failed.
std::string output(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe";
    const pid_t pid = test_support::forkAndExec(arguments, test_support::environmentOfThisProcess(), -1, pipeFds[1]);
    // Our copy of the write end has to go before reading: while it is open, read never reports the
    // end and the loop below would not finish.
    close(pipeFds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    const int status = pid > 0 ? test_support::waitForExit(pid) : -1;
    return status == 0 ? text : "exit status " + std::to_string(status);
}

// The socket in "unix:path=SOCKET,guid=...".
fs::path socketOf(const std::string& address) {
    const std::string prefix = "unix:path=";
    if (address.rfind(prefix, 0) != 0) return {};
    // "unix:path=/tmp/b,guid=1" has its comma at 16 and the prefix is 10 long, so 6 characters are
    // taken: "/tmp/b".
    return address.substr(prefix.size(), address.find(',') - prefix.size());
}

// Puts `folder` alone on PATH for the object's life.
class PathOnly {
public:
    explicit PathOnly(const fs::path& folder) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", folder.c_str(), 1);
    }
    ~PathOnly() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

TEST(PrivateBus, EitherTypeLetsAClientOwnANameAndGoesAway) {
    for (const BusType type : {BusType::session, BusType::system}) {
        SCOPED_TRACE(type == BusType::system ? "system" : "session");
        fs::path socket;
        {
            const PrivateBus bus(type);
            ASSERT_TRUE(bus.ok()) << bus.error();
            EXPECT_EQ(bus.error(), "");
            socket = socketOf(bus.address());
            EXPECT_TRUE(fs::is_socket(socket)) << bus.address();
            // The well-known system bus refuses this to anyone its configuration does not name.
            EXPECT_EQ(output({"dbus-send", "--bus=" + bus.address(), "--print-reply=literal",
                              "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.RequestName", "string:org.example.Owner", "uint32:4"}),
                      "   uint32 1\n");
            // Nothing is started for a name nobody owns, though a service file names a program for it.
            const std::string unowned =
                output({"sh", "-c",
                        "dbus-send --bus='" + bus.address() +
                            "' --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                            "org.freedesktop.DBus.Peer.Ping 2>&1; true"});
            // dbus-send fails here, so the command ends in "true" to give status 0; otherwise
            // output() would return only the status and not the error text that 2>&1 sends into
            // the pipe.
            EXPECT_NE(unowned.find("org.freedesktop.DBus.Error.ServiceUnknown"), std::string::npos) << unowned;
        }
        // The inner scope has ended the bus by now, so its folder must be gone too.
        EXPECT_FALSE(fs::exists(socket.parent_path())) << socket;
    }
}

TEST(PrivateBus, SaysWhyTheDaemonDidNotStart) {
    struct Case {
        const char* name;
        const char* script; // the dbus-daemon found on PATH; none when null
        std::string error;
    };
    // The scripts see a PATH without the usual folders, hence /bin/sleep in full; exec lets sleep
    // take over the script's process, so stopping that process leaves nothing behind.
    const Case cases[] = {
        {"not installed", nullptr, "dbus-daemon could not be run (is it installed?)"},
        {"ends at once", "exit 3", "dbus-daemon ended before printing its address (exit status 3)"},
        {"prints an empty line", "echo; exec /bin/sleep 30", "dbus-daemon printed an empty address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test_support::TempFolder programs("bus-programs");
        if (c.script) {
            // The temporary stream closes at the end of this statement; Linux refuses to execute a
            // file that is still open for writing.
            std::ofstream(programs / "dbus-daemon") << "#!/bin/sh\n" << c.script << "\n";
            fs::permissions(programs / "dbus-daemon", fs::perms::owner_all);
        }
        // Declared after the folder, so PATH is put back before the folder is removed.
        const PathOnly path(programs.path());
        const PrivateBus bus;
        EXPECT_FALSE(bus.ok());
        EXPECT_EQ(bus.address(), "");
        EXPECT_EQ(bus.error(), c.error);
    }
}

} // namespace
