/*
 * Takes a file from path to mapped bytes through two move-only owners: open() gives an OpenedFile
 * holding the descriptor, and read() uses it up, handing the mapping to a FileBytes. A moved-from
 * owner keeps -1 or mapped_ false, so its destructor releases nothing. When a step throws
 * FileReadError, the owner's destructor closes a descriptor already opened.
 */
#include "platform/core/WholeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Call this straight after the failed call, since a later library call may overwrite errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

std::string describe(const std::filesystem::path& path, const std::error_code& code) {
    return "The file " + path.string() + " cannot be read: " + code.message() + ".";
}

} // namespace

FileReadError::FileReadError(const std::filesystem::path& path, std::error_code code)
    : std::system_error(code, describe(path, code)), path(path) {}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    // The old mapping is released before its address and length are overwritten; without the
    // self-check, an object moved onto itself would lose its bytes.
    if (this != &other) {
        if (mapped_) munmap(const_cast<std::uint8_t*>(data_), size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

FileBytes::~FileBytes() {
    if (mapped_) munmap(const_cast<std::uint8_t*>(data_), size_);
}

OpenedFile::OpenedFile(std::filesystem::path path, int descriptor, std::uint64_t size)
    : path_(std::move(path)), descriptor_(descriptor), size_(size) {}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)),
      size_(std::exchange(other.size_, 0)) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) close(descriptor_);
        path_ = std::move(other.path_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

OpenedFile::~OpenedFile() {
    if (descriptor_ >= 0) close(descriptor_);
}

OpenedFile OpenedFile::open(const std::filesystem::path& path) {
    // Non-blocking, so that opening a pipe by mistake does not wait for a writer.
    int descriptor;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) throw FileReadError(path, lastError());
    // From here the object owns the descriptor, so the throws below close it.
    OpenedFile file(path, descriptor, 0);
    struct stat status {};
    if (fstat(descriptor, &status) != 0) throw FileReadError(path, lastError());
    if (S_ISDIR(status.st_mode)) throw FileReadError(path, std::make_error_code(std::errc::is_a_directory));
    if (!S_ISREG(status.st_mode)) throw FileReadError(path, std::make_error_code(std::errc::invalid_argument));
    file.size_ = static_cast<std::uint64_t>(status.st_size);
    return file;
}

FileBytes OpenedFile::read() && {
    FileBytes bytes;
    // mmap refuses a length of 0, so an empty file yields a default FileBytes: null pointer, size
    // 0, nothing to unmap.
    if (size_ > 0) {
        // Checked before the narrowing cast below; with a 32-bit size_t the limit is 2147483647
        // bytes.
        if (size_ > std::numeric_limits<std::size_t>::max() / 2)
            throw FileReadError(path_, std::make_error_code(std::errc::file_too_large));
        const auto length = static_cast<std::size_t>(size_);
        void* mapped = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, descriptor_, 0);
        if (mapped == MAP_FAILED) throw FileReadError(path_, lastError());
        bytes.data_ = static_cast<const std::uint8_t*>(mapped);
        bytes.size_ = length;
        bytes.mapped_ = true;
    }
    // A mapping outlives its descriptor, so the bytes stay readable. Leaving -1 behind keeps the
    // destructor from closing the same number again, when it could already belong to another file.
    close(std::exchange(descriptor_, -1));
    return bytes;
}

FileBytes readWholeFile(const std::filesystem::path& path) { return OpenedFile::open(path).read(); }

} // namespace platform
