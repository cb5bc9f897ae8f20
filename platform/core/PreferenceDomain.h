#pragma once

#include "platform/core/PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One application's preferences, kept for the current user: values are read and changed in
// memory and made durable by synchronize().
namespace platform {

class PreferenceDomain {
public:
    virtual ~PreferenceDomain() = default;

    // The value stored under key, or nothing.
    virtual std::optional<PropertyListValue> copyValue(const std::string& key) = 0;
    // The stored values of those keys that have one; nothing when the stored preferences cannot
    // be read at all.
    virtual std::optional<PropertyListDictionary> copyMultiple(const std::vector<std::string>& keys) = 0;
    // Sets (or, with no value, removes) a key; durable after the next successful synchronize().
    virtual void setValue(const std::string& key, std::optional<PropertyListValue> value) = 0;
    // Writes changes made here and picks up changes made by other processes; false on failure
    // (the changes stay pending).
    virtual bool synchronize() = 0;
};

// Preferences in one property-list file, $XDG_CONFIG_HOME/<domain>/preferences.plist.
// The file is read in binary or XML form and written in binary form with mode 0600, atomically
// (AtomicFile.h): a temporary file in the same folder, flushed to disk, renamed over the old one,
// and the folder flushed.
// Writers in several processes take turns through a lock file beside it and merge: only keys
// changed here overwrite what another process wrote. A file changed by another process (new
// inode, modification time or size) is read again before the next read.
// Damage costs no more than it must: a file that parses but holds values the codec refuses (a
// text with U+0000 written by another program) reads without those values alone, logged once to
// the system log; one that cannot be read at all reads as empty. Before either is replaced, it is
// kept as it is beside it, under the first free name of preferences.plist.unreadable,
// .unreadable-2, ..., so that no copy is ever overwritten.
class FilePreferenceDomain final : public PreferenceDomain {
public:
    explicit FilePreferenceDomain(const std::string& domain);
    // A domain kept in the given file (its folder is created when first written).
    static FilePreferenceDomain atPath(std::filesystem::path file);

    std::optional<PropertyListValue> copyValue(const std::string& key) override;
    std::optional<PropertyListDictionary> copyMultiple(const std::vector<std::string>& keys) override;
    void setValue(const std::string& key, std::optional<PropertyListValue> value) override;
    bool synchronize() override;

    const std::filesystem::path& file() const { return file_; }

    // Called between writing the temporary file and renaming it; lets a test stop a writer there.
    void setBeforeRenameHook(std::function<void()> hook) { beforeRename_ = std::move(hook); }

private:
    struct Stamp {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool exists = false;
        bool operator==(const Stamp&) const = default;
    };
    struct Loaded {
        PropertyListDictionary values;
        bool readable = true;
        std::vector<std::string> leftOut; // the keys of values that could not be read
    };
    FilePreferenceDomain() = default;
    Stamp stampOfFile() const;
    Loaded readFile() const;
    void refreshIfChanged();
    // Logs the values left out of the file with this stamp, once for each version of the file.
    void noteLeftOut(const Loaded& loaded, const Stamp& stamp);
    bool writeFile(const std::string& bytes);

    std::filesystem::path file_;
    PropertyListDictionary stored_;                                   // as last read or written
    std::map<std::string, std::optional<PropertyListValue>> pending_; // changed here, not yet written
    Stamp stamp_;
    bool loaded_ = false;
    bool readable_ = true;
    Stamp leftOutReported_;
    std::function<void()> beforeRename_;
};

} // namespace platform
