#pragma once

#include "framework/online/VantryRecommendation.h"
#include "platform/core/DesktopOpener.h"
#include "platform/core/Uuid.h"

#include <QImage>
#include <QSizeF>
#include <QWidget>

#include <filesystem>
#include <optional>

class QAbstractButton;
class QToolButton;
class VantryRecommendationArtwork;
class VantryRecommendationService;

// Shows a recommendation service's current recommendation: one borderless button with the
// artwork (48 points on its longer side) and two plain-text lines, the title in medium weight and
// the summary smaller in a secondary colour, that opens the product's page; and a 24-point close
// button ("xmark") that switches news and recommendations off. Hidden, with no height, while there
// is nothing to show or the artwork is unavailable. The host places it and gives it its width;
// its height follows from the text's.
//
// The banner observes the service for its whole life (a widget is always in a window here); the
// service must outlive it. It shows itself only inside a parent: built without one, it stays
// hidden until placed.
class VantryRecommendationBannerView final : public QWidget {
public:
    static constexpr int margin = 12;
    static constexpr int closeGap = 8;
    static constexpr int closeSize = 24;
    static constexpr int artworkSide = 48;

    // imageBundle: where artwork is looked for (none: the recommendation's own bundle). artwork and
    // opener: the shared artwork cache and the desktop, unless a test gives others.
    VantryRecommendationBannerView(VantryRecommendationService& service,
                                   std::optional<std::filesystem::path> imageBundle = std::nullopt,
                                   VantryRecommendationArtwork* artwork = nullptr,
                                   platform::DesktopOpener* opener = nullptr, QWidget* parent = nullptr);
    ~VantryRecommendationBannerView() override;

    // The width of the text beside the artwork in a product button of buttonWidth: 60 less, at
    // least 80.
    static double textWidth(double buttonWidth);
    // The banner's height for text of this measured height: the text raised to the next whole
    // point plus 12, at least 64, plus the margins; so never below 88.
    static double bannerHeight(double measuredTextHeight);

    double preferredHeight() const { return preferredHeight_; }
    // The artwork's size as drawn, in points; empty without artwork.
    QSizeF artworkSize() const { return artworkSize_; }
    QAbstractButton* productButton() const;
    QToolButton* dismissButton() const { return dismissButton_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void openProduct();
    void dismiss();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class ProductButton;

    void refresh();
    void layOut();
    void measure();

    VantryRecommendationService& service_;
    std::optional<std::filesystem::path> imageBundle_;
    VantryRecommendationArtwork& artwork_;
    platform::DesktopOpener& opener_;
    ProductButton* productButton_;
    QToolButton* dismissButton_;
    std::optional<platform::Uuid> observer_;
    std::optional<VantryRecommendation> loadedRecommendation_;
    QImage loadedImage_;
    QSizeF artworkSize_;
    double preferredHeight_ = 88;
};
