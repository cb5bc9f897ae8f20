/*
 * Runs the support window, which sends either a general request or a pending crash report. The
 * constructor builds one form that lives on while progress and receipt pages take its place.
 * submit() copies the fields into a report and starts runSubmission(), which ends in accepted() or
 * failed(), and both call finished(). A request serial, raised by each submission and each close,
 * tells a current result from a stale one. Tasks and button actions reach the window through a
 * shared Weak, whose pointer the destructor clears. For a crash, marker files beside the flow
 * record whether the report was submitted or dismissed.
 */
#include "framework/foundation/windows/VantrySupportWindow.h"

#include "framework/foundation/VantryDateText.h"
#include "framework/foundation/VantrySupportMarkers.h"
#include "framework/foundation/windows/VantryAlertPresenter.h"
#include "framework/foundation/windows/VantrySymbols.h"
#include "framework/foundation/windows/VantryWindowKit.h"
#include "platform/qt/QtDesktopOpener.h"

#include <QFile>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPainter>
#include <QTimer>
#include <QShortcut>
#include <QTextDocument>

#include <cmath>
#include <utility>

// What the submission task holds of its window: cleared when the window goes.
class VantrySupportWindow::Weak {
public:
    // Null once the destructor has begun. A holder keeps this small object alive, not the window,
    // so the pointer has to be tested again after every suspension.
    VantrySupportWindow* window = nullptr;
};

namespace {

// The form uses fixed coordinates inside this size: the wide parts start at 96 and are 484 wide,
// so they end at 580 and leave a margin of 20. A change here means moving the rectangles in
// buildForm() and the pages too.
constexpr int width = 600;
constexpr int height = 550;

// A wrapping, selectable label without a line limit, its text always plain.
QLabel* label(const QString& text, const QFont& font, Qt::Alignment alignment = Qt::AlignLeading | Qt::AlignTop) {
    auto* view = new QLabel(text);
    view->setTextFormat(Qt::PlainText);
    view->setWordWrap(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    view->setFont(font);
    view->setAlignment(alignment);
    return view;
}

// An image view of a symbol, scaled proportionally into its frame; fallback when the symbol is
// missing (an empty image when that is empty too).
QLabel* symbolView(const QString& name, const QString& description, const QIcon& fallback, int side) {
    QIcon icon = vantrySymbol(name, description, side);
    if (icon.isNull()) icon = fallback;
    auto* view = new QLabel;
    view->setAccessibleName(description);
    view->setAlignment(Qt::AlignCenter);
    // With neither icon available the label stays without a picture but keeps its place and
    // accessible name.
    if (!icon.isNull()) view->setPixmap(icon.pixmap(QSize(side, side)));
    return view;
}

// A spinning, indeterminate progress indicator: twelve spokes, the brightest one going round.
class Spinner final : public QWidget {
public:
    Spinner() {
        // The timer is a child of the widget, so it stops when the page is deleted. Twelve steps
        // of 80 ms make one turn in 960 ms.
        auto* timer = new QTimer(this);
        timer->setInterval(80);
        connect(timer, &QTimer::timeout, this, [this] {
            step_ = (step_ + 1) % spokes;
            update();
        });
        timer->start();
        setAccessibleName(QStringLiteral("Uploading"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = std::min(width(), height());
        painter.translate(width() / 2.0, height() / 2.0);
        QColor colour = palette().color(QPalette::WindowText);
        QPen pen;
        pen.setWidthF(side / 12);
        pen.setCapStyle(Qt::RoundCap);
        for (int i = 0; i < spokes; ++i) {
            // How many steps ago spoke i was the brightest; adding spokes keeps the left side from
            // going negative. With step_ 2, spoke 2 has age 0 and opacity 1, spoke 1 has age 1 and
            // about 0.93, and spoke 3 has age 11 and 0.25, the faintest.
            const int age = (step_ - i + spokes) % spokes;
            colour.setAlphaF(1.0 - 0.75 * age / (spokes - 1));
            pen.setColor(colour);
            painter.setPen(pen);
            // At a side of 32 the spoke runs from 8 to 14.4 from the centre; the round cap adds
            // half the pen width, about 1.3, and still fits inside the radius of 16.
            painter.drawLine(QPointF(0, -side * 0.25), QPointF(0, -side * 0.45));
            // The rotation adds up over the loop, so each spoke is drawn 30 degrees clockwise of
            // the one before.
            painter.rotate(360.0 / spokes);
        }
    }

private:
    static constexpr int spokes = 12;
    int step_ = 0;
};

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// "Crash time: <medium date and medium time in the user's locale>", the record's text and two
// line feeds.
QString crashMessage(const VantryPendingCrashReport& incident) {
    const auto when = VantryDateText::mediumDateTime(incident.date, QLocale::system().name().toStdString());
    return "Crash time: " + text(when) + "\n" + text(incident.diagnostic) + "\n\n";
}

platform::DesktopOpener& openerOf(const VantrySupportWindow::Services& services) {
    // One desktop opener serves every window that was given none of its own.
    static platform::QtDesktopOpener desktop;
    return services.opener ? *services.opener : desktop;
}

VantrySupportService makeService(const VantryProduct& product, const VantrySupportWindow::Services& services) {
    // A given transport takes precedence. Without one the environment must carry a loop, because
    // its pointer is dereferenced below.
    if (services.transport) return VantrySupportService(product, services.transport);
    return VantrySupportService(product, *services.environment.loop);
}

} // namespace

QString VantrySupportWindow::crashIntroduction(const VantryPendingCrashReport& incident) {
    // One arg() call fills both places in a single pass, so a percent sign and digit in the file
    // name are left as they are.
    return QStringLiteral("Review the summary and add what you were doing before sending. The full record is the "
                          "file “%1” in the crash folder, %2.")
        .arg(QFile::decodeName(incident.file.filename().c_str()),
             QFile::decodeName(incident.file.parent_path().c_str()));
}

// Members are initialised in their declaration order: product_ has to come before service_, which
// is built from it, and service_ before services_, which moves the services away.
VantrySupportWindow::VantrySupportWindow(VantryProduct product, const std::string& email,
                                         std::optional<VantryPendingCrashReport> incident, Services services)
    : product_(std::move(product)), incident_(std::move(incident)), service_(makeService(product_, services)),
      services_(std::move(services)), weak_(std::make_shared<Weak>()) {
    weak_->window = this;
    name_ = vantryField(QStringLiteral("Your name"));
    email_ = vantryField(QStringLiteral("Reply email"));
    subject_ = vantryField(QStringLiteral("Subject"));
    report_ = new QPlainTextEdit;

    email_->setText(text(email));
    // Places the four fields made above, so they must exist by now, and creates form_, which the
    // window takes below.
    buildForm();
    if (incident_) {
        subject_->setText(text(product_.displayName()) + " quit unexpectedly");
        report_->setPlainText(crashMessage(*incident_));
    }

    window_ = std::make_unique<VantryWindow>(
        incident_ ? QStringLiteral("Crash Report") : QStringLiteral("Contact Support"), width, height);
    window_->setContentView(form_);
    window_->centre();
    std::weak_ptr<Weak> weak = weak_;
    window_->onClose = [weak] {
        if (auto held = weak.lock(); held && held->window) held->window->windowWillClose();
    };
}

VantrySupportWindow::~VantrySupportWindow() {
    // Cleared before the cancellation, so that whatever the cancellation sets off already finds no
    // window. onClose goes last, before the members are destroyed.
    weak_->window = nullptr;
    if (submission_) submission_.cancel();
    window_->onClose = nullptr;
}

void VantrySupportWindow::buildForm() {
    form_ = new VantryFormCanvas(QRect(0, 0, width, height));
    const bool crash = incident_.has_value();
    const QString displayName = text(product_.displayName());

    form_->place(symbolView(QStringLiteral("envelope"), QStringLiteral("Contact Support"), vantryApplicationIcon(), 64),
                 QRect(20, 14, 64, 64));
    form_->place(
        label(crash ? displayName + " quit unexpectedly." : QStringLiteral("Create a technical support ticket."),
              vantrySystemFont(13, true)),
        QRect(96, 14, 484, 20));
    // The crash text may reach 39 + 54 = 93, three short of the name field at 96; the contact text
    // ends at 71.
    form_->place(label(crash ? crashIntroduction(*incident_)
                             : QStringLiteral("Providing as much information as possible can help dramatically "
                                              "reduce the time required to isolate and fix bugs."),
                       vantrySystemFont(11)),
                 // The record's folder may take more lines than the contact text: the introduction
                 // may then reach down to just above the name.
                 QRect(96, 39, 484, crash ? 54 : 32));
    form_->place(label(QStringLiteral("Name:"), vantrySystemFont(13), Qt::AlignRight | Qt::AlignTop),
                 QRect(96, 99, 57, 20));
    form_->place(name_, QRect(161, 96, 419, 22));
    form_->place(label(QStringLiteral("E-Mail:"), vantrySystemFont(13), Qt::AlignRight | Qt::AlignTop),
                 QRect(96, 133, 57, 20));
    form_->place(email_, QRect(161, 130, 419, 22));
    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    form_->place(separator, QRect(96, 164, 484, 2));
    form_->place(label(QStringLiteral("Subject:"), vantrySystemFont(13)), QRect(96, 178, 484, 20));
    form_->place(subject_, QRect(96, 203, 484, 22));
    form_->place(label(QStringLiteral("Message:"), vantrySystemFont(13)), QRect(96, 237, 484, 20));

    // The message: a bordered scroll view of plain text, wrapped at its width, inset 6 points.
    report_->setFont(vantrySystemFont(13));
    report_->document()->setDocumentMargin(6);
    report_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    report_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    report_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    report_->setFrameShape(QFrame::StyledPanel);
    report_->setAccessibleName(QStringLiteral("Support message"));
    // Tab moves on to the checkbox instead of entering a tab character, as the tab order below
    // expects.
    report_->setTabChangesFocus(true);
    form_->place(report_, QRect(96, 262, 484, 193));

    std::weak_ptr<Weak> weak = weak_;
    // Turns a member function into an action that does nothing once the window has gone. The inner
    // closure copies both values, because handler itself ends with this method while the buttons
    // keep their actions.
    auto handler = [weak](void (VantrySupportWindow::*action)()) {
        return [weak, action] {
            if (auto held = weak.lock(); held && held->window) (held->window->*action)();
        };
    };
    // Nothing happens on a click; submit() reads the state when it sends.
    includeSystem_ = VantryActionButton::checkbox(QStringLiteral("Attach anonymous system information"), [] {});
    form_->place(includeSystem_, QRect(93, 465, 487, 22));
    if (crash) {
        form_->place(
            VantryActionButton::pushButton(QStringLiteral("Don’t Send"), handler(&VantrySupportWindow::dismiss)),
            QRect(16, 501, 105, 28));
        form_->place(VantryActionButton::pushButton(QStringLiteral("Show Crash Folder"),
                                                    handler(&VantrySupportWindow::showCrashFolder)),
                     QRect(127, 501, 125, 28));
    }
    submitButton_ =
        VantryActionButton::pushButton(QStringLiteral("Send Report"), handler(&VantrySupportWindow::submit));
    form_->place(submitButton_, QRect(460, 501, 126, 28));
    // Return sends, from anywhere in the form but the message (which takes it as a line break).
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt reports the main key as Key_Return and the keypad's as Key_Enter, so each needs its
        // own shortcut.
        auto* shortcut = new QShortcut(QKeySequence(key), form_);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, form_, handler(&VantrySupportWindow::submit));
    }

    // Each call puts its second widget right after its first, so the pairs must be set from the
    // start of the chain to its end, and only after the widgets share the form.
    QWidget::setTabOrder(name_, email_);
    QWidget::setTabOrder(email_, subject_);
    QWidget::setTabOrder(subject_, report_);
    QWidget::setTabOrder(report_, includeSystem_);
    QWidget::setTabOrder(includeSystem_, submitButton_);
}

// Reopening after a sent report starts a new message but keeps the name and address. A close
// before the receipt leaves submitted_ false, so the typed text is still there. If the window is
// still open with its progress or receipt page, that page stays and is only brought to the front.
void VantrySupportWindow::present() {
    if (closing_ && submitted_) {
        subject_->clear();
        report_->clear();
        submitted_ = false;
    }
    closing_ = false;
    if (!submitted_ && !sending_) showPage(form_);
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (!submitted_ && !sending_) name_->setFocus();
}

bool VantrySupportWindow::isReviewingIncident() const {
    // Stays true while the report is being sent; it turns false with the receipt, or once the
    // window is closed or hidden.
    return incident_ && !closing_ && !submitted_ && window_ && window_->isVisible();
}

void VantrySupportWindow::windowWillClose() {
    closing_ = true;
    // Makes the running submission stale before it is cancelled: if it was sent as 5, the serial
    // is now 6, and its late result changes nothing here. Clearing sending_ lets the next
    // present() show the form.
    ++requestSerial_;
    if (submission_) submission_.cancel();
    submission_ = {};
    sending_ = false;
}

void VantrySupportWindow::submit() {
    // Return and the button both lead here, so a second press during an upload or after the
    // receipt must not send again.
    if (sending_ || submitted_) return;
    VantrySupportReport report;
    report.name = name_->text().toStdString();
    report.email = email_->text().trimmed().toStdString();
    report.subject = subject_->text().toStdString();
    report.message = report_->toPlainText().toStdString();
    // The system profile is gathered only when the box is ticked; otherwise the field is empty.
    report.systemProfile = includeSystem_->isChecked() ? VantrySupportService::systemProfile(product_) : std::string();

    const std::uint64_t serial = ++requestSerial_;
    sending_ = true;
    showSending();
    // The task gets its own copy of the path, since it can go on after the window and its
    // incident_ are gone.
    std::optional<std::filesystem::path> record;
    if (incident_) record = incident_->file;
    submission_ = platform::startTask(services_.environment,
                                      runSubmission(weak_, service_, std::move(report), std::move(record), serial));
}

// All arguments are taken by value, so the coroutine's frame owns what it needs across
// suspensions. The window is reached only through weak, tested after each co_await.
platform::Task<void> VantrySupportWindow::runSubmission(std::shared_ptr<Weak> weak, VantrySupportService service,
                                                        VantrySupportReport report,
                                                        std::optional<std::filesystem::path> record,
                                                        std::uint64_t serial) {
    auto context = co_await platform::currentTaskContext();
    // The window went before the task got going, so nothing is sent.
    if (!weak->window) co_return;
    std::optional<std::string> link;
    QString failure;
    bool refused = false;
    try {
        auto sending = service.submit(std::move(report));
        link = co_await std::move(sending);
    } catch (const platform::CancellationError&) {
        // A cancellation is no error for the user: with cancelled set, failed() only tidies up and
        // shows no alert.
        if (weak->window) weak->window->failed({}, serial, true);
        co_return;
    } catch (const VantryError& error) {
        // A VantryError brings its own description; other standard exceptions get the one fixed
        // message.
        failure = text(error.errorDescription());
        refused = true;
    } catch (const std::exception&) {
        failure = text(std::string(VantrySupportService::refusedMessage));
        refused = true;
    }
    if (refused) {
        if (weak->window) weak->window->failed(failure, serial, context->cancellation->isCancelled());
        co_return;
    }
    // The receipt is kept whether or not anyone still looks at the window.
    const bool saved = !record || VantrySupportMarkers::write(*record, VantrySupportMarker::submitted);
    if (weak->window) weak->window->accepted(link, saved, serial, context->cancellation->isCancelled());
}

void VantrySupportWindow::accepted(const std::optional<std::string>& link, bool saved, std::uint64_t serial,
                                   bool cancelled) {
    // The receipt appears only for the newest request in a window still open; finished() runs
    // either way and checks the serial itself.
    if (!cancelled && !closing_ && requestSerial_ == serial) {
        submitted_ = true;
        showReceived(link, saved);
    }
    finished(serial);
}

void VantrySupportWindow::failed(const QString& description, std::uint64_t serial, bool cancelled) {
    const bool current = !cancelled && !closing_ && requestSerial_ == serial;
    // Sending is ended before the alert, which blocks when there is no visible window, so the form
    // is ready for another try. Its fields still hold what was typed.
    finished(serial);
    if (!current) return;
    showPage(form_);
    alert(QStringLiteral("Support Request Could Not Be Sent"), description);
}

void VantrySupportWindow::finished(std::uint64_t serial) {
    // Protects a newer submission: sent as 3, closed (4), reopened and sent as 5, the late end of
    // 3 must not clear sending_ or drop the task of 5.
    if (requestSerial_ != serial) return;
    sending_ = false;
    submission_ = {};
}

void VantrySupportWindow::showPage(QWidget* page) {
    QWidget* previous = window_->setContentView(page);
    // The form is reused and never deleted here; a replaced progress or receipt page is. Deletion
    // waits for the event loop, so a page is not destroyed in the middle of its own event.
    if (previous && previous != form_ && previous != page) previous->deleteLater();
    page_ = page == form_ ? nullptr : page;
}

void VantrySupportWindow::showSending() {
    auto* page = new VantryFormCanvas(form_->geometry());
    // Centred on the width of 600: 284 + 16 = 300, as is the text below with 100 + 200.
    page->place(new Spinner, QRect(284, 228, 32, 32));
    page->place(label(QStringLiteral("Uploading report…"), vantrySystemFont(13), Qt::AlignCenter),
                QRect(100, 272, 400, 24));
    showPage(page);
}

void VantrySupportWindow::showReceived(const std::optional<std::string>& link, bool saved) {
    auto* page = new VantryFormCanvas(form_->geometry());
    page->place(symbolView(QStringLiteral("checkmark.circle"), QStringLiteral("Report received"), QIcon(), 64),
                QRect(268, 206, 64, 64));
    // Either way the service has the report; saved concerns only the local marker.
    page->place(label(saved ? QStringLiteral("Report received. Thank you!")
                            : QStringLiteral("Report received. The local receipt could not be saved."),
                      vantrySystemFont(13, true), Qt::AlignCenter),
                QRect(100, 276, 400, 24));
    // The service may accept a report without giving a link, and then the page has no button.
    if (link) {
        std::weak_ptr<Weak> weak = weak_;
        const std::string& address = *link; // copied into the button's action
        page->place(VantryActionButton::pushButton(QStringLiteral("View Report Online"),
                                                   [weak, address] {
                                                       if (auto held = weak.lock(); held && held->window)
                                                           held->window->openLink(address);
                                                   }),
                    QRect(222, 308, 156, 28));
    }
    showPage(page);
}

void VantrySupportWindow::openLink(const std::string& link) {
    // One closure serves both ways of failing: as the opener's callback, and called directly when
    // openURL returns false. It holds the window weakly because the callback may come after the
    // window has gone.
    const auto notOpened = [weak = std::weak_ptr<Weak>(weak_)] {
        if (auto held = weak.lock(); held && held->window)
            held->window->alert(QStringLiteral("Report Could Not Be Opened"),
                                QStringLiteral("Check that a web browser is available."));
    };
    if (openerOf(services_).openURL(link, notOpened)) return;
    notOpened();
}

void VantrySupportWindow::dismiss() {
    if (!incident_) return;
    // The window closes only once the dismissal is on disk; if the write fails it stays open, so
    // the user can try again or send the report after all.
    if (VantrySupportMarkers::write(incident_->file, VantrySupportMarker::dismissed)) {
        window_->close();
        return;
    }
    alert(QStringLiteral("Could Not Dismiss Report"),
          QStringLiteral("This report will remain available on the next launch."));
}

void VantrySupportWindow::showCrashFolder() {
    if (!incident_) return;
    const std::filesystem::path folder = incident_->file.parent_path();
    // The closure keeps its own copy of the folder, so the message does not depend on incident_
    // when it is shown.
    const auto notOpened = [weak = std::weak_ptr<Weak>(weak_), folder] {
        if (auto held = weak.lock(); held && held->window)
            held->window->alert(
                QStringLiteral("Crash Folder Could Not Be Opened"),
                QStringLiteral("Open the folder “%1” in the file manager.").arg(QFile::decodeName(folder.c_str())));
    };
    if (openerOf(services_).openFolder(folder, notOpened)) return;
    notOpened();
}

void VantrySupportWindow::alert(const QString& message, const QString& informative) {
    // A hidden window cannot carry a sheet, so the alert then runs on its own, for instance when
    // an opener reports a failure after the window was closed.
    vantryAlert(message, informative, window_->isVisible() ? window_.get() : nullptr);
}
