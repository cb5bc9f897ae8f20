#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>

// Whole files read in one piece: the file is opened and its size taken first (fstat), so that a
// caller can refuse a file of the wrong size before a byte of it is read; then exactly that many
// bytes are mapped read-only. Nothing past the size taken at opening is ever read, however the
// file grows meanwhile. Any thread.
//
// Mapping is for files that nothing rewrites while they are read (the program's own resources): a
// file cut short under a live mapping faults when the lost pages are touched.
namespace platform {

// The file could not be opened, examined or read. code() is the system's error; what() reads
// "The file <path> cannot be read: <reason>.".
class FileReadError : public std::system_error {
public:
    FileReadError(const std::filesystem::path& path, std::error_code code);
    std::filesystem::path path;
};

// A file's bytes, mapped (or, for an empty file, none). Immutable; share it through a shared_ptr.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    std::size_t size() const { return size_; }

private:
    friend class OpenedFile;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
};

// An open regular file whose size is known and none of whose bytes has been read.
class OpenedFile {
public:
    // Throws FileReadError when the path cannot be opened or examined, or names something other
    // than a regular file (EISDIR for a folder, EINVAL for a device or a pipe).
    static OpenedFile open(const std::filesystem::path& path);

    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile();

    // The size fstat gave at opening.
    std::uint64_t size() const { return size_; }
    const std::filesystem::path& path() const { return path_; }

    // Maps the size() bytes and closes the file. Throws FileReadError when they cannot be mapped
    // (ENOMEM, or EFBIG for a size this process cannot address).
    FileBytes read() &&;

private:
    OpenedFile(std::filesystem::path path, int descriptor, std::uint64_t size);
    std::filesystem::path path_;
    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

// OpenedFile::open(path).read().
FileBytes readWholeFile(const std::filesystem::path& path);

} // namespace platform
