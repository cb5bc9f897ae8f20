#pragma once

// What the online windows' tests share: solid test images, counting a colour in a grab, clicking a
// link of a text view, waiting for a window to show on the screen, and the folder for pictures a
// person looks at.
#include "tests/support/QtWaiting.h"
#include "tests/support/TestPictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>

namespace onlinetesting {

// A PNG of one colour.
inline QByteArray solidPNG(const QColor& colour, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QString dataAddress(const QByteArray& png) {
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// The pixels of image close to colour (each channel within 24).
inline int countColour(const QImage& image, const QColor& colour) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor seen = pixels.pixelColor(x, y);
            if (std::abs(seen.red() - colour.red()) < 24 && std::abs(seen.green() - colour.green()) < 24 &&
                std::abs(seen.blue() - colour.blue()) < 24)
                ++count;
        }
    }
    return count;
}

// The columns of image that hold colour: their first and last, or (-1, -1).
inline std::pair<int, int> columnsOf(const QImage& image, const QColor& colour) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    int first = -1, last = -1;
    for (int x = 0; x < pixels.width(); ++x) {
        for (int y = 0; y < pixels.height(); ++y) {
            if (pixels.pixelColor(x, y) == colour) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

// Clicks the middle of the first place where view shows text. False when the text is not there.
inline bool clickText(QTextBrowser& view, const QString& text) {
    QTextCursor found = view.document()->find(text);
    if (found.isNull()) return false;
    QTextCursor middle(view.document());
    middle.setPosition(found.selectionStart() + int(text.size()) / 2);
    const QPoint point = view.cursorRect(middle).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, point);
    return true;
}

// Waits until the window of `widget` is exposed and has painted: what a grab of the screen takes
// afterwards shows it (the painting goes to the X server before the grab's request does).
inline bool waitUntilOnScreen(QWidget& widget) {
    const bool exposed = test_support::waitFor([&] {
        const QWindow* window = widget.window()->windowHandle();
        return window && window->isExposed();
    });
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return exposed;
}

using test_support::picturesFolder;

} // namespace onlinetesting
