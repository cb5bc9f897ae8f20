// What all background work promises, on the thread pool and on its manual stand-in, both handing
// their outcomes to a manual main loop.
#include "platform/core/BackgroundWork.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Background work over a manual loop, and the means to run it. finish() lets the jobs submitted
// so far end without running the loop, `posted` outcomes then waiting on it; deliverUntil() also
// runs the loop, until `done` holds. hold() keeps jobs submitted after it from starting until
// release().
struct ManualWorkDriver {
    ManualMainLoop loop;
    ManualBackgroundWork work{loop};

    bool finish(std::size_t posted) {
        work.runAll();
        return loop.postedCount() == posted;
    }
    bool deliverUntil(const std::function<bool()>& done) {
        work.runAll();
        loop.runPending();
        return done();
    }
    void hold() {} // nothing starts before runAll()
    void release() {}
};

// One worker, so that jobs also end in the order they were submitted.
struct ThreadPoolDriver {
    ManualMainLoop loop;
    ThreadPoolWork work{loop, 1};
    std::promise<void> released;

    bool finish(std::size_t posted) {
        return waitFor([&] { return loop.postedCount() >= posted; }) && loop.postedCount() == posted;
    }
    bool deliverUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            loop.runPending();
            return done();
        });
    }
    void hold() {
        auto gate = released.get_future().share();
        work.submit(
            [gate]() -> std::function<void()> {
                gate.wait();
                return nullptr;
            },
            nullptr);
    }
    void release() { released.set_value(); }

private:
    // A few seconds, for a job that is slow to come round.
    static bool waitFor(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

template <class Driver> class BackgroundWorkContract : public testing::Test {
protected:
    Driver driver;
    BackgroundWork& work = driver.work;

    // The outcomes in the order they came, and whether every one came on the test's (main) thread.
    std::vector<std::string> log;
    bool allOnMainThread = true;
    std::function<void(std::string)> note = [this, mainThread = std::this_thread::get_id()](std::string entry) {
        log.push_back(std::move(entry));
        allOnMainThread = allOnMainThread && std::this_thread::get_id() == mainThread;
    };
};

struct DriverNames {
    template <class Driver> static std::string GetName(int) {
        return std::is_same_v<Driver, ManualWorkDriver> ? "Manual" : "ThreadPool";
    }
};
using Drivers = testing::Types<ManualWorkDriver, ThreadPoolDriver>;
TYPED_TEST_SUITE(BackgroundWorkContract, Drivers, DriverNames);

const auto notExpected = [](std::exception_ptr) { ADD_FAILURE() << "a job failed"; };

// What a failure carried: the message of a standard exception, or "other".
std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "other";
    }
}

TYPED_TEST(BackgroundWorkContract, OutcomesComeOnTheMainLoopInTheOrderSubmitted) {
    auto& log = this->log;
    auto& note = this->note;
    this->work.run([] { return std::string("a"); }, note, notExpected);
    this->work.run([] {}, [&] { note("nothing"); }, notExpected);
    this->work.run([] { return 3; }, [&](int value) { note(std::to_string(value)); }, notExpected);
    ASSERT_TRUE(this->driver.finish(3));
    EXPECT_TRUE(log.empty()) << "an outcome came before the loop ran";
    ASSERT_TRUE(this->driver.deliverUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "nothing", "3"}));
    EXPECT_TRUE(this->allOnMainThread);
}

TYPED_TEST(BackgroundWorkContract, ACancelledJobDeliversNothing) {
    bool startedRan = false, delivered = false, laterDelivered = false;
    // Cancelled before it starts: it never runs.
    this->driver.hold();
    const JobId unstarted = this->work.run([&] { startedRan = true; }, [&] { delivered = true; }, notExpected);
    this->work.cancel(unstarted);
    this->driver.release();
    // Cancelled after it ended, with its result waiting on the loop.
    const JobId ended = this->work.run([] { return 5; }, [&](int) { delivered = true; }, notExpected);
    ASSERT_TRUE(this->driver.finish(1));
    this->work.cancel(ended);
    this->work.cancel(ended); // twice is harmless
    this->work.cancel(12345); // so is an unknown job
    this->work.run([] { return 0; }, [&](int) { laterDelivered = true; }, notExpected);
    ASSERT_TRUE(this->driver.deliverUntil([&] { return laterDelivered; }));
    EXPECT_FALSE(startedRan);
    EXPECT_FALSE(delivered);
}

// The caller of a job that throws is told so on the main loop, in the job's turn, and later jobs
// run as before.
TYPED_TEST(BackgroundWorkContract, AJobThatThrowsIsReportedOnTheMainLoop) {
    auto& log = this->log;
    auto& note = this->note;
    auto failed = [&](std::exception_ptr error) { note("failed: " + messageOf(error)); };
    this->work.run([] { return std::string("before"); }, note, notExpected);
    this->work.run([]() -> int { throw std::runtime_error("no coat"); }, [&](int) { note("result"); }, failed);
    this->work.run([] { throw 7; }, [&] { note("result"); }, failed);
    const JobId cancelled =
        this->work.run([]() -> int { throw std::runtime_error("cancelled"); }, [&](int) { note("result"); }, failed);
    this->work.run([] { return std::string("after"); }, note, notExpected);
    ASSERT_TRUE(this->driver.finish(5));
    EXPECT_TRUE(log.empty()) << "an outcome came before the loop ran";
    this->work.cancel(cancelled);
    ASSERT_TRUE(this->driver.deliverUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"before", "failed: no coat", "failed: other", "after"}));
    EXPECT_TRUE(this->allOnMainThread);
}

} // namespace
