#pragma once

#include "app/core/CompanionCatalog.h"
#include "app/ui/SettingsPaneKit.h"

#include <QIcon>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAbstractListModel;

namespace tumbletoe {

class AppearanceArtworkCache;

// The gallery's list: pictures in rows, sized by its owner to show them all, so it never scrolls.
// A width change of more than half a point is told through onWidthChange.
class SettingsGalleryScrollView final : public QListView, public SettingsGalleryRow {
public:
    explicit SettingsGalleryScrollView(QWidget* parent = nullptr);

    int appearanceCount() const override { return appearanceCount_; }
    void setAppearanceCount(int count) { appearanceCount_ = count; }
    std::function<void()> onWidthChange;

    // Whether a width change from `oldWidth` to `newWidth` is one to tell of.
    static bool widthChanged(double oldWidth, double newWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;

private:
    int appearanceCount_ = 0;
};

// When the gallery lays its pictures out again: after a width change of more than half a point or
// a change of their number; the first sizing always does.
class GalleryLayoutMemory {
public:
    // True, remembering both, when the list must be resized and laid out again.
    bool needsLayout(double width, int itemCount);

private:
    double lastWidth_ = 0;
    int lastItemCount_ = -1;
};

// One cell: the picture above a two-line caption on a rounded background, outlined, filled in the
// selection colour when selected.
class AppearanceCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The caption's text: every " · " a line break.
    static QString caption(std::string_view title);
};

// The appearances of one species as pictures to pick from, one always selected; the user's pick is
// told through onSelection, a selection made by refresh() never. Pictures come from the artwork
// cache as they load. Main thread only.
class AppearanceGallery {
public:
    explicit AppearanceGallery(AppearanceArtworkCache& cache);
    ~AppearanceGallery();
    AppearanceGallery(const AppearanceGallery&) = delete;
    AppearanceGallery& operator=(const AppearanceGallery&) = delete;

    // Shows the species' appearances (reloaded only when the species changed, then scrolled to the
    // top) and selects the identifier's (an unknown one leaves the selection).
    void refresh(const std::string& speciesID, const std::string& selectedIdentifier);
    // A picture has arrived: its cell shows it.
    void artworkLoaded(const std::string& identifier);
    // Sizes the list to show every picture at its width, unless neither width nor count changed.
    void resizeToShowAllItems();

    SettingsGalleryScrollView* scrollView() const { return scrollView_; }
    const std::vector<CompanionAppearance>& appearances() const { return appearances_; }
    // The picture of an appearance as the cells draw it; null until it has loaded.
    QIcon picture(const std::string& identifier);
    std::function<void(const CompanionAppearance&)> onSelection;

private:
    class Model;
    void selectionChanged();

    AppearanceArtworkCache& cache_;
    // Owned by whatever form it is put into, which may go first.
    QPointer<SettingsGalleryScrollView> scrollView_;
    Model* model_;
    GalleryLayoutMemory layout_;
    std::vector<CompanionAppearance> appearances_;
    std::string speciesID_;
    std::map<std::string, QIcon> pictures_;
    bool selecting_ = false;
    // The context of the list's connections, which end with the gallery.
    std::unique_ptr<QObject> connections_;
};

} // namespace tumbletoe
