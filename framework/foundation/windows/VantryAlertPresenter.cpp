#include "framework/foundation/windows/VantryAlertPresenter.h"

#include <QLabel>
#include <QMessageBox>

namespace {

VantryAlertPresenter* installed = nullptr;

// A message box of the two texts, both shown as plain text whatever they hold.
void fill(QMessageBox& box, const QString& message, const QString& informative) {
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.setInformativeText(informative);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
}

} // namespace

VantryAlertPresenter& VantryAlertPresenter::current() {
    static VantryMessageBoxPresenter messageBoxes;
    return installed ? *installed : messageBoxes;
}

VantryAlertPresenter* VantryAlertPresenter::install(VantryAlertPresenter* presenter) {
    VantryAlertPresenter* previous = installed;
    installed = presenter;
    return previous;
}

void VantryMessageBoxPresenter::present(const QString& message, const QString& informative, QWidget* window) {
    if (window) {
        auto* box = new QMessageBox(window);
        fill(*box, message, informative);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
        return;
    }
    QMessageBox box;
    fill(box, message, informative);
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
}

void vantryAlert(const QString& message, const QString& informative, QWidget* window) {
    VantryAlertPresenter::current().present(message, informative, window);
}
