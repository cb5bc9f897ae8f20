#pragma once

#include "app/ui/MenuModel.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QKeySequence;
class QMenu;
class QMenuBar;
class QPainter;
class QPalette;
class QPoint;
class QRectF;
class QWidget;
struct VantryGlyphImage;

namespace platform {
class MainLoop;
}

namespace tumbletoe {

// A small image for a menu row, a toolbar or a pane, at `size` points, drawn on demand. A
// template is drawn as its shape in the colour it is asked for (the menu's text colour for each
// mode); any other image keeps its own colours.
struct MenuSymbolImage {
    using Paint = std::function<void(QPainter& painter, const QRectF& target, const QColor& color)>;

    QSizeF size;
    bool isTemplate = true;
    std::string description; // the accessibility description
    Paint paint;

    // The image at `devicePixelRatio`, its pixels round(size x ratio), premultiplied.
    QImage render(double devicePixelRatio, const QColor& color = QColor(0, 0, 0)) const;
    // An icon with a pixmap per mode (normal, disabled, active, selected) at 1x and 2x, a template
    // tinted with the palette's text colours. Kept for the last palette asked for.
    QIcon icon(const QPalette& palette) const;

private:
    mutable QIcon icon_;
    mutable std::optional<std::array<QRgb, 3>> iconColours_;
};

// A symbol as the desktop's own symbol set draws it, at its natural size for a point size.
struct SystemSymbol {
    QSizeF naturalSize;
    std::function<void(QPainter& painter, const QRectF& target)> draw; // in black on clear
};

// The desktop's named symbols. This desktop has none (EmptySystemSymbols); tests give a set.
class SystemSymbolSource {
public:
    virtual ~SystemSymbolSource() = default;
    virtual std::optional<SystemSymbol> symbol(std::string_view name, double pointSize) const = 0;
};

class EmptySystemSymbols final : public SystemSymbolSource {
public:
    std::optional<SystemSymbol> symbol(std::string_view, double) const override { return std::nullopt; }
};

// The images of the menus, toolbar and panes, and the Qt menus made of menu models. The framework's
// glyphs answer first; then the desktop's symbols, an older name for a symbol some sets lack, and
// the drawn crawling figure. Images are cached for the process: the same request gives the same
// image object. Main thread only.
class NativeMenuBuilder {
public:
    using GlyphLookup = std::function<std::optional<VantryGlyphImage>(std::string_view name, double pointSize,
                                                                      std::string_view description)>;

    // Cached images before a new desktop symbol is stored; at this count the cache is emptied.
    static constexpr std::size_t cacheLimit = 256;

    // The image for a symbol name, or none (nothing is cached then).
    static std::shared_ptr<const MenuSymbolImage> symbolImage(std::string_view name, std::string_view description,
                                                              double pointSize);
    // The older name tried when the desktop's set lacks `name`, or none.
    static std::optional<std::string_view> fallback(std::string_view name);

    // Where images come from; a lookup left empty uses the default (the framework's glyphs, and
    // this desktop's empty symbol set). Changing them empties the cache.
    static void useSources(GlyphLookup glyphs, const SystemSymbolSource* system);
    static std::size_t cachedImages();

    // The crawling baby, drawn: pointSize a side, a template.
    static MenuSymbolImage crawlingFigure(double pointSize, std::string_view description);

    // The grey badge after a submenu's title: at least 24 points wide, 16 high, white bold text.
    static QSizeF badgeSize(const QString& text);
    static QImage badgeImage(const QString& text, double devicePixelRatio);

    // A title as Qt shows it literally: "&" doubled, tabs and line breaks as spaces.
    static QString literalTitle(std::string_view title);
    // A row's key as Qt's shortcut: Ctrl for the command key, Alt for option, Shift with the
    // character upper-cased; empty for a row without a key.
    static QKeySequence keySequence(const MenuKey& key);

    // A menu of the model. Choosing a row calls `chosen` with it (while the menu is still closing:
    // callers that act on it defer, see popUp and runAfterMenusClose). Custom rows are widgets
    // that clicks pass by. Images at 16 points, described by the row's title.
    static std::unique_ptr<QMenu> makeMenu(const MenuModel& model, std::function<void(const MenuItem&)> chosen,
                                           QWidget* parent = nullptr);
    // One menu of the bar per model.
    static void fillMenuBar(QMenuBar& bar, const std::vector<MenuModel>& menus,
                            std::function<void(const MenuItem&)> chosen);

    // Pops a menu of the model up at `position` (global) and returns once it has closed. The rows
    // chosen meanwhile run afterwards through `run`, in the order chosen, on a later turn of
    // `loop`, unless `alive` has expired by then. `opened`, when given, sees the menu while it is
    // open (so its owner can close it).
    static void popUp(const MenuModel& model, const QPoint& position, platform::MainLoop& loop,
                      std::function<void(const MenuItem&)> run, std::weak_ptr<const void> alive,
                      const std::function<void(QMenu*)>& opened = {});

    // Runs `work` on a later turn of `loop`, once no popup menu is open any more.
    static void runAfterMenusClose(platform::MainLoop& loop, std::function<void()> work);
};

} // namespace tumbletoe
