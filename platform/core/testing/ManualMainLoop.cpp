/*
 * Drains posted work and due timers one item at a time, looking for posted work before each timer.
 * A waiting timer has an entry in three maps that must change together: timers_ holds its work,
 * order_ sorts it by due time and sequence, and orderKey_ leads from its id to that sort key. Only
 * the posted queue is locked, so other threads may call post() but not the timer methods.
 */
#include "platform/core/testing/ManualMainLoop.h"

#include <algorithm>
#include <cmath>

namespace platform {

void ManualMainLoop::post(std::function<void()> work) {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(work));
}

TimerId ManualMainLoop::scheduleOnce(double delay, std::function<void()> work, double) {
    const TimerId id = nextId_++;
    const double due = now_ + std::max(0.0, delay);
    timers_[id] = Timer{due, 0, std::make_shared<std::function<void()>>(std::move(work))};
    const Key key{due, nextSequence_++};
    order_[key] = id;
    orderKey_[id] = key;
    return id;
}

TimerId ManualMainLoop::scheduleRepeating(double interval, std::function<void()> work, double tolerance) {
    // A repeating timer needs a positive interval or virtual time would never move past it.
    interval = std::max(interval, 1e-6);
    const TimerId id = scheduleOnce(interval, std::move(work), tolerance);
    // An interval above 0 is what makes runOneDueTimer() re-arm the timer instead of erasing it.
    timers_[id].interval = interval;
    return id;
}

void ManualMainLoop::cancel(TimerId timer) {
    const auto key = orderKey_.find(timer);
    if (key != orderKey_.end()) {
        order_.erase(key->second);
        orderKey_.erase(key);
    }
    timers_.erase(timer);
}

std::size_t ManualMainLoop::postedCount() const {
    std::lock_guard lock(postedMutex_);
    return posted_.size();
}

bool ManualMainLoop::runOnePosted() {
    std::function<void()> work;
    {
        std::lock_guard lock(postedMutex_);
        if (posted_.empty()) return false;
        work = std::move(posted_.front());
        posted_.erase(posted_.begin());
    }
    // The lock is already released, so the work can itself call post() without deadlock.
    if (work) work();
    return true;
}

bool ManualMainLoop::runOneDueTimer() {
    if (order_.empty() || order_.begin()->first.first > now_) return false;
    auto entry = order_.extract(order_.begin());
    const TimerId id = entry.mapped();
    auto found = timers_.find(id);
    if (found == timers_.end()) {
        orderKey_.erase(id);
        return true;
    }
    Timer& timer = found->second;
    if (timer.interval > 0) {
        // Re-armed before running, so the work can cancel its own timer; the node is reused, so a
        // run allocates nothing. Runs missed while the loop was busy are skipped.
        const double missed = std::floor((now_ - timer.due) / timer.interval);
        // With interval 10, due 10 and now 35, missed is 2 and the next due time is 10 + 10 * 3 =
        // 40: the runs at 20 and 30 are dropped and the rhythm is kept.
        timer.due += timer.interval * std::max(missed + 1, 1.0);
        entry.key() = Key{timer.due, nextSequence_++};
        orderKey_[id] = entry.key();
        order_.insert(std::move(entry));
        const std::shared_ptr<std::function<void()>> work = timer.work; // the timer may be cancelled meanwhile
        (*work)();
    } else {
        // A one-shot timer leaves all the maps before its work runs, so cancelling its own id
        // there finds nothing.
        orderKey_.erase(id);
        const std::shared_ptr<std::function<void()>> work = std::move(timer.work);
        timers_.erase(found);
        (*work)();
    }
    return true;
}

void ManualMainLoop::runPending() {
    // Work posted by one timer runs before the next due timer. Work that always posts itself again
    // keeps this from returning.
    while (runOnePosted() || runOneDueTimer()) {}
}

void ManualMainLoop::setTime(double time) {
    now_ = time;
    if (timeObserver_) timeObserver_(now_);
}

void ManualMainLoop::stall(double seconds) { setTime(now_ + std::max(0.0, seconds)); }

void ManualMainLoop::advance(double seconds) {
    const double end = now_ + std::max(0.0, seconds);
    runPending();
    // The clock stops at each due time, including those of timers re-armed on the way: from 0,
    // with an interval of 10, advance(25) stops at 10 and 20, then at 25.
    while (!order_.empty() && order_.begin()->first.first <= end) {
        setTime(std::max(now_, order_.begin()->first.first));
        runPending();
    }
    setTime(end);
    runPending();
}

} // namespace platform
