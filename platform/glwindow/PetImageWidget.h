#pragma once

#include "platform/core/PointerService.h"
#include "platform/glwindow/PetImageCanvas.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace platform::glwindow {

// A pet view inside a window of widgets (the settings window's preview): it paints the latest
// image and the 2D layers as the pet window does, over whatever its parent draws beneath it. It
// takes neither clicks nor the focus. Main thread only.
class PetImageWidget : public QWidget, public PetViewPresence {
public:
    explicit PetImageWidget(QWidget* parent = nullptr);
    ~PetImageWidget() override;

    using QWidget::show;
    // The renderer's newest image, premultiplied or not as it says, its bottom left corner offset
    // from the widget's (device pixels, y up; PetImageCanvas); null shows nothing. Only what it and
    // the image before it cover is painted again.
    void show(std::shared_ptr<const RGBA8Image> image, QPoint offset = {});
    void setLayers(std::vector<PetLayer> layers);
    const PetImageCanvas& canvas() const { return canvas_; }

    // The widget's size in device pixels, each side rounded and at least 1; empty while it has no
    // size. onPixelSizeChanged is called when it changes.
    QSize pixelSize() const;
    std::function<void(QSize pixelSize)> onPixelSizeChanged;

    int paintCount() const { return paints_; }

    // PetViewPresence: in a window once its top-level widget has one.
    bool isInWindow() const override;
    bool isWindowMinimised() const override;
    bool isHidden() const override { return !isVisible(); }
    PointerPoint fromGlobal(PointerPoint global) const override;
    std::optional<double> screenRefreshRate() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PetImageCanvas canvas_;
    QSize lastPixelSize_;
    int paints_ = 0;
};

} // namespace platform::glwindow
