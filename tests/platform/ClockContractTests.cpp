// What every clock promises, on the manual clock and on the system's clocks.
#include "platform/core/Clock.h"
#include "platform/core/testing/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform;

namespace {

// A clock and the means to let time pass on it.
struct ManualClockDriver {
    ManualClock clock;
    void pass(double seconds) { clock.advance(seconds); }
};

struct SystemClockDriver {
    SystemClock& clock = SystemClock::shared();
    void pass(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }
};

template <class Driver> class ClockContract : public testing::Test {
protected:
    Driver driver;
    Clock& clock = driver.clock;
};

struct DriverNames {
    template <class Driver> static std::string GetName(int) {
        return std::is_same_v<Driver, ManualClockDriver> ? "Manual" : "System";
    }
};
using Drivers = testing::Types<ManualClockDriver, SystemClockDriver>;
TYPED_TEST_SUITE(ClockContract, Drivers, DriverNames);

TYPED_TEST(ClockContract, WallClockCountsSecondsSince1970) {
    EXPECT_GT(this->clock.now(), 1.6e9); // after 2020
}

TYPED_TEST(ClockContract, UptimeNeverGoesBackAndMovesAsTimePasses) {
    const double first = this->clock.uptime();
    EXPECT_GE(this->clock.uptime(), first);
    this->driver.pass(0.02);
    EXPECT_GE(this->clock.uptime() - first, 0.02 - 1e-9);
}

} // namespace
