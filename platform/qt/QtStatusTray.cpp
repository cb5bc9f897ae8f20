#include "platform/qt/QtStatusTray.h"

#include <QSystemTrayIcon>

namespace platform {

QtStatusTray::QtStatusTray()
    : icon_(std::make_unique<QSystemTrayIcon>()), self_(std::make_shared<QtStatusTray*>(this)) {
    // Trigger is the left button, Context the right one: both are the one click. A press that comes
    // within the double-click interval of the one before arrives as DoubleClick instead of Trigger
    // (a paw clicked again soon after its menu closed): it is a click all the same.
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                     [weak = std::weak_ptr<QtStatusTray*>(self_)](QSystemTrayIcon::ActivationReason reason) {
                         if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context &&
                             reason != QSystemTrayIcon::DoubleClick)
                             return;
                         const auto self = weak.lock();
                         if (self && *self && (*self)->onClicked) (*self)->onClicked();
                     });
}

QtStatusTray::~QtStatusTray() {
    *self_ = nullptr;
    icon_->hide();
}

// Qt's tray icon installs itself when a tray host appears later.
void QtStatusTray::show() { icon_->show(); }

void QtStatusTray::hide() { icon_->hide(); }

void QtStatusTray::setIcon(const QIcon& icon) { icon_->setIcon(icon); }

void QtStatusTray::setToolTip(const std::string& text) {
    toolTip_ = text;
    // A tooltip takes text that looks like markup for rich text: the text goes in escaped.
    icon_->setToolTip(QStringLiteral("<qt>") + QString::fromStdString(text).toHtmlEscaped() + QStringLiteral("</qt>"));
}

std::string QtStatusTray::toolTip() const { return toolTip_; }

bool QtStatusTray::embedded() const { return icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

} // namespace platform
