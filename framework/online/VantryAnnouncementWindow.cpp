/*
 * Builds the notice window from fixed rectangles and turns its buttons, the Return key and the
 * close button into one stored choice. A choice button goes through choose() to store(), which
 * runs the dismiss callback and sets choiceSaved_ once that has returned. Only then is the window
 * closed, and the close event finds the flag set and stores nothing more. A close event without a
 * saved choice stores done itself and is refused when that fails.
 */
#include "framework/online/VantryAnnouncementWindow.h"

#include "framework/foundation/VantryError.h"
#include "framework/foundation/windows/VantryAlertPresenter.h"
#include "framework/foundation/windows/VantryWindowKit.h"
#include "framework/online/VantryHTMLView.h"
#include "platform/qt/QtDesktopOpener.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QShortcut>

namespace {

constexpr int windowWidth = 700;
constexpr int windowHeight = 550;
// The window's width less 20 on either side: 700 - 2 × 20 = 660.
constexpr int titleWidth = 660;

// Made on first use and kept until the program ends, so the raw pointer a window keeps in opener_
// stays valid.
platform::DesktopOpener& desktopOpener() {
    static platform::QtDesktopOpener desktop;
    return desktop;
}

// A window whose close button asks first.
class AnnouncementFrame final : public VantryWindow {
public:
    AnnouncementFrame() : VantryWindow(QStringLiteral("Vantry Software Announcement"), windowWidth, windowHeight) {}
    std::function<bool()> shouldClose;

protected:
    // A close() from code sends this event too, so choose() and closeWithoutAcknowledgement() also
    // pass through shouldClose and must set their flags beforehand. Ignoring the event keeps the
    // window open.
    void closeEvent(QCloseEvent* event) override {
        if (shouldClose && !shouldClose()) {
            event->ignore();
            return;
        }
        VantryWindow::closeEvent(event);
    }
};

QString errorMessage(const std::exception& error) {
    if (const auto* vantry = dynamic_cast<const VantryError*>(&error))
        return QString::fromStdString(vantry->errorDescription());
    return QString::fromUtf8(error.what());
}

} // namespace

// The callback holds the service by reference, so the service must still exist whenever a choice
// is stored.
VantryAnnouncementWindow::VantryAnnouncementWindow(const VantryAnnouncement& announcement,
                                                   VantryAnnouncementService& service, platform::DesktopOpener* opener)
    : VantryAnnouncementWindow(
          announcement, [&service](VantryAnnouncementDismissal choice) { service.dismiss(choice); }, opener) {}

VantryAnnouncementWindow::VantryAnnouncementWindow(const VantryAnnouncement& announcement, Dismiss dismiss,
                                                   platform::DesktopOpener* opener)
    : dismiss_(std::move(dismiss)), opener_(opener ? opener : &desktopOpener()), link_(announcement.link),
      self_(std::make_shared<VantryAnnouncementWindow*>(this)) {
    auto frame = std::make_unique<AnnouncementFrame>();
    std::weak_ptr<VantryAnnouncementWindow*> weak = self_;
    // Once the notice window object is gone nothing is left to ask, so the frame may close. The
    // hook is set before the move below because window_ knows the frame only as a VantryWindow.
    frame->shouldClose = [weak] {
        const auto self = weak.lock();
        return !self || (*self)->windowShouldClose();
    };
    window_ = std::move(frame);
    canvas_ = new VantryFormCanvas(QRect(0, 0, windowWidth, windowHeight));

    const QString title = QString::fromStdString(announcement.title);
    title_ = new QLabel;
    // Without this, QLabel would guess the format and could render markup in the title.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(vantrySystemFont(13, true));
    QPalette red = title_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    title_->setPalette(red);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Measured with the label's font, which must therefore be set first. A title wider than 660
    // ends in an ellipsis, and the tooltip carries it in full.
    title_->setText(QFontMetrics(title_->font()).elidedText(title, Qt::ElideRight, titleWidth));
    title_->setToolTip(title);
    canvas_->place(title_, QRect(20, 14, titleWidth, 20));

    message_ = canvas_->place(new VantryHTMLView(announcement.messageHTML, opener_), QRect(20, 43, 660, 446));

    // Wraps a plain function as a button callback that does nothing once the window object is
    // gone. The functions passed in must capture nothing, or they would not convert to the
    // function pointer.
    const auto handler = [weak](void (*action)(VantryAnnouncementWindow&)) {
        return [weak, action] {
            if (const auto self = weak.lock()) action(**self);
        };
    };
    ignore_ = canvas_->place(VantryActionButton::pushButton(QStringLiteral("Ignore"), handler([](auto& window) {
                                                                window.choose(VantryAnnouncementDismissal::ignore);
                                                            })),
                             QRect(14, 506, 92, 28));
    // Without a link learnMore_ stays null, so callers of learnMoreButton() have to test it.
    if (link_) {
        learnMore_ = canvas_->place(VantryActionButton::pushButton(QStringLiteral("Learn More\u2026"),
                                                                   handler([](auto& window) { window.openLink(); })),
                                    QRect(114, 506, 120, 28));
    }
    remindLater_ =
        canvas_->place(VantryActionButton::pushButton(QStringLiteral("Remind Later"), handler([](auto& window) {
                                                          window.choose(VantryAnnouncementDismissal::remindLater);
                                                      })),
                       QRect(467, 506, 127, 28));
    // Starts where Remind Later ends (467 + 127 = 594) and ends at 594 + 92 = 686, which leaves
    // the same 14 at the right edge as Ignore has at the left.
    done_ = canvas_->place(VantryActionButton::pushButton(QStringLiteral("Done"), handler([](auto& window) {
                                                              window.choose(VantryAnnouncementDismissal::done);
                                                          })),
                           QRect(594, 506, 92, 28));
    // Return is Done's, wherever the focus is in the window.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt tells the main Return key from the keypad's Enter, so each needs a shortcut. The
        // window is parent and context, so both end with it.
        auto* shortcut = new QShortcut(QKeySequence(key), window_.get());
        QObject::connect(shortcut, &QShortcut::activated, window_.get(), [button = done_] { button->press(); });
    }

    window_->setContentView(canvas_);
    window_->centre();
}

// Expires the weak pointers before the members are destroyed, so a callback during or after the
// teardown finds no window to act on.
VantryAnnouncementWindow::~VantryAnnouncementWindow() { self_.reset(); }

void VantryAnnouncementWindow::showWindow() {
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool VantryAnnouncementWindow::store(VantryAnnouncementDismissal choice) {
    try {
        // The callback must not destroy this window, since choiceSaved_ is written after it
        // returns. When it throws, the flag stays false and a later button or close tries again.
        dismiss_(choice);
    } catch (const std::exception& error) {
        vantryAlert(QStringLiteral("Announcement Choice Could Not Be Saved"), errorMessage(error), window_.get());
        return false;
    }
    choiceSaved_ = true;
    return true;
}

void VantryAnnouncementWindow::choose(VantryAnnouncementDismissal choice) {
    if (!store(choice)) return;
    window_->close();
}

void VantryAnnouncementWindow::openLink() {
    if (!link_) return;
    const auto notOpened = [weak = std::weak_ptr<VantryAnnouncementWindow*>(self_)] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        vantryAlert(QStringLiteral("Link Could Not Be Opened"),
                    QStringLiteral("Check that a web browser is available."), (*self)->window_.get());
    };
    // The alert is reached in two ways: at once when openURL() returns false, or when the opener
    // calls notOpened itself.
    if (opener_->openURL(*link_, notOpened)) return;
    notOpened();
}

bool VantryAnnouncementWindow::windowShouldClose() {
    // Keeps the close that follows Remind Later or Ignore from storing done over that choice.
    if (closingWithoutAcknowledgement || choiceSaved_) return true;
    return store(VantryAnnouncementDismissal::done);
}

void VantryAnnouncementWindow::closeWithoutAcknowledgement() {
    // Must be set before close(), which asks windowShouldClose() before it returns.
    closingWithoutAcknowledgement = true;
    window_->close();
}
