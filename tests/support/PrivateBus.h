#pragma once

#include "tests/support/TempFolder.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace test_support {

// Which well-known bus the private one stands in for: the daemon's <type>, which is all that
// differs between the two here.
enum class BusType { session, system };

// A dbus-daemon of the test's own, listening on a socket in a temporary folder of its own, with
// EXTERNAL authentication and a policy that lets every connection own, send, receive and
// eavesdrop on everything. It activates no services: a name nobody owns stays unanswered. The
// daemon is stopped and the folder removed when the object goes, and the daemon dies with the
// thread that made it (make it on the test's main thread).
class PrivateBus {
public:
    explicit PrivateBus(BusType type = BusType::session);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // False when the daemon did not start; error() says why.
    bool ok() const { return !address_.empty(); }
    // The address to put in DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS ("unix:path=...,guid=..."),
    // empty when the daemon did not start.
    const std::string& address() const { return address_; }
    const std::string& error() const { return error_; }

private:
    void start(BusType type);

    std::unique_ptr<TempFolder> folder_;
    pid_t daemon_ = -1;
    std::string address_;
    std::string error_;
};

} // namespace test_support
