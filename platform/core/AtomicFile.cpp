#include "platform/core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace platform {
namespace {

// Exclusive creation fails only on a name in use; after this many in a row something else is wrong.
constexpr int kNameAttempts = 64;
constexpr int kRandomLetters = 12;

// Drawn from the system's random source each time, so a forked child does not repeat its
// parent's names.
std::string randomLetters() {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::string letters;
    for (int index = 0; index < kRandomLetters; ++index) letters += kLetters[device() % (sizeof kLetters - 1)];
    return letters;
}

std::filesystem::path folderOf(const std::filesystem::path& path) {
    auto folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// The temporary file while it is being written: closed and removed when it goes, unless it has
// been renamed into place.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (descriptor_ >= 0) ::close(descriptor_);
        if (!name_.empty()) ::unlink(name_.c_str());
    }

    // 0 or the errno of the last attempt.
    int create(const std::filesystem::path& target, mode_t mode) {
        const auto prefix = folderOf(target) / atomicTemporaryPrefix(target);
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            auto name = prefix.string() + randomLetters();
            descriptor_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (descriptor_ >= 0) {
                name_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST) return errno;
        }
        return EEXIST;
    }
    int descriptor() const { return descriptor_; }
    const std::string& name() const { return name_; }
    // 0 or errno; the descriptor is gone either way.
    int close() {
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result == 0 ? 0 : errno;
    }
    void renamed() { name_.clear(); }

private:
    std::string name_;
    int descriptor_ = -1;
};

AtomicWriteResult failure(AtomicWriteStep step, int error) { return AtomicWriteResult{step, error}; }

} // namespace

std::string AtomicWriteResult::reason() const { return std::strerror(error); }

std::string atomicTemporaryPrefix(const std::filesystem::path& path) {
    return "." + path.filename().string() + ".tmp-";
}

int writeFully(int descriptor, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto result = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        written += static_cast<std::size_t>(result);
    }
    return 0;
}

AtomicWriteResult writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                      const AtomicWriteOptions& options) {
    return writeFileAtomically(
        path, [bytes](int descriptor) { return writeFully(descriptor, bytes); }, options);
}

AtomicWriteResult writeFileAtomically(const std::filesystem::path& path, const AtomicFileContent& content,
                                      const AtomicWriteOptions& options) {
    Temporary temporary;
    // An exact mode is set once the content is in, so the file is never open to others before.
    if (const int error = temporary.create(path, options.exactMode ? 0600 : options.mode))
        return failure(AtomicWriteStep::create, error);
    if (const int error = content(temporary.descriptor())) return failure(AtomicWriteStep::write, error);
    if (options.exactMode && ::fchmod(temporary.descriptor(), options.mode) != 0)
        return failure(AtomicWriteStep::write, errno);
    if (::fsync(temporary.descriptor()) != 0) return failure(AtomicWriteStep::flush, errno);
    if (const int error = temporary.close()) return failure(AtomicWriteStep::flush, error);

    if (options.beforeRename) options.beforeRename();
    if (::rename(temporary.name().c_str(), path.c_str()) != 0) return failure(AtomicWriteStep::replace, errno);
    temporary.renamed();

    // The file is in place whatever this says: a folder that cannot be flushed only makes the
    // rename less certain to outlive a crash.
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

} // namespace platform
