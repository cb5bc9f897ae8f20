#pragma once

#include <cstddef>

namespace platform {

// glibc gives freed memory back to the system as soon as the top of the heap holds 128 KB free,
// and maps every block from 128 KB up on its own, raising that bound only as it sees big blocks
// freed. A program that frees and remakes the same megabytes every frame, as the GL driver does,
// faults the pages in again each time: on a cat-sized scene drawn with llvmpipe about 4,000 page
// faults a frame in the first frames and 40 a frame after, against 1 with these settings. Keeping
// up to kRetainedBytes free, and making blocks below it on the heap, lets a steady frame reuse its
// memory. The program and the benches call this first thing in main, before any thread starts.
inline constexpr std::size_t kRetainedBytes = std::size_t{16} << 20;

// Sets glibc's trim and mmap thresholds to kRetainedBytes. Gives false when the C library refused
// (or is not glibc).
bool retainFreedMemory();

} // namespace platform
