// The desktop opener on Qt, with handlers of our own in place of the desktop's programs.
#include "platform/qt/QtDesktopOpener.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace {

class Receiver : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> received;
public slots:
    void open(const QUrl& url) { received.push_back(url); }
};

// Takes over the schemes the opener may hand on, for one test.
struct Handlers {
    Receiver receiver;
    Handlers() {
        for (const char* scheme : {"file", "https", "http"}) QDesktopServices::setUrlHandler(scheme, &receiver, "open");
    }
    ~Handlers() {
        for (const char* scheme : {"file", "https", "http"}) QDesktopServices::unsetUrlHandler(scheme);
    }
};

} // namespace

TEST(QtDesktopOpener, AFolderBecomesTheFileURLOfItsExactPath) {
    Handlers handlers;
    platform::QtDesktopOpener opener;
    for (const char* folder : {"/home/someone/.config/autostart", "/tmp/a b#c%20d?e=f&g", "/tmp/caf\xC3\xA9"}) {
        SCOPED_TRACE(folder);
        handlers.receiver.received.clear();
        EXPECT_TRUE(opener.openFolder(folder));
        ASSERT_EQ(handlers.receiver.received.size(), 1u);
        const QUrl& url = handlers.receiver.received.front();
        EXPECT_EQ(url.scheme(), "file");
        EXPECT_EQ(url.toLocalFile().toStdString(), folder);
    }
    handlers.receiver.received.clear();
    EXPECT_FALSE(opener.openFolder("relative/folder"));
    EXPECT_FALSE(opener.openFolder(""));
    EXPECT_TRUE(handlers.receiver.received.empty());
}

TEST(QtDesktopOpener, OnlyAValidAbsoluteURLIsHandedOn) {
    Handlers handlers;
    platform::QtDesktopOpener opener;
    const std::string address = "https://www.vantry.example/oauth/authorize?client_id=a%20b&state=x-y_z~";
    EXPECT_TRUE(opener.openURL(address));
    ASSERT_EQ(handlers.receiver.received.size(), 1u);
    EXPECT_EQ(handlers.receiver.received.front().toString(QUrl::FullyEncoded).toStdString(), address);

    handlers.receiver.received.clear();
    for (const char* refused : {"", "www.vantry.example/page", "/oauth/authorize", "https://www.vantry.example/a b",
                                "https://www.vantry.example/%zz"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(opener.openURL(refused));
    }
    EXPECT_TRUE(handlers.receiver.received.empty());
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "QtDesktopOpenerTests.moc"
