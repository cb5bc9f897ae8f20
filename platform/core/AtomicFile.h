#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// Replacing a file so that readers see either the old content or the new one, never a part, and
// a crash at any moment leaves one of the two on disk.
//
// The new content goes into a temporary file beside the target, created exclusively under a
// unique hidden name ("." + the target's name + ".tmp-" + twelve random letters and digits). It
// is written in full, flushed to disk and closed, then renamed over the target, and the folder is
// flushed so the rename lasts. On every failure the temporary file is removed and the target is
// left as it was. Readers that hold the old file open keep reading the old content.
namespace platform {

// The step of an atomic write that failed.
enum class AtomicWriteStep {
    none,    // nothing failed: the target holds the new content
    create,  // the temporary file could not be made (missing or unwritable folder, ...)
    write,   // the content or its permissions could not be written
    flush,   // the content could not be made durable (fsync or close)
    replace, // the temporary file could not be renamed over the target
};

struct AtomicWriteResult {
    AtomicWriteStep failedStep = AtomicWriteStep::none;
    int error = 0; // the errno of the failed step; 0 on success

    explicit operator bool() const { return failedStep == AtomicWriteStep::none; }
    // The system's sentence for error ("No such file or directory").
    std::string reason() const;
};

struct AtomicWriteOptions {
    // Permission bits of the new file. The process's umask applies to them, as it would to any
    // newly created file, unless exactMode is set: then the file gets precisely these bits.
    mode_t mode = 0600;
    bool exactMode = false;
    // Runs when the temporary file is complete and closed, just before the rename; lets a test
    // stop or kill a writer there.
    std::function<void()> beforeRename = nullptr;
};

// Writes the whole content into the temporary file's descriptor (open for writing, at offset 0).
// Returns 0, or an errno to abandon the write; an exception abandons it as well and passes on.
using AtomicFileContent = std::function<int(int descriptor)>;

// Replaces path with bytes.
AtomicWriteResult writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                      const AtomicWriteOptions& options = {});
// Replaces path with what content writes.
AtomicWriteResult writeFileAtomically(const std::filesystem::path& path, const AtomicFileContent& content,
                                      const AtomicWriteOptions& options = {});

// The name every temporary file for path starts with, in path's folder. Temporary files of a
// writer that was killed stay behind under it; only a caller that knows no writer is running (it
// holds a lock all writers take) may remove them.
std::string atomicTemporaryPrefix(const std::filesystem::path& path);

// Writes all of bytes to descriptor, through partial writes and interruptions. Returns 0, or the
// errno of the write that failed.
int writeFully(int descriptor, std::string_view bytes);

} // namespace platform
