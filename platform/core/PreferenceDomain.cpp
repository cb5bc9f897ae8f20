#include "platform/core/PreferenceDomain.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/XdgPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr const char* kFileName = "preferences.plist";
// A preference file larger than this is not read (it cannot be one this program wrote).
constexpr std::uint64_t kMaximumFileSize = 256ull * 1024 * 1024;

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }

private:
    int descriptor_;
};

bool readAll(int descriptor, std::string& bytes) {
    char buffer[65536];
    for (;;) {
        const auto result = ::read(descriptor, buffer, sizeof buffer);
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (result == 0) return true;
        bytes.append(buffer, static_cast<std::size_t>(result));
        if (bytes.size() > kMaximumFileSize) return false;
    }
}

} // namespace

FilePreferenceDomain::FilePreferenceDomain(const std::string& domain)
    : file_(XdgPaths::configHome() / domain / kFileName) {}

FilePreferenceDomain FilePreferenceDomain::atPath(std::filesystem::path file) {
    FilePreferenceDomain domain;
    domain.file_ = std::move(file);
    return domain;
}

FilePreferenceDomain::Stamp FilePreferenceDomain::stampOfFile() const {
    struct stat status {};
    if (::stat(file_.c_str(), &status) != 0) return Stamp{};
    Stamp stamp;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = static_cast<std::uint64_t>(status.st_size);
    stamp.modifiedNanoseconds =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    stamp.exists = true;
    return stamp;
}

FilePreferenceDomain::Loaded FilePreferenceDomain::readFile() const {
    FileDescriptor descriptor(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.valid()) return Loaded{{}, errno == ENOENT};
    std::string bytes;
    if (!readAll(descriptor.get(), bytes)) return Loaded{{}, false};
    if (bytes.empty()) return Loaded{}; // an empty file holds no preferences
    try {
        auto value = decodePropertyList(bytes);
        if (!value.isDictionary()) return Loaded{{}, false};
        return Loaded{std::move(value.asDictionary()), true};
    } catch (const PropertyListError&) {
        return Loaded{{}, false};
    }
}

void FilePreferenceDomain::refreshIfChanged() {
    const auto stamp = stampOfFile();
    if (loaded_ && stamp == stamp_) return;
    auto loaded = readFile();
    stored_ = std::move(loaded.values);
    readable_ = loaded.readable;
    stamp_ = stamp;
    loaded_ = true;
}

std::optional<PropertyListValue> FilePreferenceDomain::copyValue(const std::string& key) {
    const auto change = pending_.find(key);
    if (change != pending_.end()) return change->second;
    refreshIfChanged();
    const auto found = stored_.find(key);
    if (found == stored_.end()) return std::nullopt;
    return found->second;
}

std::optional<PropertyListDictionary> FilePreferenceDomain::copyMultiple(const std::vector<std::string>& keys) {
    refreshIfChanged();
    if (!readable_) return std::nullopt;
    PropertyListDictionary result;
    for (const auto& key : keys) {
        if (auto value = copyValue(key)) result.insert_or_assign(key, std::move(*value));
    }
    return result;
}

void FilePreferenceDomain::setValue(const std::string& key, std::optional<PropertyListValue> value) {
    // Setting what the file holds already is no change: it must not linger as a pending write
    // (as the values put back after a failed flush would) and later overwrite another process's.
    refreshIfChanged();
    if (readable_) {
        const auto stored = stored_.find(key);
        const bool unchanged = value ? stored != stored_.end() && stored->second == *value : stored == stored_.end();
        if (unchanged) {
            pending_.erase(key);
            return;
        }
    }
    pending_.insert_or_assign(key, std::move(value));
}

bool FilePreferenceDomain::synchronize() {
    std::error_code error;
    const auto folder = file_.parent_path();
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    // Writers take turns: read, merge and replace under the lock, so no process loses another's keys.
    const auto lockPath = folder / (file_.filename().string() + ".lock");
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid()) return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }

    const auto stamp = stampOfFile();
    auto loaded = readFile();
    if (pending_.empty()) {
        // Nothing to write: pick up what is there, and leave a file that cannot be read alone.
        stored_ = std::move(loaded.values);
        readable_ = loaded.readable;
        stamp_ = stamp;
        loaded_ = true;
        return true;
    }
    if (!loaded.readable && stamp.exists) {
        // Keep an unreadable file aside rather than overwrite it, and start afresh.
        const auto aside = folder / (file_.filename().string() + ".unreadable");
        if (::rename(file_.c_str(), aside.c_str()) != 0) return false;
        loaded = Loaded{};
    }
    stored_ = std::move(loaded.values);
    stamp_ = stamp;
    loaded_ = true;
    readable_ = true;

    auto merged = stored_;
    for (const auto& [key, value] : pending_) {
        if (value) {
            merged.insert_or_assign(key, *value);
        } else {
            merged.erase(key);
        }
    }
    std::string bytes;
    try {
        bytes = encodePropertyList(PropertyListValue(merged), PropertyListFormat::binary);
        // What later reads see is what the file holds, so a value the file cannot keep exactly
        // shows up on read-back.
        stored_ = std::move(decodePropertyList(bytes).asDictionary());
    } catch (const PropertyListError&) {
        return false;
    }
    if (!writeFile(bytes)) {
        auto reloaded = readFile();
        stored_ = std::move(reloaded.values);
        return false;
    }
    stamp_ = stampOfFile();
    pending_.clear();
    return true;
}

bool FilePreferenceDomain::writeFile(const std::string& bytes) {
    // Temporary files left by a writer that was killed mid-write; we hold the lock, so none is live.
    // Older builds named theirs the same way.
    const auto abandoned = atomicTemporaryPrefix(file_);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path(), error)) {
        if (entry.path().filename().string().rfind(abandoned, 0) == 0) std::filesystem::remove(entry.path(), error);
    }
    return static_cast<bool>(writeFileAtomically(file_, bytes, {.mode = 0600, .beforeRename = beforeRename_}));
}

} // namespace platform
