/*
 * Bakes glyph drawings and the application icon into QIcon values. Neither function reports an
 * error: a missing drawing or file gives an empty icon, which a caller can detect with isNull().
 */
#include "framework/foundation/windows/VantrySymbols.h"

#include "framework/imageresources/ApplicationIcon.h"
#include "framework/imageresources/VantryGlyphs.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QPixmap>

QIcon vantrySymbol(const QString& name, const QString& description, int pointSize) {
    const std::optional<VantryGlyphImage> glyph =
        VantryGlyphs::image(name.toStdString(), pointSize, description.toStdString());
    if (!glyph) return {};
    // The colour is read once and painted into the pixmaps, so an icon made before a palette
    // change keeps its old colour.
    const QColor colour = QApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (const double ratio : {1.0, 2.0}) {
        const QImage image = glyph->render(ratio, colour);
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QIcon vantryApplicationIcon() {
    QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) return icon;
    if (const auto vector = ApplicationIcon::vectorFile()) icon = QIcon(QFile::decodeName(vector->c_str()));
    return icon;
}
