// Builds the framework's image-resources bundle and the application's icon into the resource
// folder, or draws a sheet of every glyph for a person to look at.
//
//   tumbletoe_glyphs bundle GLYPH_FOLDER RESOURCE_FOLDER
//     copies every glyph of the table from GLYPH_FOLDER/<name>.svg into the bundle's SVG folder,
//     renders each as a 48-pixel template (black, its coverage in the alpha) into its Templates
//     folder, and draws the icon at every size of ApplicationIcon into RESOURCE_FOLDER/Icons.
//     Needs no display and no application object.
//   tumbletoe_glyphs sheet RESOURCE_FOLDER OUTPUT.png
//     every glyph of the bundle at 16 and 24 points, at 1x and 2x, on a light and a dark ground.
//     Runs on Qt's offscreen platform.
#include "framework/imageresources/ApplicationIcon.h"
#include "framework/imageresources/VantryGlyphTable.h"
#include "framework/imageresources/VantryGlyphs.h"
#include "platform/core/AtomicFile.h"
#include "tools/glyphs/AppIcon.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int templatePixels = 48;

bool fail(const std::string& message) {
    std::fprintf(stderr, "tumbletoe_glyphs: %s\n", message.c_str());
    return false;
}

bool readFile(const fs::path& file, std::string& bytes) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const fs::path& file, std::string_view bytes) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) return fail("cannot create " + file.parent_path().string() + ": " + error.message());
    const auto written = platform::writeFileAtomically(file, bytes, {.mode = 0666});
    if (!written) return fail("cannot write " + file.string() + ": " + written.reason());
    return true;
}

bool writePng(const fs::path& file, const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return fail("cannot encode " + file.string());
    return writeFile(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The SVG drawn over a square of `pixels`, in its own colours, not premultiplied.
QImage renderSvg(QSvgRenderer& renderer, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Files left in `folder` by an earlier build under names the table no longer holds.
void removeStrays(const fs::path& folder, std::string_view extension, const std::set<std::string>& keep) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (entry.path().extension() == extension && !keep.contains(name)) fs::remove(entry.path(), error);
    }
}

bool buildBundle(const fs::path& glyphFolder, const fs::path& resourceFolder) {
    const fs::path bundle = resourceFolder / VantryImageResourceBundle::bundleName;
    std::set<std::string> names(vantryGlyphNames.begin(), vantryGlyphNames.end());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(glyphFolder, error)) {
        if (entry.path().extension() != ".svg") continue;
        if (!names.contains(entry.path().stem().string())) {
            return fail(entry.path().string() + " is not in the glyph table (VantryGlyphTable.h)");
        }
    }
    if (error) return fail("cannot read " + glyphFolder.string() + ": " + error.message());

    std::set<std::string> svgFiles, pngFiles;
    for (const auto name : vantryGlyphNames) {
        const std::string file(name);
        const fs::path source = glyphFolder / (file + ".svg");
        std::string bytes;
        if (!readFile(source, bytes)) return fail("cannot read " + source.string());
        QSvgRenderer renderer(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        if (!renderer.isValid()) return fail(source.string() + " is not a valid SVG drawing");
        if (!writeFile(bundle / "SVG" / (file + ".svg"), bytes)) return false;
        // A template keeps only the coverage; the colour is the menu's.
        if (!writePng(bundle / "Templates" / (file + ".png"), renderSvg(renderer, templatePixels))) return false;
        svgFiles.insert(file + ".svg");
        pngFiles.insert(file + ".png");
    }
    removeStrays(bundle / "SVG", ".svg", svgFiles);
    removeStrays(bundle / "Templates", ".png", pngFiles);

    // The icon's paw is the paw glyph's drawing.
    const fs::path paw = glyphFolder / "pawprint.fill.svg";
    std::string pawBytes;
    if (!readFile(paw, pawBytes)) return fail("cannot read " + paw.string());
    const std::string icon = glyphs::appIconSvg(pawBytes);
    if (icon.empty()) return fail("the application icon cannot be made from " + paw.string());
    QSvgRenderer iconRenderer(QByteArray(icon.data(), static_cast<qsizetype>(icon.size())));
    if (!iconRenderer.isValid()) return fail("the application icon is not a valid SVG drawing");
    if (!writeFile(ApplicationIcon::vectorFile(resourceFolder), icon)) return false;
    for (const int pixels : ApplicationIcon::pixelSizes) {
        if (!writePng(*ApplicationIcon::bitmapFile(resourceFolder, pixels), renderSvg(iconRenderer, pixels))) {
            return false;
        }
    }
    return true;
}

bool drawSheet(const fs::path& resourceFolder, const fs::path& output) {
    const fs::path bundleFolder = resourceFolder / VantryImageResourceBundle::bundleName;
    VantryGlyphCache glyphs{VantryImageResourceBundle(bundleFolder)};

    struct Ground {
        QColor paper, ink, text;
    };
    const Ground grounds[] = {{QColor(246, 246, 246), QColor(0, 0, 0), QColor(90, 90, 90)},
                              {QColor(38, 38, 40), QColor(255, 255, 255), QColor(170, 170, 170)}};
    struct Render {
        double points, ratio;
    };
    const Render renders[] = {{16, 1}, {24, 1}, {16, 2}, {24, 2}};

    constexpr int columns = 3, labelWidth = 250, gap = 12, rowHeight = 60, margin = 16, headerHeight = 34;
    int panelWidth = gap;
    for (const auto& render : renders) panelWidth += static_cast<int>(render.points * render.ratio) + gap;
    const int cellWidth = labelWidth + 2 * panelWidth + gap;
    const int rows = static_cast<int>((vantryGlyphNames.size() + columns - 1) / columns);
    QImage sheet(margin * 2 + columns * cellWidth, margin * 2 + headerHeight + rows * rowHeight,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(255, 255, 255));
    QPainter painter(&sheet);
    QFont font("DejaVu Sans");
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(QRect(margin, margin, sheet.width() - 2 * margin, headerHeight), Qt::AlignLeft | Qt::AlignTop,
                     "Each glyph: 16 pt and 24 pt at 1x, then 16 pt and 24 pt at 2x; light ground, dark ground.");

    bool complete = true;
    for (std::size_t index = 0; index < vantryGlyphNames.size(); ++index) {
        const std::string name(vantryGlyphNames[index]);
        const int x = margin + static_cast<int>(index / rows) * cellWidth;
        const int y = margin + headerHeight + static_cast<int>(index % rows) * rowHeight;
        painter.setPen(QColor(40, 40, 40));
        painter.drawText(QRect(x, y, labelWidth - gap, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromStdString(name));
        for (int g = 0; g < 2; ++g) {
            const QRect panel(x + labelWidth + g * panelWidth, y + 4, panelWidth - gap, rowHeight - 8);
            painter.fillRect(panel, grounds[g].paper);
            int left = panel.left() + gap;
            for (const auto& render : renders) {
                const auto glyph = glyphs.image(name, render.points, name);
                const int pixels = static_cast<int>(render.points * render.ratio);
                if (!glyph) {
                    complete = false;
                    painter.fillRect(QRect(left, panel.center().y() - pixels / 2, pixels, pixels), QColor(255, 0, 0));
                } else {
                    QImage image = glyph->render(render.ratio, grounds[g].ink);
                    image.setDevicePixelRatio(1); // shown pixel for pixel, as a screen of that ratio shows it
                    painter.drawImage(QPoint(left, panel.center().y() - pixels / 2), image);
                }
                left += pixels + gap;
            }
        }
    }
    painter.end();
    if (!writePng(output, sheet)) return false;
    if (!complete) return fail("some glyphs gave no image (red squares on the sheet)");
    return true;
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s bundle GLYPH_FOLDER RESOURCE_FOLDER\n"
                 "       %s sheet RESOURCE_FOLDER OUTPUT.png\n",
                 program, program);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage(argv[0]);
    const std::string_view mode = argv[1];
    if (mode == "bundle") return buildBundle(argv[2], argv[3]) ? 0 : 1;
    if (mode == "sheet") {
        // The sheet's labels need fonts, so an application object; never a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QGuiApplication application(argc, argv);
        return drawSheet(argv[2], argv[3]) ? 0 : 1;
    }
    return usage(argv[0]);
}
