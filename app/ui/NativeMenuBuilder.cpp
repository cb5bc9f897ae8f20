/*
 * Turns menu models into Qt menus and symbol names into cached images. makeMenu and fillMenuBar
 * give each top menu its own BadgeStyle and pass the rows to fill, which recurses into submenus
 * and asks symbolImage for icons. Badges travel as a property on a submenu's action, which the
 * style reads back when it measures and paints the row. popUp collects the chosen rows while the
 * menu runs and posts them to the loop afterwards. The image sources and cache are one
 * process-wide state, replaced through useSources.
 */
#include "app/ui/NativeMenuBuilder.h"

#include "framework/imageresources/VantryGlyphs.h"
#include "platform/core/MainLoop.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontMetricsF>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QTextDocument>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace tumbletoe {
namespace {

// Pairs of a symbol name and the one tried in its place. The lookup takes a single step: the
// replacement is not looked up here again.
constexpr std::pair<std::string_view, std::string_view> fallbacks[] = {
    {"pawprint.fill", "pawprint"},
    {"star.slash", "star"},
    {"person.crop.circle.badge.plus", "person.crop.circle"},
    {"person.crop.circle.badge.minus", "person.crop.circle"},
    {"arrow.up.left.and.arrow.down.right", "rectangle"},
    {"laptopcomputer", "display"},
    {"clock.arrow.circlepath", "arrow.clockwise"},
    {"arrow.triangle.2.circlepath", "arrow.clockwise"},
    {"bubble.left.and.bubble.right", "bubble.left"},
    {"tennisball", "circle"},
    {"moon.zzz", "moon"},
};

// The dynamic property that fill sets on a badged submenu's action and BadgeStyle::badgeOf reads.
// Its absence means no badge.
const char* const badgeProperty = "tumbletoeBadge";

struct Sources {
    NativeMenuBuilder::GlyphLookup glyphs;
    // Not owned: the source must stay alive until useSources replaces it. Null stands for the
    // empty symbol set.
    const SystemSymbolSource* system = nullptr;
    // Keyed by cacheKey. Emptying the map drops only the cache's share of an image; holders of the
    // pointer keep theirs.
    std::map<std::string, std::shared_ptr<const MenuSymbolImage>, std::less<>> cache;
};

Sources& sources() {
    static Sources shared;
    return shared;
}

std::optional<VantryGlyphImage> defaultGlyph(std::string_view name, double pointSize, std::string_view description) {
    return VantryGlyphs::image(name, pointSize, description);
}

// Joins name, description and size, so the same symbol with another description is a separate
// image. 17 significant digits keep different doubles apart, and a whole number gets a decimal:
// "star", "Rate" and 16 give "star|Rate|16.0".
std::string cacheKey(std::string_view name, std::string_view description, double pointSize) {
    QString size = QString::number(pointSize, 'g', 17);
    if (std::isfinite(pointSize) && !size.contains(QLatin1Char('.')) && !size.contains(QLatin1Char('e')))
        size += QStringLiteral(".0");
    std::string key(name);
    key += '|';
    key += description;
    key += '|';
    key += size.toStdString();
    return key;
}

// Steps shared by desktop symbols and the drawn figure: the longer side becomes the point size.
MenuSymbolImage scaledTemplate(MenuSymbolImage image, double pointSize) {
    const double longer = std::max(image.size.width(), image.size.height());
    // A 20 x 10 image at 16 points becomes 16 x 8. An empty size is left as it is, which avoids
    // dividing by zero.
    if (longer > 0)
        image.size = QSizeF(image.size.width() * pointSize / longer, image.size.height() * pointSize / longer);
    image.isTemplate = true;
    return image;
}

// Draws `text` and the rounded grey plate behind it.
void paintBadge(QPainter& painter, const QRectF& box, const QString& text) {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(box, 7, 7);
    painter.fillPath(plate, QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f));
    // The font must match the one badgeSize measures with, or the text no longer fits its plate.
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(9);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
}

// Draws a submenu row's badge right after its title.
class BadgeStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // Widens a badged row by the badge's width and 12 more for the gaps, so the narrowest badge
    // (24) adds 36. Without this the menu would be laid out for the title alone and the badge
    // could run past its edge.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                const QString badge = badgeOf(widget, item->text);
                if (!badge.isEmpty())
                    result.rwidth() += int(std::ceil(NativeMenuBuilder::badgeSize(badge).width())) + 12;
            }
        }
        return result;
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        // Null for every element except a menu row, so the later steps use it as the test for one.
        const auto* item = element == CE_MenuItem ? qstyleoption_cast<const QStyleOptionMenuItem*>(option) : nullptr;
        if (item && item->checked && item->checkType != QStyleOptionMenuItem::NotCheckable && !item->icon.isNull()) {
            // The styles of this desktop mark a checked row that has an icon only by a faint frame
            // around the icon: such a row shows the style's own check mark in place of its icon.
            QStyleOptionMenuItem checked(*item);
            checked.icon = QIcon();
            QProxyStyle::drawControl(element, &checked, painter, widget);
        } else {
            QProxyStyle::drawControl(element, option, painter, widget);
        }
        if (!item) return;
        const QString badge = badgeOf(widget, item->text);
        if (badge.isEmpty()) return;
        const QSizeF size = NativeMenuBuilder::badgeSize(badge);
        // The title starts after the icon column, as the styles of this desktop lay rows out.
        const int iconColumn = std::max(item->maxIconWidth, 20);
        const double titleWidth = QFontMetricsF(item->font).horizontalAdvance(item->text);
        // With the row at 0, an icon column of 20, a title 60 wide and two spaces 6 wide, the
        // badge starts at 0 + 20 + 9 + 60 + 6 = 95.
        double x = item->rect.left() + iconColumn + 9 + titleWidth + QFontMetricsF(item->font).horizontalAdvance("  ");
        // Mirrors the position for right-to-left rows: in a row from 0 to 299, a start of 95 and a
        // badge 24 wide give 299 - 95 - 24 = 180.
        if (item->direction == Qt::RightToLeft) x = item->rect.right() - (x - item->rect.left()) - size.width();
        const QRectF box(x, item->rect.center().y() - size.height() / 2 + 1, size.width(), size.height());
        // The painter belongs to the menu and goes on to other rows, so the badge's font, pen and
        // render hint must not stay set on it.
        painter->save();
        paintBadge(*painter, box, badge);
        painter->restore();
    }

private:
    // A style option carries the row's text but not its action, so the action is found by
    // comparing texts. Both sides hold the title as literalTitle escaped it. The first action with
    // that text and a badge answers; a widget that is not a menu has none.
    static QString badgeOf(const QWidget* widget, const QString& text) {
        const auto* menu = qobject_cast<const QMenu*>(widget);
        if (!menu) return {};
        for (QAction* action : menu->actions()) {
            if (action->text() == text && action->property(badgeProperty).isValid())
                return action->property(badgeProperty).toString();
        }
        return {};
    }
};

// Keeps a submenu going the way its parent went. Qt opens a submenu on the right of its parent
// whenever it fits on the screen: under a parent that itself opened leftwards (a menu at the
// screen's right edge) it then turns back towards, or over, the menu further up. Such a submenu
// opens on the left of its parent instead, when there is room there (and the other way round).
class SubmenuPlacement final : public QObject {
public:
    using QObject::QObject;

protected:
    // Runs on the show event, when Qt has already chosen the place but the submenu is not yet on
    // screen. It returns false on every path, so the menu still handles the event itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* submenu = qobject_cast<QMenu*>(watched);
        auto* parent = submenu ? qobject_cast<QMenu*>(submenu->parentWidget()) : nullptr;
        // A direction exists only when the parent is a submenu too, so three menus in a row are
        // needed. The first submenu below a top menu stays where Qt put it.
        auto* above = parent ? qobject_cast<QMenu*>(parent->parentWidget()) : nullptr;
        if (!above || !parent->isVisible() || !above->isVisible()) return false;
        const QRect placed = submenu->geometry();
        const QRect beside = parent->geometry();
        // Directions are read from the menus' centres. If the top menu's centre is at 900 and the
        // parent's at 700, the parent went left; a submenu centred at 850 turned back and is
        // moved.
        const bool parentWentLeft = beside.center().x() < above->geometry().center().x();
        const bool wentLeft = placed.center().x() < beside.center().x();
        if (wentLeft == parentWentLeft) return false;
        // QRect::right() is the last column inside the rectangle, hence the + 1 to sit beside it.
        // On the left, a parent starting at 600 and a submenu 180 wide give 420.
        const int x = parentWentLeft ? beside.left() - placed.width() : beside.right() + 1;
        const QScreen* screen = parent->screen();
        const QRect room = screen ? screen->availableGeometry() : QRect();
        // Without room on that side Qt's placement stands. When no screen is known the room is an
        // invalid rectangle and the check is skipped.
        if (room.isValid() && (x < room.left() || x + placed.width() - 1 > room.right())) return false;
        submenu->move(x, placed.y());
        return false;
    }
};

// The widget of a custom row: takes every click, so the menu never sees one.
class CustomRowHolder final : public QWidget {
public:
    // Takes ownership of the content, which must not be null. The content ignores the mouse, so
    // its clicks land on the holder. content_ has to be set before sizeHint is called, since the
    // hint is computed from it.
    explicit CustomRowHolder(QWidget* content, QWidget* parent) : QWidget(parent) {
        content->setParent(this);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        content_ = content;
        setMinimumSize(sizeHint());
    }
    QSize sizeHint() const override { return content_->sizeHint().expandedTo(content_->minimumSize()); }

protected:
    // No layout is installed, so the content is stretched to the holder by hand on each resize.
    void resizeEvent(QResizeEvent*) override { content_->setGeometry(rect()); }
    // An accepted mouse event stops here; an ignored one would be passed on to the parent, which
    // is the menu.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }

private:
    QWidget* content_;
};

// Adds the model's rows to the menu in order and calls itself for submenus. The menu's style must
// be set beforehand, because submenus copy it. `chosen` may be empty: its rows then do nothing.
void fill(QMenu& menu, const MenuModel& model, const std::function<void(const MenuItem&)>& chosen) {
    bool tips = false;
    for (const MenuItem& item : model.items) {
        switch (item.kind) {
        // Separators and custom rows leave the loop here, so the enabled state, symbol and tool
        // tip of such an item are not applied.
        case MenuItem::Kind::separator: menu.addSeparator(); continue;
        case MenuItem::Kind::custom: {
            auto* action = new QWidgetAction(&menu);
            // The action takes ownership of the holder. An item without a custom row still adds an
            // action, with no widget set.
            if (item.custom) action->setDefaultWidget(new CustomRowHolder(item.custom->makeWidget(), &menu));
            menu.addAction(action);
            continue;
        }
        default: break;
        }
        QAction* action = nullptr;
        const QString title = NativeMenuBuilder::literalTitle(item.title);
        if (item.kind == MenuItem::Kind::submenu) {
            // Parenting the child to this menu ties their lifetimes and gives SubmenuPlacement the
            // chain of parents it walks.
            auto* child = new QMenu(title, &menu);
            // A widget's style is not inherited by its children, so each submenu needs it set
            // explicitly for badges on its own rows. The style object stays owned by the top menu.
            child->setStyle(menu.style());
            child->installEventFilter(new SubmenuPlacement(child));
            if (item.submenu) fill(*child, *item.submenu, chosen);
            action = child->menuAction();
            menu.addAction(action);
            if (item.badge) action->setProperty(badgeProperty, QString::fromStdString(*item.badge));
        } else {
            action = menu.addAction(title);
            if (item.kind == MenuItem::Kind::command) {
                // The callback and the item are captured by value, so the menu keeps working after
                // the model is gone. Only command rows are connected; information rows report
                // nothing.
                QObject::connect(action, &QAction::triggered, &menu, [chosen, item] {
                    if (chosen) chosen(item);
                });
            }
            // A QAction has just checked and unchecked, so a mixed row appears checked, like one
            // that is on.
            if (item.state != MenuItem::State::off) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            action->setShortcut(NativeMenuBuilder::keySequence(item.key));
        }
        action->setEnabled(item.enabled);
        if (!item.symbol.empty()) {
            // A symbol that nothing can draw gives null and the row simply has no icon. The tint
            // comes from the menu's palette at this moment.
            if (auto image = NativeMenuBuilder::symbolImage(item.symbol, item.accessibleName(), 16))
                action->setIcon(image->icon(menu.palette()));
        }
        if (!item.toolTip.empty()) {
            // As text: Qt would take a tip that looks like markup for rich text.
            action->setToolTip(Qt::convertFromPlainText(QString::fromStdString(item.toolTip)));
            tips = true;
        }
    }
    // QMenu hides its actions' tool tips by default. The switch is per menu, so a submenu turns it
    // on only for tips of its own rows.
    if (tips) menu.setToolTipsVisible(true);
}

} // namespace

QImage MenuSymbolImage::render(double devicePixelRatio, const QColor& color) const {
    // Written as negated comparisons so that NaN is refused as well. Empty sizes and images over
    // 8192 pixels a side also give a null image.
    if (!(devicePixelRatio > 0) || !(size.width() > 0) || !(size.height() > 0)) return {};
    const int width = int(std::lround(size.width() * devicePixelRatio));
    const int height = int(std::lround(size.height() * devicePixelRatio));
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before painting starts, so the painter works in points: a 16-point image at ratio 1.5
    // has 24 pixels a side but is still drawn into a 16 x 16 rectangle.
    image.setDevicePixelRatio(devicePixelRatio);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (paint) paint(painter, QRectF(QPointF(0, 0), size), color);
        if (isTemplate) {
            // SourceIn keeps the alpha already painted and replaces the colour, so soft edges
            // survive and whatever colour the shape was drawn in does not matter.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRectF(QPointF(0, 0), size), color);
        }
    }
    return image;
}

// Three colours identify an icon, because the active and selected modes share the highlighted text
// colour. The same colours return the stored icon; others rebuild it and replace the stored one.
// An image that renders to null leaves its pixmaps out, and that empty icon is kept too.
QIcon MenuSymbolImage::icon(const QPalette& palette) const {
    const std::array<QRgb, 3> colours = {palette.color(QPalette::Active, QPalette::WindowText).rgba(),
                                         palette.color(QPalette::Disabled, QPalette::WindowText).rgba(),
                                         palette.color(QPalette::Active, QPalette::HighlightedText).rgba()};
    if (iconColours_ == colours) return icon_;
    QIcon result;
    const std::pair<QIcon::Mode, QColor> modes[] = {
        {QIcon::Normal, palette.color(QPalette::Active, QPalette::WindowText)},
        {QIcon::Disabled, palette.color(QPalette::Disabled, QPalette::WindowText)},
        {QIcon::Active, palette.color(QPalette::Active, QPalette::HighlightedText)},
        {QIcon::Selected, palette.color(QPalette::Active, QPalette::HighlightedText)},
    };
    for (const auto& [mode, color] : modes) {
        for (double ratio : {1.0, 2.0}) {
            const QImage image = render(ratio, color);
            if (!image.isNull()) result.addPixmap(QPixmap::fromImage(image), mode);
        }
    }
    icon_ = result;
    iconColours_ = colours;
    return result;
}

std::optional<std::string_view> NativeMenuBuilder::fallback(std::string_view name) {
    for (const auto& [symbol, older] : fallbacks) {
        if (symbol == name) return older;
    }
    return std::nullopt;
}

void NativeMenuBuilder::useSources(GlyphLookup glyphs, const SystemSymbolSource* system) {
    Sources& shared = sources();
    shared.glyphs = std::move(glyphs);
    shared.system = system;
    // The cache key does not name the source, so images from the old sources would otherwise keep
    // being returned.
    shared.cache.clear();
}

std::size_t NativeMenuBuilder::cachedImages() { return sources().cache.size(); }

// Tries the cache, the glyphs, the desktop's symbol, its older name and last the drawn figure.
// Results are stored under the requested name, even when the older name supplied the drawing.
std::shared_ptr<const MenuSymbolImage> NativeMenuBuilder::symbolImage(std::string_view name,
                                                                      std::string_view description, double pointSize) {
    Sources& shared = sources();
    const std::string key = cacheKey(name, description, pointSize);
    if (auto found = shared.cache.find(key); found != shared.cache.end()) return found->second;

    const std::optional<VantryGlyphImage> glyph =
        shared.glyphs ? shared.glyphs(name, pointSize, description) : defaultGlyph(name, pointSize, description);
    if (glyph) {
        auto image = std::make_shared<MenuSymbolImage>();
        image->size = QSizeF(glyph->size, glyph->size);
        image->isTemplate = glyph->isTemplate;
        image->description = glyph->description;
        // The closure keeps its own copy of the glyph. It renders at the ratio of the device being
        // painted on, so a 2x pixmap gets a glyph drawn at 2x instead of an enlarged one.
        image->paint = [glyph = *glyph](QPainter& painter, const QRectF& target, const QColor& color) {
            const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            painter.drawImage(target, glyph.render(ratio, color));
        };
        shared.cache.emplace(key, image);
        return image;
    }

    static const EmptySystemSymbols none;
    const SystemSymbolSource& system = shared.system ? *shared.system : none;
    std::optional<SystemSymbol> symbol = system.symbol(name, pointSize);
    if (!symbol) {
        if (auto older = fallback(name)) symbol = system.symbol(*older, pointSize);
    }
    MenuSymbolImage image;
    if (symbol) {
        image.size = symbol->naturalSize;
        image.description = std::string(description);
        // The colour is dropped because the symbol draws in black; scaledTemplate marks the image
        // as a template and render tints it afterwards.
        image.paint = [draw = std::move(symbol->draw)](QPainter& painter, const QRectF& target, const QColor&) {
            if (draw) draw(painter, target);
        };
    } else if (name == "figure.crawl") {
        image = crawlingFigure(pointSize, description);
    } else {
        // A miss is not remembered, so the next request for this name searches the sources again.
        return nullptr;
    }
    auto stored = std::make_shared<MenuSymbolImage>(scaledTemplate(std::move(image), pointSize));
    // The count includes glyph images, which were stored above without this test. With 256 entries
    // the whole cache goes and the new image becomes its first entry; later requests for a dropped
    // image build a new object.
    if (shared.cache.size() >= cacheLimit) shared.cache.clear();
    shared.cache.emplace(key, stored);
    return stored;
}

MenuSymbolImage NativeMenuBuilder::crawlingFigure(double pointSize, std::string_view description) {
    MenuSymbolImage image;
    image.size = QSizeF(pointSize, pointSize);
    image.description = std::string(description);
    image.paint = [](QPainter& painter, const QRectF& target, const QColor&) {
        painter.save();
        // Drawn y-up, origin at the lower left.
        painter.translate(target.left(), target.bottom());
        // Flipping the y axis after moving to the lower left corner makes the coordinates below
        // grow upwards.
        painter.scale(1, -1);
        // The figure is laid out on a grid 16 units wide, so u is 1 at 16 points and 2 at 32.
        // Heights use the same unit, which relies on a square target.
        const double u = target.width() / 16;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(11 * u, 9.8 * u, 3.9 * u, 3.9 * u));
        QPainterPath path(QPointF(1.6 * u, 3.1 * u));
        path.lineTo(5.1 * u, 3.1 * u);
        path.lineTo(6.4 * u, 7.3 * u);
        path.cubicTo(7.9 * u, 8.9 * u, 9.2 * u, 9.1 * u, 10.7 * u, 7.9 * u);
        path.lineTo(11.1 * u, 3.1 * u);
        path.lineTo(14 * u, 3.1 * u);
        QPen pen(Qt::black, 1.65 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        // The path is open and meant as a stroke; with the earlier black brush Qt would also fill
        // the area it encloses.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.restore();
    };
    return image;
}

QSizeF NativeMenuBuilder::badgeSize(const QString& text) {
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPointSizeF(9);
    const double measured = QFontMetricsF(font).horizontalAdvance(text);
    // Rounded up, plus 8 for the margins, and at least 24: text 30.2 wide gives 31 + 8 = 39, while
    // text 10 wide gives 18 and is raised to 24.
    return QSizeF(std::max(std::ceil(measured) + 8, 24.0), 16);
}

QImage NativeMenuBuilder::badgeImage(const QString& text, double devicePixelRatio) {
    const QSizeF size = badgeSize(text);
    QImage image(int(std::lround(size.width() * devicePixelRatio)), int(std::lround(size.height() * devicePixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    paintBadge(painter, QRectF(QPointF(0, 0), size), text);
    return image;
}

QString NativeMenuBuilder::literalTitle(std::string_view title) {
    QString text = QString::fromUtf8(title.data(), qsizetype(title.size()));
    // Must come before the single characters are replaced, or a "\r\n" would turn into two spaces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar blank : {QChar('\t'), QChar('\n'), QChar('\r'), QChar(0x2028), QChar(0x2029)})
        text.replace(blank, QLatin1Char(' '));
    // Qt reads a single "&" as the mark of a mnemonic, so "Food & Play" is passed as "Food &&
    // Play".
    text.replace(QStringLiteral("&"), QStringLiteral("&&"));
    return text;
}

// Builds Qt's portable text and lets QKeySequence parse it: "," with command gives "Ctrl+,", and
// "z" with command and shift gives "Ctrl+Shift+Z". The modifier names are the portable ones,
// independent of the user's language.
QKeySequence NativeMenuBuilder::keySequence(const MenuKey& key) {
    if (key.key.empty()) return {};
    QString text;
    if (key.command) text += QStringLiteral("Ctrl+");
    if (key.option) text += QStringLiteral("Alt+");
    if (key.shift) text += QStringLiteral("Shift+");
    const QString character = QString::fromStdString(key.key);
    text += key.shift ? character.toUpper() : character;
    return QKeySequence(text, QKeySequence::PortableText);
}

std::unique_ptr<QMenu> NativeMenuBuilder::makeMenu(const MenuModel& model, std::function<void(const MenuItem&)> chosen,
                                                   QWidget* parent) {
    auto menu = std::make_unique<QMenu>(literalTitle(model.title), parent);
    // The proxy is built from the style's name, because a QProxyStyle given a style object takes
    // ownership of it, here the application's own. setStyle does not take ownership, so the menu
    // is made the proxy's parent.
    auto* style = new BadgeStyle(QApplication::style()->name());
    style->setParent(menu.get());
    menu->setStyle(style);
    fill(*menu, model, chosen);
    return menu;
}

void NativeMenuBuilder::fillMenuBar(QMenuBar& bar, const std::vector<MenuModel>& menus,
                                    std::function<void(const MenuItem&)> chosen) {
    // Menus are appended to what the bar already holds, and the bar owns them. A second call
    // therefore adds a second set.
    for (const MenuModel& model : menus) {
        auto* menu = new QMenu(literalTitle(model.title), &bar);
        auto* style = new BadgeStyle(QApplication::style()->name());
        style->setParent(menu);
        menu->setStyle(style);
        fill(*menu, model, chosen);
        bar.addMenu(menu);
    }
}

void NativeMenuBuilder::popUp(const MenuModel& model, const QPoint& position, platform::MainLoop& loop,
                              std::function<void(const MenuItem&)> run, std::weak_ptr<const void> alive,
                              const std::function<void(QMenu*)>& opened) {
    // Shared between the menu's callback and the posted job, since the job runs after this
    // function has returned.
    auto picked = std::make_shared<std::vector<MenuItem>>();
    std::unique_ptr<QMenu> owned = makeMenu(model, [picked](const MenuItem& item) { picked->push_back(item); });
    // The owner may end us while the menu runs: the menu then goes once its loop has returned.
    QPointer<QMenu> menu = owned.release();
    // aboutToShow comes just before the menu appears, which lets `opened` have the pointer before
    // exec blocks. The signal is this menu's own, so opening a submenu does not call it.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, opened] {
        if (opened) opened(menu);
    });
    menu->exec(position);
    // The pointer is null if the menu was destroyed while exec ran. Otherwise deletion waits for
    // the event loop, so events still in progress can finish with it.
    if (menu) menu->deleteLater();
    if (picked->empty()) return;
    loop.post([picked, run = std::move(run), alive = std::move(alive)] {
        for (const MenuItem& item : *picked) {
            // Checked before each row, because running one may end the owner: the rows after it
            // are then dropped. An empty weak pointer counts as expired, so nothing would run, and
            // `run` itself must hold a function.
            if (alive.expired()) return;
            run(item);
        }
    });
}

void NativeMenuBuilder::runAfterMenusClose(platform::MainLoop& loop, std::function<void()> work) {
    auto shared = std::make_shared<std::function<void()>>(std::move(work));
    // The function refers to itself only weakly, because a strong reference would form a cycle and
    // never be freed. The queued callbacks hold the strong one, which keeps it alive between
    // tries. `loop` is held by reference and must outlive them.
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [&loop, shared, weak = std::weak_ptr<std::function<void()>>(attempt)] {
        if (QApplication::activePopupWidget()) {
            // While any popup is open, the attempt is scheduled again after 0.05 and the work
            // stays untouched. Once none is open, the work runs and nothing more is scheduled.
            if (auto again = weak.lock()) loop.scheduleOnce(0.05, [again] { (*again)(); });
            return;
        }
        (*shared)();
    };
    loop.post([attempt] { (*attempt)(); });
}

} // namespace tumbletoe
