#pragma once

// What the window tests share: waiting on the application's events. Each test program makes its
// application object in its own main(), so that it goes before the program's statics do.
#include "tests/support/QtWaiting.h"

#include <QApplication>
#include <QDir>
#include <QString>

namespace windowtesting {

using test_support::waitFor;

// The folder the tests' pictures for a person to look at go to, made if missing:
// $TUMBLETOE_WINDOW_PICTURES when set, else "pictures" in the build folder (the test programs are
// in its bin folder).
inline QString picturesFolder() {
    QString folder = qEnvironmentVariable("TUMBLETOE_WINDOW_PICTURES");
    if (folder.isEmpty()) folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../pictures");
    QDir().mkpath(folder);
    return folder;
}

} // namespace windowtesting
