#pragma once

// The folder of the pictures window tests save for a person to look at. The tests assert what
// they check on the pictures themselves; the files are only for looking.
#include <QCoreApplication>
#include <QDir>
#include <QString>

namespace test_support {

// $TUMBLETOE_WINDOW_PICTURES when set, else "pictures" in the build folder (the test programs are
// in its bin folder), or its folder `below` when one is given; made if missing.
inline QString picturesFolder(const QString& below = {}) {
    QString folder = qEnvironmentVariable("TUMBLETOE_WINDOW_PICTURES");
    if (folder.isEmpty()) {
        folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../pictures");
        if (!below.isEmpty()) folder += QLatin1Char('/') + below;
    }
    QDir().mkpath(folder);
    return folder;
}

} // namespace test_support
