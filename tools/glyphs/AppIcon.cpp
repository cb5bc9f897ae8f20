#include "tools/glyphs/AppIcon.h"

#include <QByteArray>
#include <QRectF>
#include <QString>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace glyphs {

namespace {

const QString pawColour = QStringLiteral("#fff4e2");

// The glyph's one colour, whichever way it is written.
bool isGlyphColour(QStringView value) {
    const QString colour = value.trimmed().toString().toLower();
    return colour == u"#000" || colour == u"#000000" || colour == u"black" || colour == u"currentcolor";
}

// Copies an element's attributes, the glyph's colour in fill and stroke becoming the paw's.
void writeAttributes(QXmlStreamWriter& writer, const QXmlStreamAttributes& attributes, bool root) {
    for (const QXmlStreamAttribute& attribute : attributes) {
        const QStringView name = attribute.qualifiedName();
        // The root's size and view box give way to the icon's placement.
        if (root && (name == u"width" || name == u"height" || name == u"viewBox" || name == u"version" ||
                     name.startsWith(u"xmlns")))
            continue;
        const bool colour = (name == u"fill" || name == u"stroke") && isGlyphColour(attribute.value());
        writer.writeAttribute(name.toString(), colour ? pawColour : attribute.value().toString());
    }
}

} // namespace

std::string appIconSvg(const std::string& pawSvg) {
    const QByteArray paw(pawSvg.data(), static_cast<qsizetype>(pawSvg.size()));
    const QSvgRenderer renderer(paw);
    if (!renderer.isValid()) return {};
    const QRectF box = renderer.viewBoxF();
    if (box.width() <= 0 || box.height() <= 0) return {};

    // The paw's elements, under one group that carries the glyph root's presentation attributes
    // (its fill, stroke and line style) and places its view box in a 348-unit square a little
    // above the middle, where the paw looks centred on the ground.
    QString group;
    QXmlStreamWriter writer(&group);
    QXmlStreamReader reader(paw);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (depth == 0) {
                if (reader.name() != u"svg") return {};
                writer.writeStartElement(QStringLiteral("g"));
                writer.writeAttribute(QStringLiteral("transform"),
                                      QStringLiteral("translate(82 85.3) scale(%1 %2) translate(%3 %4)")
                                          .arg(348 / box.width())
                                          .arg(348 / box.height())
                                          .arg(-box.x())
                                          .arg(-box.y()));
                writeAttributes(writer, reader.attributes(), true);
            } else {
                writer.writeStartElement(reader.qualifiedName().toString());
                writeAttributes(writer, reader.attributes(), false);
            }
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            writer.writeEndElement();
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (depth > 0 && !reader.isWhitespace()) writer.writeCharacters(reader.text().toString());
            break;
        default: break;
        }
    }
    if (reader.hasError() || depth != 0) return {};

    return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
<defs>
<linearGradient id="ground" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="#f7a24b"/>
<stop offset="1" stop-color="#d9622b"/>
</linearGradient>
</defs>
<rect x="24" y="24" width="464" height="464" rx="104" fill="url(#ground)"/>
<rect x="24" y="24" width="464" height="464" rx="104" fill="none" stroke="#b44a1c" stroke-opacity="0.35" stroke-width="8"/>
)svg" + group.toStdString() +
           "\n</svg>\n";
}

} // namespace glyphs
