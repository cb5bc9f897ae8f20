// The HTML view on an X display: the wrapper document, what it loads (data: images only, fitted to
// the page), that a script is never run, and what a clicked link does.
#include "framework/foundation/windows/testing/RecordingAlertPresenter.h"
#include "framework/online/VantryHTMLView.h"
#include "platform/core/testing/RecordingDesktopOpener.h"
#include "tests/online_windows/OnlineWindowTesting.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/QtWaiting.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace onlinetesting;

// Pure colours survive the PNG round trip exactly, which columnsOf needs because it compares for
// equality. Red and blue also lie far outside the tolerance of countColour, so neither is taken
// for the other.
const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);

TEST(HTMLView, DocumentIsTheFixedHeadTheFragmentAsWrittenAndTheEnd) {
    // The handler, the entity and the line break would each show if the fragment were cleaned,
    // decoded or reformatted on its way into the document.
    const std::string fragment = "<p onclick=\"x()\">A &amp; <b>B</b>\n</p>";
    const std::string document = VantryHTMLView::wrapperDocument(fragment);
    // The fixed head is 330 bytes long, so the fragment starts at offset 330. Any change to the
    // head's text, even a space, moves this number here and in the two substr calls.
    ASSERT_GT(document.size(), 330u);
    const std::string head = document.substr(0, 330);
    EXPECT_TRUE(head.starts_with("<html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"Content-Security-Policy\" "
                                 "content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                                 "form-action 'none'; base-uri 'none'\">\n<style>"));
    EXPECT_TRUE(head.ends_with("img{max-width:100%}</style>\n</head><body>"));
    EXPECT_EQ(document.substr(330), fragment + "</body></html>");
}

TEST(HTMLView, OnlyHttpsLinksWithAHostAndNoCredentialsGoToTheBrowser) {
    // Each refused row breaks one rule: the scheme, the missing host, or a user name or password
    // in front of the host. A password without a user name is refused as well.
    const struct {
        const char* address;
        bool opens;
    } cases[] = {
        {"https://www.vantry.example/news?id=3", true},
        {"HTTPS://Other.Example.org/page", true}, // any host, any case
        {"http://www.vantry.example/news", false},
        {"https://user@www.vantry.example/", false},
        {"https://:secret@www.vantry.example/", false},
        {"https:///no-host", false},
        {"mailto:support@vantry.example", false},
        {"javascript:alert(1)", false},
        {"news/page.html", false},
        {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        // Prints the address with a failure, since all rows share this line.
        EXPECT_EQ(VantryHTMLView::opensInBrowser(QUrl(QString::fromLatin1(c.address))), c.opens) << c.address;
    }
}

// A page with one red data: image, a blue file image by its absolute and by a relative address, a
// network image, and a script that would write a word if anything ran it.
class HTMLViewPage : public ::testing::Test {
protected:
    // Writes a real blue picture to disk. Without it, the absence of blue in the view would prove
    // nothing, because a missing file could not have been drawn anyway.
    void SetUp() override {
        const QByteArray bluePNG = solidPNG(blue, 60, 60);
        QFile file(QString::fromStdString((folder / "blue.png").string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bluePNG);
        // Closing writes out the buffered bytes, so the file is complete before a view could try
        // to read it.
        file.close();
        fileAddress = QUrl::fromLocalFile(file.fileName());
        // Qt's parser drops what follows a script element in the body: it comes last.
        fragment = "<p>Tumbletoe news</p><p><img src=\"" + dataAddress(solidPNG(red, 60, 60)).toStdString() +
                   "\"></p><p><img src=\"" + fileAddress.toString().toStdString() +
                   "\"><img src=\"blue.png\"><img src=\"https://www.vantry.example/blue.png\"></p>"
                   "<p onclick=\"document.write('scripted')\">end</p><script>document.write('scripted')</script>";
    }

    test_support::TempFolder folder{"html-view"};
    QUrl fileAddress;
    std::string fragment;
    platform::RecordingDesktopOpener opener;
};

TEST_F(HTMLViewPage, ShowsTheDataImageButNoFileOrNetworkImageAndRunsNoScript) {
    // Relative addresses would be looked up from the working folder: make it the image's.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(folder.path().string()));
    // The view is built, shown and grabbed while the working folder is the picture's, so
    // "blue.png" would be found if relative addresses were looked up.
    VantryHTMLView view(fragment, &opener);
    view.resize(420, 300);
    view.show();
    ASSERT_TRUE(test_support::waitFor([&] { return view.isVisible(); }));
    const QImage shown = view.grab().toImage();
    QDir::setCurrent(previous);

    // The picture has 60 × 60 = 3600 red pixels. Asking for more than 2500 leaves room for some
    // scaling but not for a missing picture.
    EXPECT_GT(countColour(shown, red), 50 * 50);
    EXPECT_EQ(countColour(shown, blue), 0);

    const QString text = view.document()->toPlainText();
    EXPECT_TRUE(text.contains("Tumbletoe news"));
    EXPECT_TRUE(text.contains("end"));
    // The word occurs in the script's own source too, so this also fails if the script is shown as
    // text.
    EXPECT_FALSE(text.contains("scripted"));
    // The content was set directly, so the browser has no address to go back to or to resolve
    // links against.
    EXPECT_TRUE(view.source().isEmpty());
    EXPECT_TRUE(opener.openedURLs.empty());
}

TEST(HTMLView, AWideImageIsFittedToThePageAndFollowsItsWidth) {
    const std::string fragment = "<img src=\"" + dataAddress(solidPNG(red, 2000, 40)).toStdString() + "\">";
    VantryHTMLView view(fragment);
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(test_support::waitFor([&] { return view.isVisible(); }));
    auto [first, last] = columnsOf(view.grab().toImage(), red);
    // Also catches a picture that was not drawn, for which columnsOf gives -1.
    EXPECT_GE(first, 12);
    EXPECT_LE(last, view.viewport()->width() - 12);
    // A page 400 wide with 12 free on each side leaves at most 376 for the picture, which is 2000
    // wide in the file.
    EXPECT_GT(last - first, 300);

    view.resize(600, 200);
    ASSERT_TRUE(test_support::waitFor([&] { return view.viewport()->width() > 500; }));
    // Assigns to the two names bound above, so the same pair now describes the wider page.
    std::tie(first, last) = columnsOf(view.grab().toImage(), red);
    EXPECT_LE(last, view.viewport()->width() - 12);
    // A picture still fitted to the 400 wide page could not span this much, so it must have been
    // fitted again.
    EXPECT_GT(last - first, 500);
}

// The view is the last member because it is given the opener's address: it is built after the
// opener and destroyed before it.
class HTMLViewLinks : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(500, 300);
        view.show();
        ASSERT_TRUE(test_support::waitFor([&] { return view.isVisible(); }));
    }

    platform::RecordingDesktopOpener opener;
    RecordingAlertPresenter alerts;
    VantryHTMLView view{"<p><a href=\"https://www.vantry.example/news\">Read the news</a></p>"
                        "<p><a href=\"http://www.vantry.example/plain\">Plain link</a></p>"
                        "<p><a href=\"#below\">Jump below</a></p>",
                        &opener};
};

TEST_F(HTMLViewLinks, AnHttpsLinkOpensInTheBrowserAndThePageStays) {
    // The page as it was before the click. Comparing it afterwards shows that following a link did
    // not replace the content.
    const QString before = view.toHtml();
    // clickText gives false when the text is not on the page. Stopping here keeps a missing link
    // from looking like a click that did nothing.
    ASSERT_TRUE(clickText(view, "Read the news"));
    ASSERT_EQ(opener.openedURLs, std::vector<std::string>{"https://www.vantry.example/news"});
    EXPECT_TRUE(view.source().isEmpty());
    EXPECT_EQ(view.toHtml(), before);
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(HTMLViewLinks, HttpAndPageLinksDoNothing) {
    const QString before = view.toHtml();
    ASSERT_TRUE(clickText(view, "Plain link"));
    ASSERT_TRUE(clickText(view, "Jump below"));
    // A later https click shows that the earlier ones were handled, and opened nothing.
    ASSERT_TRUE(clickText(view, "Read the news"));
    EXPECT_EQ(opener.openedURLs, std::vector<std::string>{"https://www.vantry.example/news"});
    EXPECT_TRUE(view.source().isEmpty());
    EXPECT_EQ(view.toHtml(), before);
}

TEST_F(HTMLViewLinks, ALinkTheDesktopRefusesGivesTheAlertOnTheWindow) {
    opener.accepts = false;
    ASSERT_TRUE(clickText(view, "Read the news"));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Link Could Not Be Opened");
    EXPECT_EQ(alerts.alerts[0].informative, "Check that a web browser is available.");
    // The view has no parent here, so it is itself the window that the alert belongs to.
    EXPECT_EQ(alerts.alerts[0].window.data(), &view);
}

TEST(HTMLViewPicture, APageForAPersonToLookAt) {
    const std::string fragment =
        "<h3>Spring update</h3><p>Your companion learned <b>three new tricks</b> and naps in the sun now. "
        "A long word breaks anywhere: Pneumonoultramicroscopicsilicovolcanoconiosis.</p><p><img src=\"" +
        dataAddress(solidPNG(QColor(240, 160, 60), 900, 60)).toStdString() +
        "\"></p><p><a href=\"https://www.vantry.example/news\">Read the whole story</a></p>";
    VantryHTMLView view(fragment);
    view.resize(660, 300);
    view.show();
    ASSERT_TRUE(test_support::waitFor([&] { return view.isVisible(); }));
    const QImage shot = view.grab().toImage();
    EXPECT_TRUE(shot.save(picturesFolder() + "/html-view.png"));
    // The heading and the paragraph above the picture, the orange picture narrowed to the view
    // (wider than 600 points, 60 high at most), and the link in the palette's link colour below it.
    const int ratio = int(shot.devicePixelRatio());
    // The limits are areas in points, so they grow with the square of the ratio: 500 becomes 2000
    // on a display with ratio 2.
    EXPECT_GT(test_support::inkPixels(shot, QRect(0, 0, shot.width(), 60 * ratio)), 500 * ratio * ratio);
    const int orange = test_support::pixelsNear(shot, QColor(240, 160, 60), 12);
    // The picture is 900 by 60. Narrowed in proportion to about 636, it would be some 42 high, or
    // about 27,000 pixels at ratio 1, which lies between the limits of 12,000 and 39,600.
    EXPECT_GT(orange, 600 * 20 * ratio * ratio);
    EXPECT_LE(orange, 660 * 60 * ratio * ratio);
    // The colour is read from the view's palette, so the check follows the desktop's theme.
    EXPECT_GT(test_support::pixelsNear(shot, view.palette().color(QPalette::Link), 40), 30 * ratio * ratio);
}

} // namespace

int main(int argc, char** argv) { return test_support::runTestsOnPrivateDisplay<QApplication>(argc, argv, {}); }
