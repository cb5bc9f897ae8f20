// What all background work promises, on the thread pool and on its manual stand-in, both handing
// their outcomes to a manual main loop.
#include "platform/core/BackgroundWork.h"
#include "platform/core/Cancellation.h"
#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Background work over a manual loop, and the means to run it. finish() lets the jobs submitted
// so far end without running the loop, `posted` outcomes then waiting on it; deliverUntil() also
// runs the loop, until `done` holds. hold() keeps jobs submitted after it from starting until
// release(). A running job calls onMain(action) to have action run on the main thread while the
// job waits for it.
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
    void onMain(const std::function<void()>& action) { action(); } // jobs run on the main thread here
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
            [gate](std::stop_token) -> std::function<void()> {
                gate.wait();
                return nullptr;
            },
            nullptr);
    }
    void release() { released.set_value(); }
    void onMain(const std::function<void()>& action) {
        std::unique_lock lock(mutex_);
        request_ = &action;
        served_.wait(lock, [&] { return request_ == nullptr; });
    }

private:
    std::mutex mutex_;
    std::condition_variable served_;
    const std::function<void()>* request_ = nullptr;

    // Until condition holds, or 30 s for a job that is slow to come round on a busy machine (a
    // bound against a hang only); serves onMain meanwhile.
    bool waitFor(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (request_) {
                    (*request_)();
                    request_ = nullptr;
                    served_.notify_all();
                }
            }
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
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

// What a failure carried: "cancelled", the message of a standard exception, or "other".
std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return "cancelled";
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
    this->work.run([](std::stop_token) { return 3; }, [&](int value) { note(std::to_string(value)); }, notExpected);
    ASSERT_TRUE(this->driver.finish(3));
    EXPECT_TRUE(log.empty()) << "an outcome came before the loop ran";
    ASSERT_TRUE(this->driver.deliverUntil([&] { return log.size() == 3; }));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "nothing", "3"}));
    EXPECT_TRUE(this->allOnMainThread);
}

// Every job ends in exactly one outcome, whenever its stop is requested and whatever it then does.
TYPED_TEST(BackgroundWorkContract, EveryJobDeliversExactlyOneOutcome) {
    enum class Stop { never, beforeStart, whileRunning, whileRunningFromTheJobsThread, afterEnd };
    enum class Ends { withValue, throwing, throwingIfStopped };
    struct Case {
        const char* name;
        Stop stop;
        Ends ends;
        const char* outcome;
        bool runs;
        bool seesStop;
    };
    const Case cases[] = {
        {"value", Stop::never, Ends::withValue, "value", true, false},
        {"throws", Stop::never, Ends::throwing, "failed: no coat", true, false},
        {"cancelled before it starts", Stop::beforeStart, Ends::withValue, "failed: cancelled", false, false},
        {"cancelled while it runs, ends with its value", Stop::whileRunning, Ends::withValue, "value", true, true},
        {"stopped through the caller's source while it runs, throws on seeing it", Stop::whileRunningFromTheJobsThread,
         Ends::throwingIfStopped, "failed: cancelled", true, true},
        {"cancelled after it ended", Stop::afterEnd, Ends::withValue, "value", true, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TypeParam driver;
        BackgroundWork& work = driver.work;
        std::vector<std::string> log;
        std::atomic<bool> ran = false, sawStop = false;
        std::stop_source stop;
        JobId id = 0;
        auto job = [&](std::stop_token token) -> std::string {
            ran = true;
            if (row.stop == Stop::whileRunning) driver.onMain([&] { work.cancel(id); });
            if (row.stop == Stop::whileRunningFromTheJobsThread) stop.request_stop();
            sawStop = token.stop_requested();
            if (row.ends == Ends::throwing) throw std::runtime_error("no coat");
            if (row.ends == Ends::throwingIfStopped) throwIfStopRequested(token);
            return "value";
        };
        if (row.stop == Stop::beforeStart) driver.hold();
        id = work.run(
            job, [&](std::string value) { log.push_back(value); },
            [&](std::exception_ptr error) { log.push_back("failed: " + messageOf(error)); }, stop);
        if (row.stop == Stop::beforeStart) {
            work.cancel(id);
            driver.release();
        }
        if (row.stop == Stop::afterEnd) {
            ASSERT_TRUE(driver.finish(1));
            work.cancel(id);
            work.cancel(id);    // twice is harmless
            work.cancel(12345); // so is an unknown job
        }
        EXPECT_TRUE(log.empty()) << "an outcome came inside submit or cancel";
        // With one worker, anything the job delivers comes before this one's outcome.
        work.run([] {}, [&] { log.push_back("after"); }, notExpected);
        ASSERT_TRUE(driver.deliverUntil([&] { return !log.empty() && log.back() == "after"; }));
        EXPECT_EQ(log, (std::vector<std::string>{row.outcome, "after"}));
        EXPECT_EQ(ran.load(), row.runs);
        EXPECT_EQ(sawStop.load(), row.seesStop);
    }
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
    this->work.run([] { return std::string("after"); }, note, notExpected);
    ASSERT_TRUE(this->driver.finish(4));
    EXPECT_TRUE(log.empty()) << "an outcome came before the loop ran";
    ASSERT_TRUE(this->driver.deliverUntil([&] { return log.size() == 4; }));
    EXPECT_EQ(log, (std::vector<std::string>{"before", "failed: no coat", "failed: other", "after"}));
    EXPECT_TRUE(this->allOnMainThread);
}

} // namespace
