#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// glibc gives freed memory back to the system as soon as the top of the heap holds 128 KB free,
// and maps every block from 128 KB up on its own, raising that bound only as it sees big blocks
// freed. A program that frees and remakes the same megabytes every frame, as the GL driver does,
// faults the pages in again each time: on a cat-sized scene drawn with llvmpipe about 4,000 page
// faults a frame in the first frames and 40 a frame after, against 1 with these settings. Keeping
// up to kRetainedBytes free, and making blocks below it on the heap, lets a steady frame reuse its
// memory. The program and the benches call this first thing in main, before any thread starts.
inline constexpr std::size_t kRetainedBytes = std::size_t{16} << 20;

// glibc also gives a thread that meets another in the allocator an arena of its own, up to eight a
// core, and a freed block goes back to the arena it came from. Textures, meshes and pictures made
// on background work and let go on the main thread leave holes in each pool thread's arena that no
// other arena can fill: after trying the other species and every theme, about 25 MB more stayed
// resident than with two arenas, and a frame costs the same. So all threads share kArenas.
inline constexpr int kArenas = 2;

// Sets glibc's trim and mmap thresholds to kRetainedBytes and its arenas to kArenas. Gives false
// when the C library refused (or is not glibc).
bool retainFreedMemory();

// The other side of retaining: what the allocator keeps free in every arena (not only at the top
// of the heap) goes back to the system, malloc_trim(0). Worth it only when much has just been let
// go, a species, a coat or a seasonal theme that is no longer shown: a steady frame frees nothing
// and loses nothing to it. It walks every arena holding its lock, a few milliseconds on a heap of
// a few hundred megabytes, so it runs as background work (askToGiveBackFreedMemory). Gives whether
// anything went back (false too where the C library is not glibc).
bool giveBackFreedMemory();

// How the process gives memory back when asked: main sets a function that queues
// giveBackFreedMemory() on its background work; tests set a probe. Empty (the default) ignores
// the asks. Any thread; the function runs within the ask, under a lock: it only queues the work.
void setFreedMemoryGiveBack(std::function<void()> giveBack);

// Asks for the freed memory to be given back, now that a cache let go of much. Any thread. Asks
// that come while one is waiting to run join it: the one given back runs once for all of them.
void askToGiveBackFreedMemory();
// Whoever runs the give-back calls this first, so that later asks queue a new one.
void freedMemoryGiveBackStarted();

} // namespace platform
