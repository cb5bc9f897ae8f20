#include "platform/core/PreferenceDomain.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/SystemLog.h"
#include "platform/core/XdgPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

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

// The entries at the top of a binary document that the codec refuses as a whole but reads one
// by one: the document gets a new last object for its root, a dictionary that refers to one of
// the old root's entries at a time, and the codec decodes that (reading only what the root
// reaches); then one with all the entries it read, so the limits of a whole document still hold.
// Nothing when the document is no binary property list with a dictionary at its root, when every
// entry reads on its own (the fault lies elsewhere), or when the work would pass kSalvageBudget
// (each decode costs about one step per object of the document).
constexpr std::uint64_t kSalvageBudget = 1ull << 22;

class RootDictionarySalvage {
public:
    // Entries read, with the names of those left out (their keys, or a stand-in for a key that
    // cannot be read either).
    static std::optional<PropertyListDictionary> read(std::string_view document, std::vector<std::string>& leftOut) {
        const RootDictionarySalvage salvage(document);
        if (!salvage.valid_) return std::nullopt;
        // A document whose root holds one entry, the references of which are changed in place
        // for each entry in turn (and its root for a key that is read on its own).
        std::string single = salvage.withRoot({0});
        const std::size_t references = salvage.trailerStart_ + 1; // after the root's marker
        const std::size_t root = single.size() - 16;
        std::vector<std::size_t> kept;
        std::vector<std::string> names;
        for (std::size_t entry = 0; entry < salvage.keys_.size(); ++entry) {
            replace(single, references, salvage.keys_[entry], salvage.referenceSize_);
            replace(single, references + salvage.referenceSize_, salvage.values_[entry], salvage.referenceSize_);
            if (decoded(single)) {
                kept.push_back(entry);
                continue;
            }
            replace(single, root, salvage.keys_[entry], 8);
            names.push_back(nameOf(decoded(single)));
            replace(single, root, salvage.objectCount_, 8);
        }
        if (names.empty()) return std::nullopt;
        auto values = decoded(salvage.withRoot(kept));
        if (!values || !values->isDictionary()) return std::nullopt;
        leftOut = std::move(names);
        return std::move(values->asDictionary());
    }

private:
    explicit RootDictionarySalvage(std::string_view document) : document_(document) {
        constexpr std::size_t header = 8, trailer = 32;
        if (document.size() < header + trailer || document.substr(0, header) != "bplist00") return;
        const std::size_t size = document.size();
        trailerStart_ = size - trailer;
        offsetSize_ = byte(trailerStart_ + 6);
        referenceSize_ = byte(trailerStart_ + 7);
        objectCount_ = bigEndian(trailerStart_ + 8, 8);
        const auto top = bigEndian(trailerStart_ + 16, 8);
        tableOffset_ = bigEndian(trailerStart_ + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) return;
        if (objectCount_ == 0 || objectCount_ > size || top >= objectCount_) return;
        if (tableOffset_ < header || tableOffset_ > trailerStart_ ||
            (trailerStart_ - tableOffset_) / offsetSize_ < objectCount_)
            return;
        // The new root is object objectCount_, at where the trailer starts now.
        if (!fits(objectCount_, referenceSize_) || !fits(trailerStart_, offsetSize_)) return;
        std::size_t position = static_cast<std::size_t>(bigEndian(tableOffset_ + top * offsetSize_, offsetSize_));
        if (position < header || position >= tableOffset_ || (byte(position) >> 4) != 0xD) return;
        std::uint64_t count = byte(position) & 0x0F;
        ++position;
        if (count == 0x0F) {
            if (position >= tableOffset_ || (byte(position) >> 4) != 0x1) return;
            const std::size_t width = std::size_t(1) << (byte(position) & 0x0F);
            if (width > 8 || position + 1 + width > tableOffset_) return;
            count = bigEndian(position + 1, width);
            position += 1 + width;
        }
        if (count == 0 || count > (tableOffset_ - position) / referenceSize_ / 2) return;
        if (count * (objectCount_ + 1) > kSalvageBudget) return;
        for (std::uint64_t index = 0; index < count; ++index) {
            keys_.push_back(bigEndian(position + index * referenceSize_, referenceSize_));
            values_.push_back(bigEndian(position + (count + index) * referenceSize_, referenceSize_));
        }
        valid_ = true;
    }

    unsigned byte(std::size_t offset) const { return static_cast<unsigned char>(document_[offset]); }
    std::uint64_t bigEndian(std::size_t offset, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < width; ++index) value = value << 8 | byte(offset + index);
        return value;
    }
    static bool fits(std::uint64_t value, std::size_t width) { return width >= 8 || value >> (8 * width) == 0; }
    static void appendBigEndian(std::string& bytes, std::uint64_t value, std::size_t width) {
        for (std::size_t index = width; index-- > 0;) bytes.push_back(static_cast<char>(value >> (8 * index) & 0xFF));
    }

    // The document with a new last object for its root: a dictionary of the given entries.
    std::string withRoot(const std::vector<std::size_t>& entries) const {
        std::string bytes(document_.substr(0, trailerStart_));
        if (entries.size() < 15) {
            bytes.push_back(static_cast<char>(0xD0 | entries.size()));
        } else {
            bytes.push_back(static_cast<char>(0xDF));
            bytes.push_back(static_cast<char>(0x13));
            appendBigEndian(bytes, entries.size(), 8);
        }
        for (const auto entry : entries) appendBigEndian(bytes, keys_[entry], referenceSize_);
        for (const auto entry : entries) appendBigEndian(bytes, values_[entry], referenceSize_);
        const std::uint64_t table = bytes.size();
        bytes.append(document_.substr(static_cast<std::size_t>(tableOffset_),
                                      static_cast<std::size_t>(objectCount_ * offsetSize_)));
        appendBigEndian(bytes, trailerStart_, offsetSize_);
        bytes.append(6, '\0');
        bytes.push_back(static_cast<char>(offsetSize_));
        bytes.push_back(static_cast<char>(referenceSize_));
        appendBigEndian(bytes, objectCount_ + 1, 8);
        appendBigEndian(bytes, objectCount_, 8);
        appendBigEndian(bytes, table, 8);
        return bytes;
    }
    static void replace(std::string& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
        for (std::size_t index = 0; index < width; ++index)
            bytes[offset + index] = static_cast<char>(value >> (8 * (width - 1 - index)) & 0xFF);
    }
    static std::optional<PropertyListValue> decoded(std::string_view bytes) {
        try {
            return decodePropertyList(bytes);
        } catch (const PropertyListError&) {
            return std::nullopt;
        }
    }

    // A key as a log may show it: control characters replaced, cut short.
    static std::string nameOf(const std::optional<PropertyListValue>& key) {
        if (!key || !key->isText()) return "(a key that cannot be read)";
        std::string name = key->asText();
        if (name.size() > 80) {
            std::size_t cut = 80;
            while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
            name = name.substr(0, cut) + "...";
        }
        for (auto& character : name) {
            if (static_cast<unsigned char>(character) < 0x20 || character == 0x7F) character = '?';
        }
        return name;
    }

    std::string_view document_;
    bool valid_ = false;
    std::size_t trailerStart_ = 0, offsetSize_ = 0, referenceSize_ = 0;
    std::uint64_t objectCount_ = 0, tableOffset_ = 0;
    std::vector<std::uint64_t> keys_, values_;
};

// Keeps the file as it is under the first free name of <file>.unreadable, <file>.unreadable-2,
// ...: a hard link, or a copy where the file system has no links, made so that it replaces
// nothing. The name taken, or nothing.
std::optional<std::filesystem::path> keepAside(const std::filesystem::path& file) {
    bool linking = true;
    for (int number = 1; number < 10'000; ++number) {
        auto aside = file;
        aside += number == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(number);
        if (linking) {
            if (::link(file.c_str(), aside.c_str()) == 0) return aside;
            if (errno == EEXIST) continue;
            if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return std::nullopt;
            linking = false;
        }
        FileDescriptor copy(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!copy.valid()) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        FileDescriptor source(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        std::string bytes;
        if (!source.valid() || !readAll(source.get(), bytes) || writeFully(copy.get(), bytes) != 0 ||
            ::fsync(copy.get()) != 0) {
            ::unlink(aside.c_str());
            return std::nullopt;
        }
        return aside;
    }
    return std::nullopt;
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
    // Nothing read: an empty domain, or one that cannot be read.
    const auto readable = [](bool readable) {
        Loaded loaded;
        loaded.readable = readable;
        return loaded;
    };
    FileDescriptor descriptor(::open(file_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.valid()) return readable(errno == ENOENT);
    std::string bytes;
    if (!readAll(descriptor.get(), bytes)) return readable(false);
    if (bytes.empty()) return Loaded{}; // an empty file holds no preferences
    try {
        auto value = decodePropertyList(bytes);
        if (!value.isDictionary()) return readable(false);
        Loaded loaded;
        loaded.values = std::move(value.asDictionary());
        return loaded;
    } catch (const PropertyListError&) {
        // Values another program wrote that the codec refuses cost themselves alone.
        Loaded salvaged;
        if (auto values = RootDictionarySalvage::read(bytes, salvaged.leftOut)) {
            salvaged.values = std::move(*values);
            return salvaged;
        }
        return readable(false);
    }
}

void FilePreferenceDomain::noteLeftOut(const Loaded& loaded, const Stamp& stamp) {
    if (loaded.leftOut.empty() || stamp == leftOutReported_) return;
    leftOutReported_ = stamp;
    std::string names;
    for (const auto& name : loaded.leftOut) names += (names.empty() ? "" : ", ") + name;
    SystemLog::write(SystemLog::Level::warning, "preferences",
                     file_.string() + ": left out " + std::to_string(loaded.leftOut.size()) +
                         " value(s) that cannot be read, under " + names +
                         "; the file as it is will be kept beside it when the preferences are next written");
}

void FilePreferenceDomain::refreshIfChanged() {
    const auto stamp = stampOfFile();
    if (loaded_ && stamp == stamp_) return;
    auto loaded = readFile();
    noteLeftOut(loaded, stamp);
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
    noteLeftOut(loaded, stamp);
    if (pending_.empty()) {
        // Nothing to write: pick up what is there, and leave a file that cannot be read alone.
        stored_ = std::move(loaded.values);
        readable_ = loaded.readable;
        stamp_ = stamp;
        loaded_ = true;
        return true;
    }
    // A file that cannot be read, or only in part, is kept aside as it is before it is replaced:
    // afresh, or with what could be read.
    std::optional<std::filesystem::path> aside;
    if ((!loaded.readable || !loaded.leftOut.empty()) && stamp.exists) {
        aside = keepAside(file_);
        if (!aside) return false;
        if (!loaded.readable) loaded = Loaded{};
    }
    // Should the write fail, the file stays as it is and the copy goes again, so that retries do
    // not pile up copies of one file.
    const auto dropAside = [&] {
        if (aside) ::unlink(aside->c_str());
    };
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
        dropAside();
        return false;
    }
    if (!writeFile(bytes)) {
        dropAside();
        auto reloaded = readFile();
        stored_ = std::move(reloaded.values);
        readable_ = reloaded.readable;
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
