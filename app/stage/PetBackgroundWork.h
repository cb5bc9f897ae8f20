#pragma once

#include "platform/core/Task.h"

#include <utility>

namespace tumbletoe {

// Heavy, synchronous preparation work (painting, validating, hashing) away from the main thread.
namespace PetBackgroundWork {

// Runs work off the main thread (it may take a std::stop_token) and gives its result or rethrows
// its error. An awaiting task that is already cancelled throws CancellationError and never starts
// the work; cancelling it later keeps work that has not started from running and never interrupts
// work that runs: what that work ends with is what the caller gets.
template <class Work> auto run(Work work) { return platform::runInBackground(std::move(work)); }

} // namespace PetBackgroundWork

} // namespace tumbletoe
