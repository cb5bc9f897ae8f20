/*
 * Decides when a check is due and carries its one request, while the owner's callbacks decide what
 * is asked and what an answer means. A due tick() posts the due callback to the loop; the check
 * then runs from begin() through send() to finished(), all with the same generation number. While
 * checking_ is set, tick() queues nothing.
 */
#include "framework/online/VantryCheckSchedule.h"

#include <utility>

bool VantryCheckSchedule::checksInBuild(const VantryProduct& product) {
    return product.distributionChannel() == "retail" || product.distributionChannel() == "development";
}

VantryCheckSchedule::VantryCheckSchedule(platform::MainLoop& loop, const platform::Clock& clock,
                                         std::shared_ptr<VantryHTTPTransport> transport, double checkInterval,
                                         double tickInterval, Callbacks callbacks)
    : loop_(loop), clock_(clock),
      transport_(transport ? std::move(transport) : std::make_shared<VantryHTTPClient>(loop)),
      checkInterval_(checkInterval), tickInterval_(tickInterval), callbacks_(std::move(callbacks)),
      self_(std::make_shared<VantryCheckSchedule*>(this)) {}

// The shared cell is nulled before the cancel, so a completion set off by cancelling finds no
// schedule.
VantryCheckSchedule::~VantryCheckSchedule() {
    *self_ = nullptr;
    request_.cancel();
}

void VantryCheckSchedule::start(double firstCheck) {
    nextCheck_ = firstCheck;
    std::weak_ptr<VantryCheckSchedule*> weak = self_;
    timer_ = platform::ScopedTimer(loop_, loop_.scheduleRepeating(tickInterval_, [weak] {
        if (const auto self = weak.lock(); self && *self) (*self)->tick();
    }));
    // Tests without waiting for the first timer interval; the timer must be active by now, or
    // tick() would return at once.
    tick();
}

void VantryCheckSchedule::tick() {
    if (!timer_.isActive() || !callbacks_.allowed() || checking_) return;
    if (nextCheck_ > clock_.uptime()) return;
    // Moved on before the check is posted, so the next tick cannot queue it twice. It counts from
    // now, not from the missed time: due at 100 and seen at 130 with an interval of 43,200 gives
    // 43,230.
    nextCheck_ = clock_.uptime() + checkInterval_;
    const std::uint64_t token = ++taskSerial_;
    task_ = token;
    std::weak_ptr<VantryCheckSchedule*> weak = self_;
    loop_.post([weak, token] {
        const auto self = weak.lock();
        if (!self || !*self || (*self)->task_ != token) return;
        (*self)->callbacks_.due();
    });
}

void VantryCheckSchedule::dueNow() {
    nextCheck_ = clock_.uptime();
    tick();
}

bool VantryCheckSchedule::stop() {
    const bool wasChecking = invalidate();
    timer_.reset();
    return wasChecking;
}

std::int64_t VantryCheckSchedule::begin() {
    checking_ = true;
    return ++generation_;
}

void VantryCheckSchedule::send(std::string url, std::int64_t limit, std::int64_t generation) {
    VantryHTTPRequest request;
    request.url = std::move(url);
    request.timeoutInterval = 60;
    std::weak_ptr<VantryCheckSchedule*> weak = self_;
    request_ = transport_->perform(std::move(request), limit, [weak, generation](VantryHTTPResult result) {
        const auto self = weak.lock();
        if (!self || !*self || !(*self)->isCurrent(generation)) return;
        (*self)->callbacks_.answered(generation, std::move(result));
    });
}

bool VantryCheckSchedule::finished(std::int64_t generation) {
    // A late call for an older check must not end the one now running.
    if (!isCurrent(generation)) return false;
    checking_ = false;
    request_ = {};
    return true;
}

bool VantryCheckSchedule::invalidate() {
    // Raised before the cancel, so an answer delivered while cancelling is already out of date.
    // Tokens start at 1, so a task_ of 0 matches no posted check.
    ++generation_;
    task_ = 0;
    request_.cancel();
    request_ = {};
    const bool wasChecking = checking_;
    checking_ = false;
    return wasChecking;
}
