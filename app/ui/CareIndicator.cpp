#include "app/ui/CareIndicator.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTextDocument>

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
    if (button_.toolTip() != text) button_.setToolTip(text);

    std::optional<CompanionCareSummary::MenuPriority::Level> wanted;
    if (priority) wanted = priority->level;
    if (wanted == level_) return;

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

struct TrayIndicatorButton::Icons {
    QIcon paw, soon, urgent;
};

namespace {
QIcon warningIcon(const QColor& color) {
    QIcon icon;
    for (double ratio : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(CareStatusIndicator::warningImage(color, ratio)));
    return icon;
}
} // namespace

TrayIndicatorButton::TrayIndicatorButton(QSystemTrayIcon& tray, const QIcon& paw)
    : tray_(tray), icons_(new Icons{paw, warningIcon(QColor(255, 149, 0)), warningIcon(QColor(255, 59, 48))}) {}

TrayIndicatorButton::~TrayIndicatorButton() = default;

void TrayIndicatorButton::show(CareIndicatorImage image) {
    switch (image) {
    case CareIndicatorImage::paw: tray_.setIcon(icons_->paw); break;
    case CareIndicatorImage::soon: tray_.setIcon(icons_->soon); break;
    case CareIndicatorImage::urgent: tray_.setIcon(icons_->urgent); break;
    }
}

std::string TrayIndicatorButton::toolTip() const { return text_; }

void TrayIndicatorButton::setToolTip(const std::string& text) {
    text_ = text;
    QString shown = QString::fromStdString(text);
    // Qt takes a tooltip that looks like markup for rich text: a pet named "<b>Mochi</b>" is
    // shown as typed.
    if (Qt::mightBeRichText(shown))
        shown = QStringLiteral("<p style=\"white-space:pre\">") + shown.toHtmlEscaped() + QStringLiteral("</p>");
    tray_.setToolTip(shown);
}

} // namespace tumbletoe
