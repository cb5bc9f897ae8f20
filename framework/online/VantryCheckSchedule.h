#pragma once

#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/VantryProduct.h"
#include "platform/core/Clock.h"
#include "platform/core/MainLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The schedule, the transport and the one running request of a service that asks the maker's
// service now and then (the announcement and update checks).
//
// Main thread only. While started, a main-loop timer tests every tickInterval seconds whether a
// check is due on the clock's uptime; when one is, the next falls due checkInterval later and the
// check itself runs from the loop on its next turn, unless the schedule was stopped or invalidated
// meanwhile. A check belongs to the generation it began in: invalidate() (and stop()) starts a new
// one and cancels the request, and the answer of an older generation is dropped unseen.
class VantryCheckSchedule {
public:
    struct Callbacks {
        // Whether automatic checks are allowed now (the user's switch).
        std::function<bool()> allowed;
        // Runs a due automatic check.
        std::function<void()> due;
        // The answer of the current generation's request.
        std::function<void(std::int64_t generation, VantryHTTPResult result)> answered;
    };

    // Only "retail" and "development" builds ever ask the maker's service.
    static bool checksInBuild(const VantryProduct& product);

    // transport: none makes a VantryHTTPClient on loop.
    VantryCheckSchedule(platform::MainLoop& loop, const platform::Clock& clock,
                        std::shared_ptr<VantryHTTPTransport> transport, double checkInterval, double tickInterval,
                        Callbacks callbacks);
    ~VantryCheckSchedule();
    VantryCheckSchedule(const VantryCheckSchedule&) = delete;
    VantryCheckSchedule& operator=(const VantryCheckSchedule&) = delete;

    // Arms the timer with the first check due at the uptime firstCheck and tests at once.
    void start(double firstCheck);
    // invalidate() and the timer's end. Returns whether a check was running.
    bool stop();
    bool isStarted() const { return timer_.isActive(); }
    // Tests whether the automatic check is due (and queues it when it is).
    void tick();
    // Makes the automatic check due now and tests.
    void dueNow();
    // The uptime at which the next automatic check falls due.
    double nextCheck() const { return nextCheck_; }

    // A new check: its generation. Checking until finished(generation) or invalidate().
    std::int64_t begin();
    // Sends the request of the check of that generation (timeout 60 seconds).
    void send(std::string url, std::int64_t limit, std::int64_t generation);
    // Ends the check when the generation is still the current one; returns whether it was.
    bool finished(std::int64_t generation);
    // Drops the queued automatic check and the running one, cancelling its request, under a new
    // generation. Returns whether a check was running.
    bool invalidate();

    bool checking() const { return checking_; }
    bool isCurrent(std::int64_t generation) const { return generation == generation_; }
    std::int64_t generation() const { return generation_; }

private:
    platform::MainLoop& loop_;
    const platform::Clock& clock_;
    std::shared_ptr<VantryHTTPTransport> transport_;
    double checkInterval_;
    double tickInterval_;
    Callbacks callbacks_;

    platform::ScopedTimer timer_;
    std::uint64_t task_ = 0; // the queued automatic check's token; 0: none
    std::uint64_t taskSerial_ = 0;
    double nextCheck_ = 0;
    bool checking_ = false;
    std::int64_t generation_ = 0;
    VantryHTTPRequestHandle request_;
    // Timers, posted work and completions reach the schedule through this; null once it is gone.
    std::shared_ptr<VantryCheckSchedule*> self_;
};
