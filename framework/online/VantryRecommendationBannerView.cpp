/*
 * Draws a recommendation as a clickable product button beside a close button, and keeps the
 * banner's height in step with its text. A service notification leads to refresh(), which loads
 * the artwork if the recommendation changed, fills the button and shows or hides the banner.
 * layOut() then places the two buttons for the current width, and measure() derives the height
 * that sizeHint() reports to the host's layout. Clicks go back out through the desktop opener or
 * the service.
 */
#include "framework/online/VantryRecommendationBannerView.h"

#include "framework/foundation/windows/VantryAlertPresenter.h"
#include "framework/foundation/windows/VantrySymbols.h"
#include "framework/online/VantryRecommendationArtwork.h"
#include "framework/online/VantryRecommendationService.h"
#include "platform/qt/QtDesktopOpener.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double textGap = 12;        // between the artwork and the text
constexpr double measureHeight = 300; // the box the text is measured in
const QString hideText = QStringLiteral("Hide Vantry news and recommendations");

// Banners built without an opener share this one. It is static because they keep a reference to
// it.
platform::DesktopOpener& desktopOpener() {
    static platform::QtDesktopOpener desktop;
    return desktop;
}

// The pixels are first put in RGBA order, and the alpha kind selects the matching Qt format. Rows
// are copied one at a time through each image's own row address, so their strides need not agree.
// The result owns its pixels and does not depend on the source.
QImage toQImage(const platform::RGBA8Image& source) {
    const platform::RGBA8Image image = platform::withOrder(source, platform::ChannelOrder::rgba);
    QImage converted(image.width, image.height,
                     image.premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(converted.scanLine(y), image.pixel(0, y), static_cast<std::size_t>(image.width) * 4);
    return converted;
}

QFont titleFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::Medium);
    return font;
}

// The small system size beside the regular one (11 to 13 points).
QFont summaryFont(const QFont& base) {
    QFont font = base;
    // Qt reports a point size of -1 for a font set in pixels, hence the second branch. It rounds
    // down, 16 pixels giving 13, and the floor of 1 keeps a tiny font from reaching an invalid
    // size of 0.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    else
        font.setPixelSize(std::max(1, font.pixelSize() * 11 / 13));
    return font;
}

// Derived from the window text colour, so it follows light and dark palettes.
QColor secondaryColour(const QPalette& palette) {
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.55f);
    return colour;
}

} // namespace

// The artwork on the left, the title and the summary beside it, word-wrapped.
class VantryRecommendationBannerView::ProductButton final : public QAbstractButton {
public:
    explicit ProductButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // Reachable with the Tab key, while a mouse click does not take the focus.
        setFocusPolicy(Qt::TabFocus);
    }

    // Schedules a repaint but does not change any geometry; refresh() lays out afterwards because
    // new text may need another height.
    void setContent(const QImage& image, QSizeF imageSize, const QString& title, const QString& summary) {
        image_ = image;
        imageSize_ = imageSize;
        title_ = title;
        summary_ = summary;
        update();
    }

    // The two lines' height in a box of width.
    double textHeight(double width) const {
        // Uses the same fonts, wrapping and width as paintEvent(). If they differed, the drawn
        // text would no longer be centred or match the banner's height.
        const QRectF box(0, 0, width, measureHeight);
        const auto lines = [&](const QFont& font, const QString& text) {
            return QFontMetricsF(font).boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft, text).height();
        };
        return lines(titleFont(font()), title_) + lines(summaryFont(font()), summary_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double artworkWidth = imageSize_.width();
        if (!image_.isNull())
            painter.drawImage(QRectF(0, (height() - imageSize_.height()) / 2, artworkWidth, imageSize_.height()),
                              image_);
        const double left = artworkWidth + textGap;
        const double width = textWidth(this->width());
        // The title and summary are centred as one block: in a button 64 high with 40 of text, the
        // title starts at 12.
        const double total = textHeight(width);
        const QRectF titleBox(left, (height() - total) / 2, width, measureHeight);
        painter.setFont(titleFont(font()));
        painter.setPen(palette().color(isDown() ? QPalette::Highlight : QPalette::WindowText));
        // Receives the area the title really took, so a title that wraps to two lines pushes the
        // summary down instead of being overdrawn.
        QRectF drawn;
        painter.drawText(titleBox, Qt::TextWordWrap | Qt::AlignLeft, title_, &drawn);
        painter.setFont(summaryFont(font()));
        painter.setPen(secondaryColour(palette()));
        painter.drawText(QRectF(left, drawn.bottom(), width, measureHeight), Qt::TextWordWrap | Qt::AlignLeft,
                         summary_);
        // This class paints itself entirely, so it must show keyboard focus too. The rectangle is
        // one pixel smaller because a one-pixel outline otherwise falls outside the right and
        // bottom edges.
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

private:
    QImage image_;
    QSizeF imageSize_;
    QString title_;
    QString summary_;
};

// Null for artwork or opener selects the shared instance. Both are held by reference, so objects
// passed in must outlive the banner. The two buttons are children, which Qt deletes with it.
VantryRecommendationBannerView::VantryRecommendationBannerView(VantryRecommendationService& service,
                                                               std::optional<std::filesystem::path> imageBundle,
                                                               VantryRecommendationArtwork* artwork,
                                                               platform::DesktopOpener* opener, QWidget* parent)
    : QWidget(parent), service_(service), imageBundle_(std::move(imageBundle)),
      artwork_(artwork ? *artwork : VantryRecommendationArtwork::shared()), opener_(opener ? *opener : desktopOpener()),
      productButton_(new ProductButton(this)), dismissButton_(new QToolButton(this)) {
    // The fixed vertical policy makes a layout use the height of sizeHint() as it is.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(productButton_, &QAbstractButton::clicked, this, [this] { openProduct(); });

    dismissButton_->setAutoRaise(true);
    dismissButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    dismissButton_->setIcon(vantrySymbol(QStringLiteral("xmark"), QStringLiteral("Dismiss recommendation"), 16));
    dismissButton_->setIconSize(QSize(16, 16));
    dismissButton_->setFixedSize(closeSize, closeSize);
    connect(dismissButton_, &QToolButton::clicked, this, [this] { dismiss(); });

    // The guarded pointer turns a call after the banner's destruction into a no-op. The value
    // passed along is ignored, since refresh() asks the service for the current one.
    observer_ = service_.addObserver([banner = QPointer(this)](const std::optional<VantryRecommendation>&) {
        if (banner) banner->refresh();
    });
}

VantryRecommendationBannerView::~VantryRecommendationBannerView() {
    if (observer_) service_.removeObserver(*observer_);
}

QAbstractButton* VantryRecommendationBannerView::productButton() const { return productButton_; }

// The 60 matches the 48-point artwork plus the 12-point gap that paintEvent() leaves. A button 300
// wide gives 240; below 140 the floor of 80 applies.
double VantryRecommendationBannerView::textWidth(double buttonWidth) { return std::max(buttonWidth - 60, 80.0); }

// Text 45.2 high gives 46 + 12 = 58, raised to 64, and 88 with both margins. Text 60.5 high gives
// 61 + 12 = 73, so 97.
double VantryRecommendationBannerView::bannerHeight(double measuredTextHeight) {
    return std::max(std::ceil(measuredTextHeight) + 12, 64.0) + 2 * margin;
}

QSize VantryRecommendationBannerView::sizeHint() const {
    // A width of -1 states no preference. isHidden() tells whether the banner itself is hidden, so
    // it claims its height even before its window is on screen.
    return {-1, isHidden() ? 0 : static_cast<int>(std::ceil(preferredHeight_))};
}

// The same height as the hint, so a layout does not squeeze the text.
QSize VantryRecommendationBannerView::minimumSizeHint() const { return {0, sizeHint().height()}; }

void VantryRecommendationBannerView::refresh() {
    dismissButton_->setToolTip(hideText);
    dismissButton_->setAccessibleName(hideText);
    dismissButton_->setEnabled(true);

    const auto& current = service_.currentRecommendation();
    // The loaded recommendation and image are kept, so if the same one returns it is shown without
    // asking for the artwork again.
    if (!current) {
        hide();
        updateGeometry();
        return;
    }
    // Recorded before loading, so failed artwork is not requested again until the recommendation
    // differs. The old image is cleared first, or a failure would leave it beside the new text.
    if (current != loadedRecommendation_) {
        loadedRecommendation_ = current;
        loadedImage_ = QImage();
        artworkSize_ = QSizeF();
        if (const auto image = artwork_.image(*current, imageBundle_); image && !image->isEmpty()) {
            loadedImage_ = toQImage(*image);
            // Scales the longer side to 48 and keeps the proportions: 512 by 256 becomes 48 by 24.
            // Smaller images are enlarged the same way.
            const double scale = artworkSide / static_cast<double>(std::max(image->width, image->height));
            artworkSize_ = QSizeF(image->width * scale, image->height * scale);
        }
    }
    if (loadedImage_.isNull()) {
        hide();
        updateGeometry();
        return;
    }
    const QString title = QString::fromStdString(current->title());
    const QString summary = QString::fromStdString(current->summary());
    productButton_->setContent(loadedImage_, artworkSize_, title, summary);
    productButton_->setAccessibleName(title + QStringLiteral(". ") + summary);
    // Without a parent it would open as a window of its own.
    if (parentWidget()) show();
    // Must follow show(), since measure() does nothing while the banner is hidden.
    layOut();
    updateGeometry();
}

void VantryRecommendationBannerView::layOut() {
    // At a width of 400 the product button gets 400 - 24 - 8 - 24 = 344 and ends at 356; the close
    // button starts at 364, after the gap of 8.
    const int buttonWidth = std::max(0, width() - 2 * margin - closeGap - closeSize);
    productButton_->setGeometry(margin, margin, buttonWidth, std::max(0, height() - 2 * margin));
    dismissButton_->move(width() - margin - closeSize, (height() - closeSize) / 2);
    measure();
}

void VantryRecommendationBannerView::measure() {
    if (isHidden()) return;
    const double measured =
        VantryRecommendationBannerView::bannerHeight(productButton_->textHeight(textWidth(productButton_->width())));
    // A changed height makes the host resize the banner, which comes back here through
    // resizeEvent(). The measurement depends on the width and not the height, so the second pass
    // finds no difference and the cycle ends.
    if (std::abs(measured - preferredHeight_) > 0.5) {
        preferredHeight_ = measured;
        updateGeometry();
    }
}

// The queued call has the banner as its context, so Qt drops it if the banner is destroyed first.
// The event still goes on to QWidget.
bool VantryRecommendationBannerView::event(QEvent* event) {
    // A new parent hides the banner: it shows again there, once the move is complete, when it has
    // something to show.
    if (event->type() == QEvent::ParentChange)
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
    return QWidget::event(event);
}

void VantryRecommendationBannerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void VantryRecommendationBannerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Light or dark: the text colours and the close glyph follow the palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        dismissButton_->setIcon(vantrySymbol(QStringLiteral("xmark"), QStringLiteral("Dismiss recommendation"), 16));
        // Measures again, as a new style may change the text's height. The recommendation is
        // normally unchanged, so the artwork is not reloaded.
        refresh();
    }
}

void VantryRecommendationBannerView::openProduct() {
    const auto& current = service_.currentRecommendation();
    if (!current) return;
    // Serves two paths: it is handed to the opener to call, and it is run below when openURL()
    // returns false. The opener must use one or the other, or the alert appears twice. The guarded
    // pointer keeps a late call silent once the banner is gone.
    const auto notOpened = [view = QPointer<VantryRecommendationBannerView>(this)] {
        if (!view) return;
        vantryAlert(QStringLiteral("Website Could Not Be Opened"),
                    QStringLiteral("Check that a web browser is installed, then try again."), nullptr);
    };
    if (opener_.openURL(current->url(), notOpened)) return;
    notOpened();
}

// Changes the service's setting and does not hide the banner here; that is left to the next
// refresh().
void VantryRecommendationBannerView::dismiss() {
    if (service_.allowsRecommendations()) service_.setEnabled(false);
}
