#pragma once

// What the menu kit's tests share: the folder for pictures a person looks at.
#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace uitesting {

// $TUMBLETOE_WINDOW_PICTURES when set, else "pictures/ui" in the build folder; made if missing.
inline QString picturesFolder() {
    QString folder = qEnvironmentVariable("TUMBLETOE_WINDOW_PICTURES");
    if (folder.isEmpty()) folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../pictures/ui");
    QDir().mkpath(folder);
    return folder;
}

} // namespace uitesting
