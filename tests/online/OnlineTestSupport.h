#pragma once

// What the online services' tests share: a transport that holds each request until the test
// answers it, products of each channel, and a loop and clock that move together.
#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/VantryProduct.h"
#include "platform/core/testing/ManualClock.h"
#include "platform/core/testing/ManualMainLoop.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace online_test {

inline std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

inline VantryProduct product(std::string channel = "retail", std::string version = "1.5") {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "tumbletoe-linux",
                         "PemberfoldTumbletoe", std::move(version), "42", "https://www.vantry.example/help/", "", false,
                         std::nullopt, std::move(channel), std::nullopt, false);
}

// Keeps every request; the test answers it, and the answer arrives on the loop as the client's
// would. Its handles are empty: a cancel reaches nothing, so only the services' own generations
// keep a late answer out.
class HeldTransport final : public VantryHTTPTransport {
public:
    struct Call {
        VantryHTTPRequest request;
        std::int64_t limit;
        VantryHTTPCompletion completion;
    };

    explicit HeldTransport(platform::MainLoop& loop) : loop_(loop) {}

    VantryHTTPRequestHandle perform(VantryHTTPRequest request, std::int64_t limit,
                                    VantryHTTPCompletion completion) override {
        calls.push_back({std::move(request), limit, std::move(completion)});
        return {};
    }

    void answer(std::size_t index, VantryHTTPResult result) {
        loop_.post([completion = calls.at(index).completion, result = std::move(result)] { completion(result); });
    }
    void answer(std::size_t index, int status, const std::string& body) {
        answer(index, VantryHTTPResponse{status, bytes(body)});
    }

    std::vector<Call> calls;

private:
    platform::MainLoop& loop_;
};

// A main loop and a clock that moves with it: timers run with the clock at their due time.
struct Time {
    platform::ManualMainLoop loop;
    platform::ManualClock clock{1'719'792'000, 1'000};

    Time() {
        loop.onTimeChange([this](double now) {
            clock.advance(now - loopTime_);
            loopTime_ = now;
        });
    }
    Time(const Time&) = delete;
    Time& operator=(const Time&) = delete;

    void advance(double seconds) { loop.advance(seconds); }
    void run() { loop.runPending(); }

private:
    double loopTime_ = 0;
};

// A legacy reply with one notice.
inline std::string legacyNotice(std::int64_t identifier, const std::string& title = "Hello",
                                const std::string& message = "News &amp; more") {
    return "<?xml version=\"1.0\"?><announcements><latestnotice><UUID>" + std::to_string(identifier) +
           "</UUID><title>" + title + "</title><message>" + message + "</message></latestnotice></announcements>";
}

// A public reply: the notice is the root, its message may hold markup.
inline std::string publicNotice(std::int64_t identifier, const std::string& title = "Hello",
                                const std::string& message = "<p>News</p>") {
    return "<latestnotice><UUID>" + std::to_string(identifier) + "</UUID><title>" + title + "</title><message>" +
           message + "</message></latestnotice>";
}

inline const std::string noNotice = "<announcements></announcements>";

// An update feed with the product's element.
inline std::string updateFeed(const std::string& version, const std::string& macpath, const std::string& extra = "") {
    return "<?xml version=\"1.0\"?><updates><OtherProduct><version>99.0</version></OtherProduct>"
           "<PemberfoldTumbletoe><version>" +
           version + "</version><macpath>" + macpath + "</macpath>" + extra + "</PemberfoldTumbletoe></updates>";
}

inline const std::string download = "https://www.vantry.example/downloads/tumbletoe.tar.gz";

} // namespace online_test
