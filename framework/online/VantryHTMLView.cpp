/*
 * Shows an HTML fragment read-only, taking images from data: addresses only and passing on only
 * https links. The constructor turns off the browser's own link handling before it sets the
 * wrapped page. The document asks loadResource() for what the page names, and fitImages() then
 * fits the images to the viewport, again after each resize. A click reaches linkClicked(), which
 * hands an accepted address to the opener.
 */
#include "framework/online/VantryHTMLView.h"

#include "framework/foundation/windows/VantryAlertPresenter.h"
#include "framework/foundation/windows/VantryWindowKit.h"
#include "platform/qt/QtDesktopOpener.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <vector>

namespace {

// QTextBrowser does not enforce the policy line; in this view loadResource() and opensInBrowser()
// set the limits.
constexpr std::string_view head = "<html><head><meta charset=\"utf-8\">\n"
                                  "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                                  "style-src 'unsafe-inline'; img-src data:; form-action 'none'; base-uri 'none'\">\n"
                                  "<style>:root{color-scheme:light dark}body{font:13px -apple-system;padding:12px;"
                                  "overflow-wrap:anywhere}img{max-width:100%}</style>\n"
                                  "</head><body>";
constexpr std::string_view tail = "</body></html>";

// The room a page's content has: 12 points on every side stay empty.
constexpr int pagePadding = 12;
// Where an image keeps the width the page gave it before it was fitted to the view.
constexpr int givenWidthProperty = QTextFormat::UserProperty + 1;

platform::DesktopOpener& desktopOpener() {
    static platform::QtDesktopOpener desktop;
    return desktop;
}

// The image a data: address holds ("data:image/png;base64,..." or percent-encoded bytes); a null
// image for any other address, a media type that is not an image, or bytes that are none.
QImage dataImage(const QUrl& url) {
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0) return {};
    const QByteArray encoded = url.toEncoded();
    const qsizetype comma = encoded.indexOf(',');
    if (comma < 0) return {};
    // The header lies between "data:" (5 characters) and the comma: in "data:image/png;base64,..."
    // the comma is at 21, which leaves 16 characters, "image/png;base64". Only the header is
    // lowercased, because base64 data depends on case.
    const QByteArray header = QByteArray::fromPercentEncoding(encoded.mid(5, comma - 5)).trimmed().toLower();
    if (!header.startsWith("image/")) return {};
    QByteArray bytes = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    if (header.endsWith(";base64")) {
        auto decoded = QByteArray::fromBase64Encoding(bytes);
        if (!decoded) return {};
        bytes = *decoded;
    }
    // The format is found from the bytes themselves, not from the media type in the header.
    return QImage::fromData(bytes);
}

} // namespace

VantryHTMLView::VantryHTMLView(std::string_view html, platform::DesktopOpener* opener, QWidget* parent)
    : QTextBrowser(parent), opener_(opener ? opener : &desktopOpener()) {
    // A click then only emits anchorClicked; otherwise the browser would try to load the address
    // as its next page.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setSearchPaths({});
    document()->setDocumentMargin(pagePadding);
    document()->setDefaultFont(vantrySystemFont(13));
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { linkClicked(url); });
    setHtml(QString::fromStdString(wrapperDocument(html)));
    // Has to follow setHtml(), since the image fragments exist only once the page is parsed.
    fitImages();
}

std::string VantryHTMLView::wrapperDocument(std::string_view fragment) {
    std::string text;
    text.reserve(head.size() + fragment.size() + tail.size());
    text.append(head).append(fragment).append(tail);
    return text;
}

// Relative addresses and other schemes fail here. A user name or password is refused too, because
// text before the "@" can be taken for the host.
bool VantryHTMLView::opensInBrowser(const QUrl& url) {
    return url.isValid() && url.scheme().toLower() == QLatin1String("https") && !url.host().isEmpty() &&
           url.userName().isEmpty() && url.password().isEmpty();
}

QVariant VantryHTMLView::loadResource(int type, const QUrl& name) {
    // The answer is never an empty variant: the document would then read a local file itself, and
    // for an image that is still null the image handler would load the file by its name.
    if (type != QTextDocument::ImageResource) return QString();
    QImage image = dataImage(name);
    if (image.isNull()) {
        // A transparent pixel counts as a valid image, so the document has its answer and looks no
        // further.
        image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    return image;
}

void VantryHTMLView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    fitImages();
}

void VantryHTMLView::fitImages() {
    // A viewport 640 wide leaves 640 - 24 = 616. With no room yet, the images wait for a later
    // resize.
    const int room = viewport()->width() - 2 * pagePadding;
    if (room <= 0) return;
    // The fragments first: changing a format while walking the blocks would move them.
    struct Image {
        int position;
        int length;
        QTextImageFormat format;
    };
    std::vector<Image> images;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) continue;
            images.push_back({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
        }
    }
    for (auto& [position, length, format] : images) {
        // The given width is stored once, before any fitting, so a shrunken image can grow back.
        // Given 800, it becomes 616 in a room of 616 and 800 again in a room of 1,000.
        if (!format.hasProperty(givenWidthProperty)) {
            double given = format.width();
            // The page gave no width, so the image's own width is used.
            if (given <= 0) {
                const QImage image = document()->resource(QTextDocument::ImageResource, format.name()).value<QImage>();
                if (image.isNull()) continue;
                given = image.width();
            }
            format.setProperty(givenWidthProperty, given);
        }
        const double given = format.doubleProperty(givenWidthProperty);
        const double wanted = given > room ? room : given;
        if (format.width() == wanted) continue;
        // Uses the old width, so the height must be set before setWidth(): 800 by 400 fitted to
        // 616 gives 400 × 616 / 800 = 308. If the format lacks either size, the height follows the
        // image's own proportions.
        if (format.height() > 0 && format.width() > 0)
            format.setHeight(format.height() * wanted / format.width());
        else if (given > 0) {
            const QImage image = document()->resource(QTextDocument::ImageResource, format.name()).value<QImage>();
            if (!image.isNull()) format.setHeight(image.height() * wanted / image.width());
        }
        format.setWidth(wanted);
        QTextCursor cursor(document());
        // A new format leaves the number of characters unchanged, so the positions collected
        // earlier stay valid for the remaining images.
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    }
}

void VantryHTMLView::linkClicked(const QUrl& url) {
    if (!opensInBrowser(url)) return;
    // The view may be deleted before the opener reports a failure; the QPointer is null by then
    // and no alert appears.
    const auto notOpened = [view = QPointer<VantryHTMLView>(this)] {
        if (!view) return;
        // A hidden window is not used as the alert's parent.
        vantryAlert(tr("Link Could Not Be Opened"), tr("Check that a web browser is available."),
                    view->window()->isVisible() ? view->window() : nullptr);
    };
    if (opener_->openURL(url.toString(QUrl::FullyEncoded).toStdString(), notOpened)) return;
    notOpened();
}
