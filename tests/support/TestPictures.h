#pragma once

// The pictures window tests take: the folder they are saved to for a person to look at, and what
// a test asserts about what one shows (the files themselves are only for looking).
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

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

// The pixels of `picture` a widget covers: `widget` is `grabbed` itself or a widget inside it, the
// picture grabbed of `grabbed` (at its device pixel ratio).
inline QRect regionOf(const QWidget& widget, const QWidget& grabbed, const QImage& picture) {
    const qreal ratio = picture.devicePixelRatio();
    const QRect logical(widget.mapTo(&grabbed, QPoint(0, 0)), widget.size());
    const QRect device(QPoint(int(logical.left() * ratio), int(logical.top() * ratio)),
                       QPoint(int((logical.right() + 1) * ratio) - 1, int((logical.bottom() + 1) * ratio) - 1));
    return device & picture.rect();
}

namespace detail {
inline bool within(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}
inline QImage readable(const QImage& picture) { return picture.convertToFormat(QImage::Format_ARGB32); }
} // namespace detail

// The pixels in `region` (the whole picture when empty) within `tolerance` of `colour` in each
// channel.
inline int pixelsNear(const QImage& picture, const QColor& colour, int tolerance = 8, QRect region = {}) {
    const QImage image = detail::readable(picture);
    if (region.isEmpty()) region = image.rect();
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (detail::within(image.pixel(x, y), colour.rgba(), tolerance)) ++count;
    return count;
}

// What is drawn in `region` (the whole picture when empty) over its background: the pixels more
// than `tolerance` away from the region's most common colour in some channel.
inline int inkPixels(const QImage& picture, QRect region = {}, int tolerance = 32) {
    const QImage image = detail::readable(picture);
    if (region.isEmpty()) region = image.rect();
    QHash<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) ++counts[image.pixel(x, y)];
    if (counts.isEmpty()) return 0;
    const QRgb background =
        std::max_element(counts.constKeyValueBegin(), counts.constKeyValueEnd(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    int count = 0;
    for (auto it = counts.constKeyValueBegin(); it != counts.constKeyValueEnd(); ++it)
        if (!detail::within(it->first, background, tolerance)) count += it->second;
    return count;
}

} // namespace test_support
