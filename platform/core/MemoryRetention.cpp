#include "platform/core/MemoryRetention.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

bool retainFreedMemory() {
#if defined(__GLIBC__)
    const int bytes = static_cast<int>(kRetainedBytes);
    // Setting either threshold also ends glibc's own adjustment of both.
    const bool trim = mallopt(M_TRIM_THRESHOLD, bytes) == 1;
    const bool mmap = mallopt(M_MMAP_THRESHOLD, bytes) == 1;
    return trim && mmap;
#else
    return false;
#endif
}

} // namespace platform
