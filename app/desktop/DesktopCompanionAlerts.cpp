#include "app/desktop/DesktopCompanionAlerts.h"

#include "framework/foundation/windows/VantryAlertPresenter.h"
#include "platform/core/BundleInformation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QWidget>

namespace tumbletoe {

void DesktopCompanionAlerts::activateApplication() {
    // The program has no main window: its visible windows come to the front, the last one active.
    QWidget* last = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->windowFlags().testFlag(Qt::WindowTransparentForInput) ||
            widget->windowType() == Qt::ToolTip || widget->windowType() == Qt::Popup)
            continue;
        widget->raise();
        last = widget;
    }
    if (last) last->activateWindow();
}

void DesktopCompanionAlerts::show(Style, const std::string& message, const std::string& informative) {
    activateApplication();
    vantryAlert(QString::fromStdString(message), QString::fromStdString(informative), nullptr);
}

int DesktopCompanionAlerts::ask(Style style, const std::string& message, const std::string& informative,
                                const std::vector<std::string>& buttons) {
    activateApplication();
    if (asker_) return asker_(style, message, informative, buttons);
    return askWithMessageBox(style, message, informative, buttons);
}

int DesktopCompanionAlerts::askWithMessageBox(Style style, const std::string& message, const std::string& informative,
                                              const std::vector<std::string>& buttons) {
    // The program's name as the box's title (the application has no display name: Qt would append
    // it to every window's title).
    const auto name = platform::BundleInformation::object("CFBundleDisplayName");
    QMessageBox box(style == Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                    name && name->isText() ? QString::fromStdString(name->asText()) : QString(),
                    QString::fromStdString(message));
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QString::fromStdString(informative));
    // The informative text is a label of the box: keep it plain as well.
    for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    std::vector<QPushButton*> made;
    for (const std::string& title : buttons)
        made.push_back(box.addButton(QString::fromStdString(title), QMessageBox::ActionRole));
    if (made.empty()) made.push_back(box.addButton(QMessageBox::Ok));
    box.setDefaultButton(made.front());
    box.setEscapeButton(made.front());
    vantryWidenAlert(box);
    box.exec();
    for (std::size_t i = 0; i < made.size(); ++i)
        if (box.clickedButton() == made[i]) return static_cast<int>(i);
    return 0;
}

} // namespace tumbletoe
