#pragma once

// What the window tests share: waiting on the application's events. Each test program makes its
// application object in its own main(), so that it goes before the program's statics do.
#include "tests/support/QtWaiting.h"
#include "tests/support/TestPictures.h"

#include <QApplication>
#include <QString>

namespace windowtesting {

using test_support::waitFor;

using test_support::picturesFolder;

} // namespace windowtesting
