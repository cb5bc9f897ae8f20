#include "framework/foundation/windows/VantryAlertPresenter.h"

#include "platform/core/BundleInformation.h"

#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

VantryAlertPresenter* installed = nullptr;

// A message box of the two texts, both shown as plain text whatever they hold, titled with the
// program's name (the application sets no display name for Qt to put there).
void fill(QMessageBox& box, const QString& message, const QString& informative) {
    if (const auto name = platform::BundleInformation::object("CFBundleDisplayName"); name && name->isText())
        box.setWindowTitle(QString::fromStdString(name->asText()));
    box.setTextFormat(Qt::PlainText);
    box.setText(message);
    box.setInformativeText(informative);
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    vantryWidenAlert(box);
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

void vantryWidenAlert(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    // A row of its own below the others, as wide as the texts' column: the box's layout keeps
    // the texts' labels at least that wide.
    const int textColumn = grid->columnCount() > 1 ? 1 : 0;
    grid->addItem(new QSpacerItem(vantryAlertTextWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                  textColumn, 1, grid->columnCount() - textColumn);
}
