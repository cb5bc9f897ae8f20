#pragma once

#include "platform/core/DesktopOpener.h"

#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QVariant>

#include <string>
#include <string_view>

// A fragment of HTML from the maker's service (an announcement's message) shown as a small,
// locked-down page. The fragment goes into a fixed wrapper document unchanged. The view never
// navigates: a clicked https link with a host and no user or password opens in the user's browser,
// any other link does nothing. It loads images given as data: addresses and nothing else, no
// file and no network resource, and it has no script engine. Main thread only.
class VantryHTMLView : public QTextBrowser {
public:
    // opener: where links go; none: the desktop's.
    explicit VantryHTMLView(std::string_view html, platform::DesktopOpener* opener = nullptr,
                            QWidget* parent = nullptr);

    // The whole document for a fragment: the fixed 330-character head, the fragment as it is, and
    // "</body></html>".
    static std::string wrapperDocument(std::string_view fragment);

    // The link rule: the scheme is https in any case, the host is not empty, and there is neither
    // a user name nor a password.
    static bool opensInBrowser(const QUrl& url);

    // Images given as data: addresses; every other image is one transparent point, and every
    // other resource empty text (the base classes would read local files).
    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void linkClicked(const QUrl& url);
    // Images no wider than the page's content: each keeps the width it was given or has, down to
    // the view's width less the page's padding.
    void fitImages();

    platform::DesktopOpener* opener_;
};
