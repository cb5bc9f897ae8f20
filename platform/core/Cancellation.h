#pragma once

#include <stdexcept>
#include <stop_token>

namespace platform {

// Long work given a std::stop_token stops with this error when the token's stop is requested; the
// work leaves nothing partial behind.
struct CancellationError : std::runtime_error {
    CancellationError() : std::runtime_error("The work was cancelled.") {}
};

inline void throwIfStopRequested(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

} // namespace platform
