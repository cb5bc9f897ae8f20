#pragma once

// Waiting in tests for a state, never for a fixed time: the loop under test turns until the state
// holds. The bound only keeps a broken test from hanging. To show that something did not happen,
// wait for a marker that comes after it instead.
#include <chrono>
#include <thread>

namespace test_support {

// The bound of a wait that only keeps a broken test from hanging, for Qt's own waits too
// (QTest::qWaitForWindowExposed): generous, since a machine whose every core is busy with other work
// may take many seconds for what an idle one does at once.
inline constexpr int kHangBoundMilliseconds = 30000;

// Calls `turn` (one turn of the loop under test: a manual loop's pending work, Qt's events) until
// `done` holds; false when it still does not after `bound`. Between turns the thread gives the
// processor to the threads the state comes from for `pause` (none when zero).
template <class Turn, class Done>
bool runUntil(Turn&& turn, Done&& done,
              std::chrono::milliseconds bound = std::chrono::milliseconds(kHangBoundMilliseconds),
              std::chrono::microseconds pause = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        turn();
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    return true;
}

// Turns the loop `turns` more times at once after the state a test waited for, so that what was
// already posted behind that state (a second answer to one request) runs before the test looks.
// It does not wait: what comes later still can only be shown by waiting for a marker after it.
template <class Turn> void turnAfterwards(Turn&& turn, int turns) {
    for (int i = 0; i < turns; ++i) turn();
}

} // namespace test_support
