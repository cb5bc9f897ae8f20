#pragma once

#include "platform/core/Clock.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

namespace tumbletoe {

// Why the desktop's item positions could not be read. Where a code has a meaning of its own it is
// one of the constants below; any other code is the system's error number of a failed file read.
struct DesktopIconError : std::runtime_error {
    static constexpr int cancelled = -128;
    static constexpr int noSource = -600;     // no desktop here stores its icon positions
    static constexpr int noPosition = -1700;  // items were found but none had a position that reads
    static constexpr int timedOut = -1712;    // the budget ran out before the first position
    static constexpr int notAllowed = -1743;  // never given on this system: reading asks nobody
    static constexpr int needsAccess = -1744; // never given on this system
    static constexpr int busy = -10004;       // never given on this system
    static constexpr int declined = -10005;   // never given on this system

    explicit DesktopIconError(int code);
    int code;
};

// Where the desktop's item positions come from. Both calls run away from the main thread and may
// run on any thread, also at the same time: an implementation keeps no state they change.
class DesktopItemSource {
public:
    virtual ~DesktopItemSource() = default;

    // 0 when positions can be read, else the code of why not (DesktopIconError::noSource). There is
    // nobody to ask for access here: mayAsk only says whether the user asked for the read.
    virtual int authorization(bool mayAsk) const = 0;

    // The items' positions in the desktop's order, at most maximumItems of them: top-left pixels of
    // each item's place, origin at the top-left corner of the screen, y growing downward. An empty
    // desktop gives an empty list. Throws DesktopIconError; `cancelled` is polled before the first
    // item and after each item (DesktopIconError::cancelled).
    virtual std::vector<glm::dvec2> positions(const std::stop_token& cancelled) const = 0;

    static constexpr int maximumItems = 100;
    static constexpr double budgetSeconds = 8;
};

// The folders a desktop-items store is looked for in.
struct DesktopItemFolders {
    std::filesystem::path home;
    std::filesystem::path configHome; // $XDG_CONFIG_HOME or ~/.config
};

// The positions that a Linux desktop keeps in plain text for the items of the user's desktop folder
// ($XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop). Read from:
//  - Xfce's xfdesktop: <config>/xfce4/desktop/icons.screen0[-<W>x<H>].rc, a group per item with its
//    grid cell (row, col), turned into pixels with the grid described at cellSize;
//  - PCManFM-Qt: <config>/pcmanfm-qt/<profile>/desktop-items-0.conf, a group per item with
//    pos=@Point(x y) (or x,y);
//  - PCManFM: <config>/pcmanfm/<profile>/desktop-items-0.conf, the same groups with x= and y= (or pos).
// Of several stores the one written last counts. Only items that exist in the desktop folder count.
// The files are the user's and are read as untrusted text: sizes, names and numbers are checked,
// and whatever does not read is passed over.
class DesktopItemFiles final : public DesktopItemSource {
public:
    enum class StoreKind { xfdesktop, pcmanfmQt, pcmanfm };
    struct Store {
        StoreKind kind;
        std::filesystem::path path;
    };

    // xfdesktop keeps grid cells, not pixels: a cell is taken as this many pixels square, counted
    // from the screen's top-left corner (the cell of the default 48-pixel icons with their label).
    static constexpr double cellSize = 104;
    // A store or user-dirs.dirs file larger than this is not read.
    static constexpr std::uintmax_t maximumFileBytes = 1 << 20;
    // A coordinate outside -limit ... limit is no position.
    static constexpr int coordinateLimit = 99'999;

    explicit DesktopItemFiles(DesktopItemFolders folders,
                              const platform::Clock& clock = platform::SystemClock::shared());
    // The session's folders, from $HOME and $XDG_CONFIG_HOME (read on the calling thread).
    static DesktopItemFolders sessionFolders();

    int authorization(bool mayAsk) const override;
    std::vector<glm::dvec2> positions(const std::stop_token& cancelled) const override;

    // The user's desktop folder, whether or not it exists.
    std::filesystem::path desktopFolder() const;
    // The store to read, when there is one.
    std::optional<Store> store() const;

private:
    DesktopItemFolders folders_;
    const platform::Clock& clock_;
};

} // namespace tumbletoe
