/*
 * Drives a tray button that shows a steady paw, or a warning triangle taking turns with it.
 * update() compares the wanted level with the stored one and restarts the repeating timer when
 * they differ; each tick flips showingWarning_, and display() turns that flag and level_ into an
 * image. warningImage() uses none of this state and paints the triangle itself.
 */
#include "app/ui/CareIndicator.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace tumbletoe {

CareStatusIndicator::CareStatusIndicator(CareIndicatorButton& button, platform::MainLoop& loop)
    : button_(button), loop_(loop) {
    button_.show(CareIndicatorImage::paw);
    button_.setToolTip(plainToolTip);
}

void CareStatusIndicator::update(const std::optional<CompanionCareSummary::MenuPriority>& priority,
                                 const std::string& petName) {
    std::string text = plainToolTip;
    if (priority) text += " — " + petName + ". " + priority->caption;
    // Done ahead of the level check, since the name or caption can change while the level stays.
    // An equal text is not set again.
    if (button_.toolTip() != text) button_.setToolTip(text);

    std::optional<CompanionCareSummary::MenuPriority::Level> wanted;
    if (priority) wanted = priority->level;
    if (wanted == level_) return;

    // The old timer ends before the state changes. When no care is due the function returns below
    // without a new one, leaving the paw.
    timer_.reset();
    level_ = wanted;
    showingWarning_ = priority.has_value();
    display();
    if (!level_) return;
    timer_ = platform::ScopedTimer(loop_, loop_.scheduleRepeating(
                                              blinkInterval,
                                              [this] {
                                                  showingWarning_ = !showingWarning_;
                                                  display();
                                              },
                                              0.05));
}

void CareStatusIndicator::display() {
    if (!showingWarning_) {
        button_.show(CareIndicatorImage::paw);
        return;
    }
    button_.show(level_ == CompanionCareSummary::MenuPriority::Level::urgent ? CareIndicatorImage::urgent
                                                                             : CareIndicatorImage::soon);
}

QImage CareStatusIndicator::warningImage(const QColor& color, double devicePixelRatio) {
    const int side = int(std::lround(18 * devicePixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn y-up in image points.
    painter.translate(0, 18);
    // With y flipped about the bottom edge, the tip at y = 15.8 lands 2.2 points below the top.
    painter.scale(1, -1);
    QPainterPath triangle(QPointF(8.1, 15.8));
    triangle.cubicTo(8.5, 16.6, 9.5, 16.6, 9.9, 15.8);
    triangle.lineTo(17.1, 3);
    triangle.cubicTo(17.6, 2.1, 17.2, 1.5, 16.2, 1.5);
    triangle.lineTo(1.8, 1.5);
    triangle.cubicTo(0.8, 1.5, 0.4, 2.1, 0.9, 3);
    triangle.closeSubpath();
    painter.fillPath(triangle, color);
    QPainterPath mark;
    mark.addRoundedRect(QRectF(8, 6.3, 2, 5.7), 1, 1);
    mark.addEllipse(QRectF(7.9, 3.2, 2.2, 2.2));
    painter.fillPath(mark, Qt::black);
    return image;
}

} // namespace tumbletoe
