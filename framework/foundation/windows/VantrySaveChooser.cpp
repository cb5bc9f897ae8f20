/*
 * Shows a window-modal save dialog without blocking and hands the chosen path, or none, to a
 * completion that is used up by its first call.
 */
#include "framework/foundation/windows/VantrySaveChooser.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include <memory>
#include <utility>

void VantryFileDialogSaveChooser::chooseFile(QWidget* window, const QString& suggestedName, Completion completion) {
    auto* dialog = new QFileDialog(window, QString(), QString(), QStringLiteral("Plain text (*.txt)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->selectFile(suggestedName);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto pending = std::make_shared<Completion>(std::move(completion));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, pending](int result) {
        if (!*pending) return;
        // Emptied before the call, so a further finished signal stops at the test above.
        const Completion done = std::exchange(*pending, nullptr);
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty() || files.front().isEmpty()) {
            done(std::nullopt);
            return;
        }
        // encodeName gives the name in the file system's own encoding, which the path then holds
        // unchanged.
        done(std::filesystem::path(QFile::encodeName(files.front()).toStdString()));
    });
    dialog->open();
}
