/*
 * Shows one species' appearances as a grid of pictures in a list as tall as its content. refresh()
 * loads the appearances and resets the model, which answers the view straight from the gallery's
 * vector and picture map for the delegate to paint. A click passes selectionCommand() to the
 * selection model, whose signal reaches selectionChanged() and then onSelection; selecting_ shuts
 * that path during refresh(). Width changes come back through onWidthChange to
 * resizeToShowAllItems(), and artworkLoaded() drops one stored picture so the next paint fetches
 * it again.
 */
#include "app/ui/SettingsGallery.h"

#include "app/core/controller/AppearanceArtworkCache.h"
#include "app/ui/AppearanceArtworkImages.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>

#include <cmath>

namespace tumbletoe {

namespace {

// Cells: 100 x 88 points in a grid of 108 x 96 (8 between cells and lines, 4 around each).
constexpr int cellWidth = 100;
constexpr int cellHeight = 88;
constexpr int cellGap = 8;
// The picture: 66 x 54, 3 below the cell's top, centred; the caption 1 below it, 3 in from the
// sides, at most 3 above the bottom.
constexpr QSize pictureSize{66, 54};
constexpr int pictureTop = 3;
constexpr int captionInset = 3;

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

} // namespace

// The appearances of the gallery as list rows.
class AppearanceGallery::Model final : public QAbstractListModel {
public:
    Model(AppearanceGallery& gallery, QObject* parent) : QAbstractListModel(parent), gallery_(gallery) {}

    // The list is flat, so a valid parent, which would be one of the rows, has no children.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : static_cast<int>(gallery_.appearances_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(gallery_.appearances_.size())) return {};
        const CompanionAppearance& look = gallery_.appearances_[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole: return AppearanceCellDelegate::caption(look.title);
        // Asking for a picture may store it in the gallery's map, so a repaint changes state there
        // although data() is const.
        case Qt::DecorationRole: return gallery_.picture(std::string(look.identifier));
        case Qt::ToolTipRole: return text(look.title) + QLatin1Char('\n') + text(look.description);
        case Qt::AccessibleTextRole: return text(look.title);
        default: return {};
        }
    }

    // A reset also clears the selection without a selectionChanged signal, so refresh() has to
    // select after it, not before.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    // Names the decoration role alone, since an arriving picture leaves the caption and tooltip as
    // they were.
    void changed(int row) { emit dataChanged(index(row), index(row), {Qt::DecorationRole}); }

private:
    AppearanceGallery& gallery_;
};

SettingsGalleryScrollView::SettingsGalleryScrollView(QWidget* parent) : QListView(parent) {
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    // The step of 108 x 96 has to agree with the one SettingsFormRowSize counts rows by; otherwise
    // the fixed height would cut pictures off or leave an empty strip.
    setGridSize(QSize(cellWidth + cellGap, cellHeight + cellGap));
    setSpacing(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("Companion appearances"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

bool SettingsGalleryScrollView::widthChanged(double oldWidth, double newWidth) {
    return std::abs(newWidth - oldWidth) > 0.5;
}

// The callback may set a new fixed height, which brings another resize event. That one has the
// same width, so widthChanged() is false and the exchange ends there.
void SettingsGalleryScrollView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (widthChanged(event->oldSize().width(), event->size().width()) && onWidthChange) onWidthChange();
}

QItemSelectionModel::SelectionFlags SettingsGalleryScrollView::selectionCommand(const QModelIndex& index,
                                                                                const QEvent* event) const {
    // One picture always selected: a click beside the pictures or a toggling click keeps it.
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    // Without this a click with the toggle modifier would deselect the picture. The modifiers in
    // the event are ignored, so a click on another picture replaces the selection.
    if (selectionModel() && selectionModel()->isSelected(index)) return QItemSelectionModel::NoUpdate;
    (void)event;
    return QItemSelectionModel::ClearAndSelect;
}

// Compares with the width last laid out, not the one last asked about, so small steps add up:
// after 300, a width of 300.4 is refused and not remembered, and 300.8 is then accepted. The
// initial count of -1 matches no real count, which makes the first call true.
bool GalleryLayoutMemory::needsLayout(double width, int itemCount) {
    if (std::abs(width - lastWidth_) <= 0.5 && itemCount == lastItemCount_) return false;
    lastWidth_ = width;
    lastItemCount_ = itemCount;
    return true;
}

// "A · B" becomes A above B. The model gives tooltips and accessible text the unchanged title
// instead.
QString AppearanceCellDelegate::caption(std::string_view title) {
    QString result = text(title);
    result.replace(QStringLiteral(" \u00B7 "), QStringLiteral("\n"));
    return result;
}

QSize AppearanceCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {cellWidth, cellHeight};
}

void AppearanceCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Centres the fixed cell in whatever rectangle the view hands over: a width of 108 leaves (108
    // - 100) / 2 = 4 on each side.
    const QRect cell(option.rect.x() + (option.rect.width() - cellWidth) / 2,
                     option.rect.y() + (option.rect.height() - cellHeight) / 2, cellWidth, cellHeight);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& palette = option.palette;

    // The background: radius 7, a one-point outline, clipped to the cell.
    QPainterPath outline;
    // The half-point inset puts the middle of the one-point stroke on pixel centres, so the line
    // stays sharp and inside the cell.
    outline.addRoundedRect(QRectF(cell).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    if (selected) {
        QColor fill = palette.color(QPalette::Highlight);
        fill.setAlphaF(0.22f);
        painter->fillPath(outline, fill);
    }
    QColor border = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Mid);
    if (!selected) border.setAlphaF(0.55f);
    painter->setPen(QPen(border, 1));
    painter->drawPath(outline);
    // Set only after the outline is drawn, since clipping to the path would cut away the outer
    // half of its stroke. The restore() at the end lifts the clip for the next cell.
    painter->setClipPath(outline);

    const QRect picture(cell.x() + (cellWidth - pictureSize.width()) / 2, cell.y() + pictureTop, pictureSize.width(),
                        pictureSize.height());
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    // A picture that has not loaded leaves its place empty; the caption keeps its position.
    if (!icon.isNull()) icon.paint(painter, picture, Qt::AlignCenter);

    QFont font = option.font;
    // Two points smaller than the list's font but at least 7: 13 gives 11, and 8 gives 7. A font
    // sized in pixels reports -1 and so gets 7 too.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() - 2));
    painter->setFont(font);
    painter->setPen(palette.color(QPalette::WindowText));
    // With the cell at y = 0 the picture's last row is 56, so the caption starts at 58 and is 87 -
    // 3 - 56 - 1 = 27 high, ending at 84 with three rows free below.
    const QRect captionRect(cell.x() + captionInset, picture.bottom() + 2, cellWidth - 2 * captionInset,
                            cell.bottom() - captionInset - picture.bottom() - 1);
    const QFontMetrics metrics(font);
    // A title of three parts keeps its first two. Each line is shortened by itself, because
    // eliding the joined text would treat it as one line.
    QStringList lines = index.data(Qt::DisplayRole).toString().split(QLatin1Char('\n'));
    while (lines.size() > 2) lines.removeLast();
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideRight, captionRect.width());
    painter->drawText(captionRect, Qt::AlignHCenter | Qt::AlignTop, lines.join(QLatin1Char('\n')));
    painter->restore();
}

// The model and delegate are children of the list and go with it. The model may take *this here,
// before appearances_ exists, because its constructor only keeps the reference.
AppearanceGallery::AppearanceGallery(AppearanceArtworkCache& cache)
    : cache_(cache), scrollView_(new SettingsGalleryScrollView), model_(new Model(*this, scrollView_)),
      connections_(std::make_unique<QObject>()) {
    scrollView_->setItemDelegate(new AppearanceCellDelegate(scrollView_));
    // The model comes before the connection below, because setModel() creates the selection model
    // that is connected to.
    scrollView_->setModel(model_);
    // Gives the list a plausible width, so a refresh() before any form has laid it out can already
    // work out columns.
    scrollView_->resize(600, 1);
    scrollView_->onWidthChange = [this] { resizeToShowAllItems(); };
    QObject::connect(scrollView_->selectionModel(), &QItemSelectionModel::selectionChanged, connections_.get(),
                     [this] { selectionChanged(); });
}

AppearanceGallery::~AppearanceGallery() {
    // The list may outlive the gallery by a moment (its pane's view goes after the pane's fields),
    // or go first with the form it was put into.
    connections_.reset();
    // The callback captures this gallery, so a list that lives on must not keep it. The pointer is
    // null when the list went first.
    if (scrollView_) scrollView_->onWidthChange = nullptr;
}

// Only pictures that were found are stored. A missing one gives a null icon and is asked of the
// cache again at the next call.
QIcon AppearanceGallery::picture(const std::string& identifier) {
    if (const auto found = pictures_.find(identifier); found != pictures_.end()) return found->second;
    const AppearanceArtwork* artwork = cache_.image(identifier);
    if (!artwork) return {};
    QIcon icon = artworkIcon(*artwork);
    if (!icon.isNull()) pictures_.emplace(identifier, icon);
    return icon;
}

void AppearanceGallery::refresh(const std::string& speciesID, const std::string& selectedIdentifier) {
    selecting_ = true;
    if (speciesID != speciesID_) {
        speciesID_ = speciesID;
        appearances_ = CompanionCatalog::appearances(speciesID);
        // The cells' copies of another species' pictures go: the cache keeps the pictures, and
        // the copies would stay as long as the settings window.
        pictures_.clear();
        // The form's model measures the list by this count, so it has to follow appearances_.
        scrollView_->setAppearanceCount(static_cast<int>(appearances_.size()));
        model_->reset();
        scrollView_->scrollToTop();
    }
    for (std::size_t i = 0; i < appearances_.size(); ++i) {
        if (appearances_[i].identifier != selectedIdentifier) continue;
        const QModelIndex wanted = model_->index(static_cast<int>(i));
        QItemSelectionModel* selection = scrollView_->selectionModel();
        const QModelIndexList now = selection->selectedIndexes();
        if (now.size() != 1 || now.front() != wanted) {
            // Done only when the selection differs. The current index moves along, so keyboard
            // movement starts from the selected picture, and NoUpdate keeps that second call from
            // touching the selection.
            selection->select(wanted, QItemSelectionModel::ClearAndSelect);
            selection->setCurrentIndex(wanted, QItemSelectionModel::NoUpdate);
        }
        break;
    }
    resizeToShowAllItems();
    selecting_ = false;
}

void AppearanceGallery::resizeToShowAllItems() {
    const double width = scrollView_->contentsRect().width();
    const int count = static_cast<int>(appearances_.size());
    if (!layout_.needsLayout(width, count)) return;
    // Seven pictures at a width of 576 make five columns and two rows, thus 2 x 96 = 192. The
    // layout is run after the height is fixed, so it works with the final size.
    const QSizeF fitting = SettingsFormRowSize::appearances(count).fittingSize(width);
    scrollView_->setFixedHeight(static_cast<int>(std::ceil(fitting.height())));
    scrollView_->doItemsLayout();
}

// Runs for the user's picks only, as refresh() returns through the first check. An emptied
// selection tells nothing.
void AppearanceGallery::selectionChanged() {
    if (selecting_) return;
    const QModelIndexList chosen = scrollView_->selectionModel()->selectedIndexes();
    if (chosen.isEmpty()) return;
    const int row = chosen.front().row();
    if (row < 0 || row >= static_cast<int>(appearances_.size())) return;
    // The handler receives a reference into appearances_, which a refresh() for another species
    // replaces.
    if (onSelection) onSelection(appearances_[static_cast<std::size_t>(row)]);
}

// An identifier of another species is not in the vector and is ignored. The stored icon is erased
// before the row is announced, so the repaint asks the cache rather than finding the old picture.
void AppearanceGallery::artworkLoaded(const std::string& identifier) {
    for (std::size_t i = 0; i < appearances_.size(); ++i) {
        if (appearances_[i].identifier != identifier) continue;
        pictures_.erase(identifier);
        model_->changed(static_cast<int>(i));
        return;
    }
}

} // namespace tumbletoe
