/*
 * Finds the layout file in which a desktop (xfdesktop, pcmanfm-qt or pcmanfm) keeps its icon
 * positions and turns it into points. store picks the most recently written candidate, readBounded
 * loads it, groupsOf splits it into groups, itemName ties a group to an entry of the desktop
 * folder and positionOf yields the point. Malformed groups and keys are passed over one by one,
 * while a file that cannot be read fails the whole call with a DesktopIconError. authorization and
 * positions each search afresh, so a store found by the first may be gone by the second.
 */
#include "app/stage/DesktopItemSource.h"

#include "platform/core/XdgPaths.h"

#include <cerrno>
#include <charconv>
#include <map>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tumbletoe {

namespace fs = std::filesystem;

DesktopIconError::DesktopIconError(int code)
    : std::runtime_error("desktop icon positions: error " + std::to_string(code)), code(code) {}

namespace {

constexpr std::size_t maximumNameBytes = 255; // a file name, as the kernel allows it
constexpr int maximumFolderEntries = 256;     // entries looked at in one folder of stores

// The whole file, or nothing when it cannot be opened or is not a regular file (a FIFO would wait
// for a writer, a device never ends); a file larger than the limit is refused with tooLarge set.
std::optional<std::string> readBounded(const fs::path& path, int& error, bool& tooLarge) {
    // A refusal for size leaves error at 0, so the caller has to test tooLarge before it uses the
    // error number.
    error = 0;
    tooLarge = false;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        error = errno != 0 ? errno : EIO;
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        error = EINVAL;
        return std::nullopt;
    }
    // Not blocking on the open, and checked again once open: the name may have been replaced
    // in between.
    const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file < 0) {
        error = errno != 0 ? errno : EIO;
        return std::nullopt;
    }
    const auto closeFile = [file] { ::close(file); };
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = EINVAL;
        closeFile();
        return std::nullopt;
    }
    // One byte more than the limit, so that a file of exactly the limit can be told from a longer
    // one. Counting the bytes read, not trusting the size from stat, also covers a file that grows
    // meanwhile.
    std::string text(DesktopItemFiles::maximumFileBytes + 1, '\0');
    std::size_t length = 0;
    while (length < text.size()) {
        const ssize_t got = ::read(file, text.data() + length, text.size() - length);
        // A signal interrupted the call before any byte arrived; nothing is lost by asking again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Taken before the file is closed, since close may change errno.
            error = errno != 0 ? errno : EIO;
            closeFile();
            return std::nullopt;
        }
        if (got == 0) break;
        length += static_cast<std::size_t>(got);
    }
    closeFile();
    if (length > DesktopItemFiles::maximumFileBytes) {
        tooLarge = true;
        return std::nullopt;
    }
    text.resize(length);
    return text;
}

std::string_view trimmed(std::string_view text) {
    // The carriage return is included so that files with CRLF line ends parse the same way; the
    // newline itself is already gone.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A last line without a newline is still passed on, and a final newline adds no empty line: "a\nb"
// and "a\nb\n" both give two calls.
template <class Each> void forEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        each(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

// An integer written in full in decimal (an optional minus sign, then digits), within the limit.
std::optional<int> coordinate(std::string_view text) {
    text = trimmed(text);
    if (text.empty() || text.size() > 12) return std::nullopt;
    long value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (*first == '+') return std::nullopt;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole text has to be consumed, so "12px" and "12.5" are refused and not read as 12. A
    // number too big for long is reported as an error here, and the range test below comes before
    // the narrowing to int.
    if (error != std::errc() || end != last) return std::nullopt;
    if (value < -DesktopItemFiles::coordinateLimit || value > DesktopItemFiles::coordinateLimit) return std::nullopt;
    return static_cast<int>(value);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes one code point as one to four bytes: U+00E9 becomes C3 (C0 | 3) and A9 (80 | 29). It does
// not test for surrogates; percentDecoded joins or refuses them before calling.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Percent escapes. As bytes (%XX) in a file: address; in Qt's settings files each escape is a
// character instead, %XX up to U+00FF and %UXXXX above, a character beyond U+FFFF written as its two
// UTF-16 halves. Nothing when an escape is broken.
std::optional<std::string> percentDecoded(std::string_view text, bool characterEscapes) {
    std::string out;
    out.reserve(text.size());
    unsigned pendingHigh = 0; // the first half of a character beyond U+FFFF
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            // The second half has to follow the first directly; a literal character in between
            // breaks the pair.
            if (pendingHigh) return std::nullopt;
            out += text[i];
            continue;
        }
        const bool wide = characterEscapes && i + 1 < text.size() && text[i + 1] == 'U';
        const std::size_t start = i + (wide ? 2 : 1);
        const std::size_t digits = wide ? 4 : 2;
        // The escape is cut off by the end of the text, as in "%4" or "%U12".
        if (start + digits > text.size()) return std::nullopt;
        unsigned value = 0;
        for (std::size_t d = 0; d < digits; ++d) {
            const int digit = hexDigit(text[start + d]);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        // Left on the last digit, because the loop's own increment then steps past the escape.
        i = start + digits - 1;
        if (!characterEscapes) {
            // A raw byte, possibly one part of a UTF-8 sequence: "%C3%A9" gives the two bytes of
            // one character.
            out += static_cast<char>(value);
            continue;
        }
        if (value >= 0xD800 && value <= 0xDBFF) {
            if (pendingHigh) return std::nullopt;
            pendingHigh = value;
            continue;
        }
        if (value >= 0xDC00 && value <= 0xDFFF) {
            if (!pendingHigh) return std::nullopt;
            // For %UD83D%UDE00 the halves give 3D << 10 = F400 and 200, so the sum is 10000 + F400
            // + 200 = 1F600. The largest possible pair gives 10FFFF, the last Unicode code point.
            value = 0x10000 + ((pendingHigh - 0xD800) << 10) + (value - 0xDC00);
            pendingHigh = 0;
        } else if (pendingHigh) {
            return std::nullopt;
        }
        appendUtf8(out, value);
    }
    // The text ended after a first half with no second one.
    if (pendingHigh) return std::nullopt;
    return out;
}

// Accepts exactly one path component, so that joining it to the desktop folder names an entry
// directly inside. The null byte is refused because a C path would end there, and percent escapes
// can produce one.
bool plainFileName(std::string_view name) {
    return !name.empty() && name.size() <= maximumNameBytes && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The transparent comparison (std::less<>) lets value look a key up by string_view without
// building a string.
struct Group {
    std::string name;
    std::map<std::string, std::string, std::less<>> keys;
};

// Groups of an INI-style file in the order they first appear; a group written twice is one group,
// its later keys winning, as the desktops' own readers merge them. Keys before the first group,
// comment lines and lines that are neither a group nor a key are passed over; a broken group line
// drops the keys below it.
std::vector<Group> groupsOf(std::string_view text) {
    std::vector<Group> groups;
    // Maps a group's name to its place in the vector, so a repeated heading finds the first group
    // again while the vector keeps the file's order.
    std::map<std::string, std::size_t, std::less<>> index;
    Group* current = nullptr;
    forEachLine(text, [&](std::string_view line) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#' || line.front() == ';') return;
        if (line.front() == '[') {
            // Cleared for every heading, so keys below a broken one are not credited to the group
            // before it.
            current = nullptr;
            if (line.size() < 3 || line.back() != ']') return;
            const std::string_view name = line.substr(1, line.size() - 2);
            auto found = index.find(name);
            if (found == index.end()) {
                found = index.emplace(std::string(name), groups.size()).first;
                groups.push_back(Group{std::string(name), {}});
            }
            // Taken after the push_back, which may move all the groups; the pointer is renewed at
            // each heading and not kept across a growth of the vector.
            current = &groups[found->second];
            return;
        }
        if (!current) return;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) return;
        const std::string_view key = trimmed(line.substr(0, equals));
        if (key.empty()) return;
        // The split is at the first equals sign, so a value may contain more of them.
        current->keys.insert_or_assign(std::string(key), std::string(trimmed(line.substr(equals + 1))));
    });
    return groups;
}

// The returned view points into the group's own string and is valid only while that group is alive
// and unchanged.
std::optional<std::string_view> value(const Group& group, std::string_view key) {
    const auto found = group.keys.find(key);
    if (found == group.keys.end()) return std::nullopt;
    return std::string_view(found->second);
}

// "@Point(x y)", as Qt writes a point, or "x,y".
std::optional<glm::dvec2> pointText(std::string_view text) {
    text = trimmed(text);
    std::string_view first;
    std::string_view second;
    if (text.starts_with("@Point(") && text.ends_with(')')) {
        // Drops the 7 characters of "@Point(" and the closing bracket: "@Point(12 340)" has 14
        // characters, so 6 remain, "12 340". Both tests passing means at least 8 characters, so
        // the subtraction cannot wrap.
        std::string_view inner = trimmed(text.substr(7, text.size() - 8));
        const auto space = inner.find_first_of(" \t");
        if (space == std::string_view::npos) return std::nullopt;
        first = inner.substr(0, space);
        second = trimmed(inner.substr(space + 1));
        // A third number makes the point invalid. In the comma form coordinate does the same job,
        // as "2,3" is not a full integer.
        if (second.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    } else {
        const auto comma = text.find(',');
        if (comma == std::string_view::npos) return std::nullopt;
        first = text.substr(0, comma);
        second = text.substr(comma + 1);
    }
    const auto x = coordinate(first);
    const auto y = coordinate(second);
    if (!x || !y) return std::nullopt;
    return glm::dvec2(*x, *y);
}

std::optional<glm::dvec2> positionOf(const Group& group, DesktopItemFiles::StoreKind kind) {
    if (kind == DesktopItemFiles::StoreKind::xfdesktop) {
        const auto row = value(group, "row");
        const auto column = value(group, "col");
        if (!row || !column) return std::nullopt;
        const auto r = coordinate(*row);
        const auto c = coordinate(*column);
        if (!r || !c || *r < 0 || *c < 0) return std::nullopt;
        // xfdesktop's store gives grid cells, not pixels. The column becomes x and the row y: row
        // 2, column 3 gives (3 * cellSize, 2 * cellSize).
        const glm::dvec2 point(*c * DesktopItemFiles::cellSize, *r * DesktopItemFiles::cellSize);
        // Tested again because coordinate limited only the cell number, and the multiplication can
        // carry it past the limit.
        if (point.x > DesktopItemFiles::coordinateLimit || point.y > DesktopItemFiles::coordinateLimit)
            return std::nullopt;
        return point;
    }
    // A "pos" key decides alone: if its text is broken the item has no position, even when "x" and
    // "y" are present.
    if (const auto pos = value(group, "pos")) return pointText(*pos);
    const auto x = value(group, "x");
    const auto y = value(group, "y");
    if (!x || !y) return std::nullopt;
    const auto px = coordinate(*x);
    const auto py = coordinate(*y);
    if (!px || !py) return std::nullopt;
    return glm::dvec2(*px, *py);
}

fs::path withoutTrailingSlash(const fs::path& path) {
    // Normalising keeps a final slash, which leaves the file name empty; the parent path then
    // drops it. "/home/a/Desktop/" becomes "/home/a/Desktop", the form parent_path gives in
    // itemName. The file system is not consulted, so symbolic links are not resolved.
    fs::path normal = path.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

// The name, in the desktop folder, of the item a group describes: the group's name itself, or a path
// or file: address of an entry directly in the folder. Nothing for any other group.
std::optional<std::string> itemName(std::string_view group, DesktopItemFiles::StoreKind kind, const fs::path& folder) {
    std::optional<std::string> name;
    if (kind == DesktopItemFiles::StoreKind::pcmanfmQt) {
        name = percentDecoded(group, true);
    } else {
        name = std::string(group);
    }
    if (!name) return std::nullopt;
    std::string_view path = *name;
    // Declared outside the branch because path goes on viewing this string after it.
    std::optional<std::string> decodedAddress;
    if (path.starts_with("file://")) {
        decodedAddress = percentDecoded(path.substr(7), false);
        if (!decodedAddress) return std::nullopt;
        path = *decodedAddress;
    }
    if (path.starts_with('/')) {
        if (path.find('\0') != std::string_view::npos) return std::nullopt;
        // Normalised before the comparison, so "/home/a/Desktop/../x" counts as an entry of
        // "/home/a" and not of the desktop folder.
        const fs::path full = fs::path(path).lexically_normal();
        if (full.parent_path() != withoutTrailingSlash(folder)) return std::nullopt;
        const std::string file = full.filename().string();
        if (!plainFileName(file)) return std::nullopt;
        return file;
    }
    if (!plainFileName(path)) return std::nullopt;
    return std::string(path);
}

bool isXfdesktopStoreName(std::string_view name) {
    // icons.screen0.rc, or icons.screen0-<width>x<height>.rc
    if (!name.starts_with("icons.screen0") || !name.ends_with(".rc")) return false;
    // 13 is the length of "icons.screen0" and 3 that of ".rc"; the two cannot overlap, so the
    // length does not wrap. "icons.screen0-1920x1080.rc" leaves "-1920x1080".
    std::string_view middle = name.substr(13, name.size() - 13 - 3);
    if (middle.empty()) return true;
    if (middle.front() != '-') return false;
    middle.remove_prefix(1);
    const auto x = middle.find('x');
    if (x == std::string_view::npos || x == 0 || x + 1 == middle.size()) return false;
    // Only the first x is exempt from the digit test, so a second one makes the name invalid.
    for (std::size_t i = 0; i < middle.size(); ++i) {
        if (i != x && (middle[i] < '0' || middle[i] > '9')) return false;
    }
    return true;
}

struct Candidate {
    DesktopItemFiles::Store store;
    fs::file_time_type written;
};

void consider(std::optional<Candidate>& best, DesktopItemFiles::StoreKind kind, const fs::path& path) {
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return;
    const auto written = fs::last_write_time(path, error);
    if (error) return;
    // Only a strictly newer file replaces the best, so between equal times the one considered
    // first stays. store goes through xfdesktop, then pcmanfm-qt, then pcmanfm.
    if (!best || written > best->written) best = Candidate{{kind, path}, written};
}

template <class Each> void forEachEntry(const fs::path& folder, Each each) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return;
    int count = 0;
    // Every entry counts towards the limit, also those the callback ignores. The non-throwing
    // increment turns a read failure into an early end of the walk.
    for (const fs::directory_iterator end; entries != end && count < maximumFolderEntries; entries.increment(error)) {
        if (error) return;
        ++count;
        each(entries->path());
    }
}

} // namespace

DesktopItemFiles::DesktopItemFiles(DesktopItemFolders folders, const platform::Clock& clock)
    : folders_(std::move(folders)), clock_(clock) {}

DesktopItemFolders DesktopItemFiles::sessionFolders() {
    return DesktopItemFolders{platform::XdgPaths::home(), platform::XdgPaths::configHome()};
}

// Without a readable file or a valid line the answer is Desktop in the home folder. Each valid
// line overwrites the one before it.
fs::path DesktopItemFiles::desktopFolder() const {
    // user-dirs.dirs holds shell assignments: XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path in
    // double quotes; the last valid one counts.
    fs::path folder = folders_.home / "Desktop";
    int error = 0;
    bool tooLarge = false;
    const auto text = readBounded(folders_.configHome / "user-dirs.dirs", error, tooLarge);
    if (!text) return folder;
    forEachLine(*text, [&](std::string_view line) {
        line = trimmed(line);
        constexpr std::string_view prefix = "XDG_DESKTOP_DIR=\"";
        if (!line.starts_with(prefix)) return;
        line.remove_prefix(prefix.size());
        std::string unquoted;
        bool closed = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // value.
            if (line[i] == '\\' && i + 1 < line.size()) {
                unquoted += line[++i];
            } else if (line[i] == '"') {
                // Only blanks may follow the closing quote; any other text invalidates the line,
                // as a missing quote does.
                closed = trimmed(line.substr(i + 1)).empty();
                break;
            } else {
                unquoted += line[i];
            }
        }
        if (!closed || unquoted.find('\0') != std::string::npos) return;
        constexpr std::string_view home = "$HOME";
        std::string_view path = unquoted;
        // The name has to end there or be followed by a slash, so "$HOMEWORK/x" is not taken for
        // the home folder.
        if (path.starts_with(home) && (path.size() == home.size() || path[home.size()] == '/')) {
            path.remove_prefix(home.size());
            while (path.starts_with('/')) path.remove_prefix(1);
            // The leading slashes had to go first, because joining with an absolute path would
            // discard the home folder. A bare "$HOME" or "$HOME/" gives the home folder itself.
            folder = path.empty() ? folders_.home : folders_.home / path;
        } else if (path.starts_with('/')) {
            folder = fs::path(path);
        }
    });
    return folder;
}

// All profiles of all three desktops compete by write time alone; which desktop is running is not
// asked.
std::optional<DesktopItemFiles::Store> DesktopItemFiles::store() const {
    std::optional<Candidate> best;
    forEachEntry(folders_.configHome / "xfce4" / "desktop", [&](const fs::path& path) {
        if (isXfdesktopStoreName(path.filename().string())) consider(best, StoreKind::xfdesktop, path);
    });
    const std::pair<const char*, StoreKind> pcmanfms[] = {{"pcmanfm-qt", StoreKind::pcmanfmQt},
                                                          {"pcmanfm", StoreKind::pcmanfm}};
    for (const auto& [name, kind] : pcmanfms) {
        forEachEntry(folders_.configHome / name, [&, kind = kind](const fs::path& profile) {
            consider(best, kind, profile / "desktop-items-0.conf");
        });
    }
    if (!best) return std::nullopt;
    return best->store;
}

// There is nobody to ask, so the argument is ignored and finding a store is the whole answer.
int DesktopItemFiles::authorization(bool) const { return store() ? 0 : DesktopIconError::noSource; }

std::vector<glm::dvec2> DesktopItemFiles::positions(const std::stop_token& cancelled) const {
    const auto found = store();
    if (!found) throw DesktopIconError(DesktopIconError::noSource);
    const fs::path folder = desktopFolder();
    int error = 0;
    bool tooLarge = false;
    const auto text = readBounded(found->path, error, tooLarge);
    if (tooLarge) throw DesktopIconError(DesktopIconError::noPosition);
    if (!text) throw DesktopIconError(error);
    if (cancelled.stop_requested()) throw DesktopIconError(DesktopIconError::cancelled);

    // The budget starts after the file was read and includes the parsing, but it is checked only
    // between groups.
    const double deadline = clock_.uptime() + budgetSeconds;
    std::vector<glm::dvec2> points;
    bool skipped = false;
    int items = 0;
    for (const Group& group : groupsOf(*text)) {
        if (deadline - clock_.uptime() <= 0) {
            // Out of time, points already found are worth more than an error, so the partial list
            // is returned as a success.
            if (!points.empty()) return points;
            throw DesktopIconError(DesktopIconError::timedOut);
        }
        if (const auto name = itemName(group.name, found->kind, folder)) {
            std::error_code missing;
            // Skips layout entries left behind by items no longer on the desktop. The link itself
            // is examined, not its target, so a dangling symbolic link still counts as an item.
            if (fs::exists(fs::symlink_status(folder / *name, missing))) {
                // Items without a usable position count as well, so maximumItems limits the
                // existing items examined and not just the points returned.
                ++items;
                if (const auto point = positionOf(group, found->kind)) {
                    points.push_back(*point);
                } else {
                    skipped = true;
                }
                if (items == maximumItems) break;
            }
        }
        if (cancelled.stop_requested()) throw DesktopIconError(DesktopIconError::cancelled);
    }
    // An empty list is a valid answer when no group matched an existing item. It is an error only
    // when there were items and none of them had a readable position.
    if (!points.empty() || !skipped) return points;
    throw DesktopIconError(DesktopIconError::noPosition);
}

} // namespace tumbletoe
