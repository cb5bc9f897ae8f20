// The support window on an X display, over a scripted transport on a manual loop: the form of
// each mode, what one press of "Send Report" sends, the pages and alerts that follow, closing
// while uploading, and the crash record's markers.
#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/VantrySupportMarkers.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "framework/foundation/windows/VantrySupportWindow.h"
#include "framework/foundation/windows/VantryWindowKit.h"
#include "framework/foundation/windows/testing/RecordingAlertPresenter.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/RecordingDesktopOpener.h"
#include "tests/foundation/windows/WindowTesting.h"
#include "tests/support/PrivateDisplayMain.h"
#include "tests/support/TempFolder.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace {

VantryProduct testProduct() {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "PTT-LNX", "Tumbletoe", "1.2",
                         "42", "https://www.vantry.example/help", "https://www.vantry.example/tumbletoe", false,
                         std::nullopt, "development", std::nullopt, true);
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A port on 127.0.0.1 that lets connections wait in its backlog and never answers them: a request
// sent there stays open until it is cancelled.
class SilentPort {
public:
    SilentPort() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(socket_, 16) != 0 || getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::system_error(errno, std::generic_category(), "silent port");
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { close(socket_); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

// Records each request and answers it when the test says so, on the loop. The handle it gives
// back is that of a real request held open at a silent port, so that a cancel the window makes
// shows in `requestCancelled`.
class ScriptedTransport final : public VantryHTTPTransport {
public:
    explicit ScriptedTransport(platform::MainLoop& loop)
        : loop_(loop), held_(loop, [this] {
              VantryHTTPConfiguration made;
              made.connectTo = {"www.vantry.example:443:127.0.0.1:" + std::to_string(silent_.port())};
              made.requestTimeout = 600;
              made.resourceTimeout = 600;
              return made;
          }) {}

    struct Call {
        VantryHTTPRequest request;
        VantryHTTPCompletion completion;
        // Set once the handle given out for this call was cancelled.
        std::shared_ptr<bool> requestCancelled = std::make_shared<bool>(false);
    };
    std::vector<Call> calls;

    VantryHTTPRequestHandle perform(VantryHTTPRequest request, std::int64_t, VantryHTTPCompletion completion) override {
        calls.push_back({std::move(request), std::move(completion)});
        VantryHTTPRequest held;
        held.url = "https://www.vantry.example/held";
        return held_.perform(std::move(held), 1, [cancelled = calls.back().requestCancelled](VantryHTTPResult result) {
            *cancelled = std::holds_alternative<VantryHTTPCancelled>(result);
        });
    }
    void answer(VantryHTTPResult result) {
        auto completion = std::move(calls.back().completion);
        loop_.post([completion, result] { completion(result); });
    }
    void reply(int status, std::string_view body) { answer(VantryHTTPResponse{status, {body.begin(), body.end()}}); }
    std::string body(std::size_t call = 0) const {
        return {calls[call].request.body.begin(), calls[call].request.body.end()};
    }

private:
    platform::MainLoop& loop_;
    SilentPort silent_;
    VantryHTTPClient held_;
};

class SupportWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under scripts/headless";
        std::filesystem::create_directories(crashFolder);
        std::ofstream(record) << "Signal: SIGSEGV\nLast action: Starting the app";
    }
    void TearDown() override {
        if (window) {
            // Let a submission still waiting for its reply end, as the client would on cancel.
            window.reset();
            for (auto& call : transport->calls)
                if (call.completion) loop.post([done = std::move(call.completion)] { done(VantryHTTPCancelled{}); });
            loop.runPending();
        }
    }

    VantrySupportWindow& make(bool crash, const std::string& email = "ada@example.org") {
        std::optional<VantryPendingCrashReport> incident;
        if (crash)
            incident =
                VantryPendingCrashReport{record, 1'797'000'000, "Signal: SIGSEGV\nLast action: Starting the app"};
        window = std::make_unique<VantrySupportWindow>(
            testProduct(), email, incident, VantrySupportWindow::Services{{&loop, nullptr}, &opener, transport});
        window->present();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->window(), test_support::kHangBoundMilliseconds));
        return *window;
    }
    // Return sends through a shortcut of the form, which Qt takes only in the active window. This
    // display has no window manager: the window's own request makes the X server give it the focus,
    // which reaches the program a moment after the window shows.
    bool active() const {
        return windowtesting::waitFor([&] { return window->window()->isActiveWindow(); });
    }
    void fill() {
        window->nameField()->setText("  Ada & Bo ");
        window->emailField()->setText(" \tada@example.org  ");
        window->subjectField()->setText("It froze");
        window->reportView()->setPlainText("The cat stopped moving.\nTwice.");
    }
    void send() {
        QTest::mouseClick(window->submitButton(), Qt::LeftButton);
        loop.runPending();
    }
    // Every label text of the page on show, one a line.
    QString page() const {
        QStringList texts;
        for (const QLabel* label : window->window()->contentView()->findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts << label->text();
        return texts.join("\n");
    }
    VantryActionButton* button(const QString& title) const {
        for (auto* button : window->window()->contentView()->findChildren<VantryActionButton*>())
            if (button->text() == title) return button;
        return nullptr;
    }
    std::string bodyFor(const VantrySupportReport& report) const {
        const auto request =
            VantrySupportService::request(testProduct(), report, VantrySystemDescription::systemLine());
        return {request.body.begin(), request.body.end()};
    }

    test_support::TempFolder folder{"support-window"};
    std::filesystem::path crashFolder = folder.path() / "Crash Reports";
    std::filesystem::path record = crashFolder / "Pemberfold Tumbletoe-20261219-140000.report";
    platform::ManualMainLoop loop;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>(loop);
    platform::RecordingDesktopOpener opener;
    RecordingAlertPresenter alerts;
    std::unique_ptr<VantrySupportWindow> window;
};

TEST_F(SupportWindow, TheContactFormIsLaidOutFromTheTop) {
    make(false);
    EXPECT_EQ(window->window()->windowTitle(), "Contact Support");
    EXPECT_EQ(window->window()->contentView(), window->form());
    EXPECT_EQ(window->form()->size(), QSize(600, 550));
    const struct {
        QWidget* view;
        QRect frame;
        const char* name;
    } fields[] = {{window->nameField(), {161, 96, 419, 22}, "Your name"},
                  {window->emailField(), {161, 130, 419, 22}, "Reply email"},
                  {window->subjectField(), {96, 203, 484, 22}, "Subject"},
                  {window->reportView(), {96, 262, 484, 193}, "Support message"},
                  {window->includeSystemCheckbox(), {93, 465, 487, 22}, "Attach anonymous system information"},
                  {window->submitButton(), {460, 501, 126, 28}, "Send Report"}};
    for (const auto& field : fields) {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(field.view->parentWidget(), window->form());
        EXPECT_EQ(field.view->geometry(), field.frame);
        EXPECT_EQ(field.view->accessibleName(), field.name);
    }
    EXPECT_EQ(window->emailField()->text(), "ada@example.org");
    EXPECT_TRUE(window->subjectField()->text().isEmpty());
    EXPECT_FALSE(window->includeSystemCheckbox()->isChecked());
    // The window's own focus widget, which does not wait for the window manager to activate the
    // window (under load another test's window may be active for a moment).
    EXPECT_EQ(window->nameField()->window()->focusWidget(), window->nameField());
    EXPECT_TRUE(page().contains("Create a technical support ticket."));
    EXPECT_TRUE(page().contains("Providing as much information as possible"));
    EXPECT_EQ(button("Don’t Send"), nullptr);
    EXPECT_EQ(button("Show Crash Folder"), nullptr);
    EXPECT_FALSE(window->isReviewingIncident());
}

// Crash mode fills in the subject and message and says where the full record lies.
TEST_F(SupportWindow, CrashModeHoldsTheRecord) {
    make(true, "");
    EXPECT_EQ(window->window()->windowTitle(), "Crash Report");
    EXPECT_TRUE(window->emailField()->text().isEmpty());
    EXPECT_EQ(window->subjectField()->text(), "Pemberfold Tumbletoe quit unexpectedly");
    const QString message = window->reportView()->toPlainText();
    EXPECT_TRUE(message.startsWith("Crash time: "));
    EXPECT_TRUE(message.endsWith("\nSignal: SIGSEGV\nLast action: Starting the app\n\n"));
    EXPECT_TRUE(page().contains("Pemberfold Tumbletoe quit unexpectedly."));
    const QString introduction = VantrySupportWindow::crashIntroduction(VantryPendingCrashReport{record, 0, ""});
    EXPECT_TRUE(introduction.contains("“Pemberfold Tumbletoe-20261219-140000.report”"));
    EXPECT_TRUE(introduction.contains(QString::fromStdString(crashFolder.string())));
    EXPECT_TRUE(page().contains(introduction));
    ASSERT_NE(button("Don’t Send"), nullptr);
    EXPECT_EQ(button("Don’t Send")->geometry(), QRect(16, 501, 105, 28));
    ASSERT_NE(button("Show Crash Folder"), nullptr);
    EXPECT_EQ(button("Show Crash Folder")->geometry(), QRect(127, 501, 125, 28));
    // The window's own focus widget: whether the window manager has made the window active yet
    // does not matter to where its focus is.
    QWidget* const top = window->window();
    EXPECT_EQ(top->focusWidget(), window->nameField());
    // Tab goes name, reply, subject, message, checkbox, "Send Report", passing the crash buttons.
    for (QWidget* next :
         std::initializer_list<QWidget*>{window->emailField(), window->subjectField(), window->reportView(),
                                         window->includeSystemCheckbox(), window->submitButton()}) {
        ASSERT_NE(top->focusWidget(), nullptr);
        QTest::keyClick(top->focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(top->focusWidget(), next) << next->accessibleName().toStdString();
    }
    EXPECT_TRUE(window->isReviewingIncident());
    window->window()->close();
    EXPECT_FALSE(window->isReviewingIncident());
}

// The name and subject go as typed, the reply address trimmed; the system profile only when the
// box is ticked.
TEST_F(SupportWindow, SendsTheFieldsAsTyped) {
    for (const bool attach : {false, true}) {
        SCOPED_TRACE(attach ? "with the system profile" : "without");
        transport->calls.clear();
        make(false);
        fill();
        if (attach) QTest::mouseClick(window->includeSystemCheckbox(), Qt::LeftButton);
        send();
        ASSERT_EQ(transport->calls.size(), 1u);
        const VantrySupportReport expected{"  Ada & Bo ", "ada@example.org", "It froze",
                                           "The cat stopped moving.\nTwice.",
                                           attach ? VantrySupportService::systemProfile(testProduct()) : ""};
        EXPECT_EQ(transport->body(), bodyFor(expected));
        EXPECT_EQ(transport->calls[0].request.url, "https://www.vantry.example/postback/bugreporter.php");
        transport->reply(200, "success");
        loop.runPending();
    }
}

// Pressing "Send Report" (or Return) again while the first is on its way sends nothing more.
TEST_F(SupportWindow, SendTwiceSendsOnce) {
    make(false);
    ASSERT_TRUE(active());
    fill();
    send();
    EXPECT_TRUE(window->isSending());
    EXPECT_EQ(page(), "Uploading report…");
    window->submit();
    QTest::keyClick(window->window(), Qt::Key_Return);
    loop.runPending();
    EXPECT_EQ(transport->calls.size(), 1u);
    transport->reply(200, "success");
    loop.runPending();
    EXPECT_FALSE(window->isSending());
    EXPECT_TRUE(window->hasSubmitted());
    window->submit();
    loop.runPending();
    EXPECT_EQ(transport->calls.size(), 1u) << "an accepted report is not sent again";
}

// Return in a field sends the form; in the message it is a line break.
TEST_F(SupportWindow, ReturnSendsFromAField) {
    make(false);
    ASSERT_TRUE(active());
    fill();
    window->reportView()->setFocus();
    QTest::keyClick(window->reportView(), Qt::Key_Return);
    loop.runPending();
    EXPECT_TRUE(transport->calls.empty());
    EXPECT_EQ(window->reportView()->toPlainText().count('\n'), 2) << "a line break in the message";
    window->subjectField()->setFocus();
    QTest::keyClick(window->subjectField(), Qt::Key_Return);
    loop.runPending();
    EXPECT_EQ(transport->calls.size(), 1u);
}

// Closing while "Uploading report…" shows cancels the request; reopening shows the form with
// everything typed, and a second send goes out.
TEST_F(SupportWindow, ClosingWhileUploadingCancelsAndReopeningKeepsTheFields) {
    make(false);
    fill();
    send();
    ASSERT_EQ(transport->calls.size(), 1u);
    const platform::TaskHandle<void> running = window->submission();
    ASSERT_TRUE(running);
    EXPECT_FALSE(*transport->calls[0].requestCancelled);
    window->window()->close();
    EXPECT_TRUE(running.isCancelled());
    EXPECT_FALSE(window->isSending());
    transport->answer(VantryHTTPCancelled{});
    loop.runPending();
    EXPECT_TRUE(running.isFinished());
    EXPECT_TRUE(*transport->calls[0].requestCancelled) << "the request itself was not cancelled";
    EXPECT_TRUE(alerts.alerts.empty()) << "a cancelled request is no failure";

    window->present();
    EXPECT_EQ(window->window()->contentView(), window->form());
    EXPECT_EQ(window->nameField()->text(), "  Ada & Bo ");
    EXPECT_EQ(window->emailField()->text(), " \tada@example.org  ");
    EXPECT_EQ(window->subjectField()->text(), "It froze");
    EXPECT_EQ(window->reportView()->toPlainText(), "The cat stopped moving.\nTwice.");
    send();
    EXPECT_EQ(transport->calls.size(), 2u);
}

// A reply that comes for a request the window no longer waits for changes nothing on screen.
TEST_F(SupportWindow, ALateReplyAfterClosingChangesNothing) {
    make(false);
    fill();
    send();
    window->window()->close();
    transport->reply(200, "success https://www.vantry.example/receipt/7");
    loop.runPending();
    window->present();
    EXPECT_FALSE(window->hasSubmitted());
    EXPECT_EQ(window->window()->contentView(), window->form());
    EXPECT_EQ(window->subjectField()->text(), "It froze");
}

// The received page, the link it offers, and what reopening shows afterwards.
TEST_F(SupportWindow, AnAcceptedReportShowsTheReceivedPage) {
    make(false);
    fill();
    send();
    transport->reply(200, "success https://www.vantry.example/receipt/7");
    loop.runPending();
    EXPECT_EQ(page(), "Report received. Thank you!");
    auto* view = button("View Report Online");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(222, 308, 156, 28));
    QTest::mouseClick(view, Qt::LeftButton);
    EXPECT_EQ(opener.openedURLs, std::vector<std::string>{"https://www.vantry.example/receipt/7"});
    EXPECT_TRUE(alerts.alerts.empty());
    opener.settleAccepted(true);
    // Refused at once, or taken and then not opened (no browser): one alert either way.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "fails later");
        alerts.alerts.clear();
        opener.accepts = !refused;
        QTest::mouseClick(view, Qt::LeftButton);
        EXPECT_EQ(opener.settleAccepted(false), refused ? 0 : 1);
        ASSERT_EQ(alerts.alerts.size(), 1u);
        EXPECT_EQ(alerts.alerts[0].message, "Report Could Not Be Opened");
        EXPECT_EQ(alerts.alerts[0].informative, "Check that a web browser is available.");
        EXPECT_EQ(page(), "Report received. Thank you!");
    }

    window->present();
    EXPECT_EQ(page(), "Report received. Thank you!") << "reopened without closing";
    window->window()->close();
    window->present();
    EXPECT_EQ(window->window()->contentView(), window->form());
    EXPECT_EQ(window->nameField()->text(), "  Ada & Bo ");
    EXPECT_EQ(window->emailField()->text(), " \tada@example.org  ");
    EXPECT_TRUE(window->subjectField()->text().isEmpty());
    EXPECT_TRUE(window->reportView()->toPlainText().isEmpty());
    EXPECT_FALSE(window->hasSubmitted());
}

TEST_F(SupportWindow, AcceptedWithoutALinkOffersNone) {
    make(false);
    fill();
    send();
    transport->reply(201, "success\nhttp://www.vantry.example/receipt/7");
    loop.runPending();
    EXPECT_EQ(page(), "Report received. Thank you!");
    EXPECT_EQ(button("View Report Online"), nullptr);
}

// A failure puts the form back with its contents and says why, on the window.
TEST_F(SupportWindow, AFailedRequestShowsItsAlertOverTheForm) {
    const struct {
        const char* name;
        std::function<void(ScriptedTransport&)> reply;
        std::string informative;
    } cases[] = {
        {"refused", [](ScriptedTransport& t) { t.reply(500, "success"); },
         std::string(VantrySupportService::refusedMessage)},
        {"unreachable",
         [](ScriptedTransport& t) { t.answer(VantryError::service("The service could not be reached.")); },
         "The service could not be reached."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.alerts.clear();
        make(true);
        fill();
        send();
        c.reply(*transport);
        loop.runPending();
        ASSERT_EQ(alerts.alerts.size(), 1u);
        EXPECT_EQ(alerts.alerts[0].message, "Support Request Could Not Be Sent");
        EXPECT_EQ(alerts.alerts[0].informative.toStdString(), c.informative);
        EXPECT_EQ(alerts.alerts[0].window.data(), window->window());
        EXPECT_EQ(window->window()->contentView(), window->form());
        EXPECT_EQ(window->subjectField()->text(), "It froze");
        EXPECT_FALSE(window->isSending());
        EXPECT_FALSE(std::filesystem::exists(VantrySupportMarkers::path(record, VantrySupportMarker::submitted)));
    }
}

// Fields that break the service's rules go nowhere.
TEST_F(SupportWindow, InvalidFieldsAreRefusedBeforeSending) {
    make(false);
    fill();
    window->nameField()->setText("   ");
    send();
    loop.runPending();
    EXPECT_TRUE(transport->calls.empty());
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].informative.toStdString(), std::string(VantrySupportService::invalidMessage));
    EXPECT_EQ(window->window()->contentView(), window->form());
    EXPECT_EQ(window->nameField()->text(), "   ");
}

// An accepted crash report leaves its submitted marker; one that cannot be written is said on the
// received page.
TEST_F(SupportWindow, AnAcceptedCrashReportLeavesItsMarker) {
    make(true);
    fill();
    send();
    transport->reply(200, "success");
    loop.runPending();
    EXPECT_EQ(readFile(VantrySupportMarkers::path(record, VantrySupportMarker::submitted)), "Submitted\n");
    EXPECT_EQ(page(), "Report received. Thank you!");
    EXPECT_FALSE(window->isReviewingIncident());

    make(true);
    fill();
    send();
    std::filesystem::remove_all(crashFolder);
    transport->reply(200, "success");
    loop.runPending();
    EXPECT_EQ(page(), "Report received. The local receipt could not be saved.");
    EXPECT_TRUE(window->hasSubmitted());
}

// The service accepted the report and its reply waits on the loop when the window closes: the
// record is marked, so it is not offered again, and the closed window shows nothing of it.
TEST_F(SupportWindow, AReplyWaitingWhenTheWindowClosesStillMarksTheRecord) {
    make(true);
    fill();
    send();
    transport->reply(200, "success");
    window->window()->close();
    loop.runPending();
    EXPECT_EQ(readFile(VantrySupportMarkers::path(record, VantrySupportMarker::submitted)), "Submitted\n");
    EXPECT_TRUE(alerts.alerts.empty());
    window->present();
    EXPECT_FALSE(window->hasSubmitted());
    EXPECT_EQ(window->window()->contentView(), window->form());
}

// "Don’t Send" closes the window only once the dismissed marker is there.
TEST_F(SupportWindow, DontSendDismissesTheRecord) {
    make(true);
    QTest::mouseClick(button("Don’t Send"), Qt::LeftButton);
    EXPECT_EQ(readFile(VantrySupportMarkers::path(record, VantrySupportMarker::dismissed)), "Dismissed\n");
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_TRUE(alerts.alerts.empty());

    make(true);
    std::filesystem::remove_all(crashFolder);
    QTest::mouseClick(button("Don’t Send"), Qt::LeftButton);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].message, "Could Not Dismiss Report");
    EXPECT_EQ(alerts.alerts[0].informative, "This report will remain available on the next launch.");
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_TRUE(window->isReviewingIncident());
}

// "Show Crash Folder" opens the record's folder in the file manager; its alert names the folder.
TEST_F(SupportWindow, ShowCrashFolderOpensTheRecordsFolder) {
    make(true);
    QTest::mouseClick(button("Show Crash Folder"), Qt::LeftButton);
    EXPECT_EQ(opener.openedFolders, std::vector<std::filesystem::path>{crashFolder});
    EXPECT_TRUE(alerts.alerts.empty());
    opener.settleAccepted(true);
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "fails later");
        alerts.alerts.clear();
        opener.accepts = !refused;
        QTest::mouseClick(button("Show Crash Folder"), Qt::LeftButton);
        EXPECT_EQ(opener.settleAccepted(false), refused ? 0 : 1);
        ASSERT_EQ(alerts.alerts.size(), 1u);
        EXPECT_EQ(alerts.alerts[0].message, "Crash Folder Could Not Be Opened");
        EXPECT_EQ(alerts.alerts[0].informative.toStdString(),
                  "Open the folder “" + crashFolder.string() + "” in the file manager.");
    }
}

// Pictures of both modes for a person to look at, in the build folder's pictures (or the folder
// TUMBLETOE_WINDOW_PICTURES names).
TEST_F(SupportWindow, Pictures) {
    const QString pictures = windowtesting::picturesFolder();
    const auto picture = [&](const char* name) {
        QImage shot = window->window()->grab().toImage();
        EXPECT_TRUE(shot.save(pictures + "/support-window-" + name + ".png"));
        return shot;
    };
    const auto ink = [&](const QImage& shot, const QWidget& shown) {
        return test_support::inkPixels(shot, test_support::regionOf(shown, *window->window(), shot));
    };
    // The top third and the middle band of a picture, where the form starts and where a page of
    // progress or of the answer shows alone.
    const auto top = [](const QImage& shot) { return QRect(0, 0, shot.width(), shot.height() / 3); };
    const auto middle = [](const QImage& shot) { return QRect(0, shot.height() / 3, shot.width(), shot.height() / 3); };

    make(false);
    fill();
    const QImage contact = picture("contact");
    EXPECT_GT(ink(contact, *window->nameField()), 100);
    EXPECT_GT(ink(contact, *window->reportView()), 200);
    make(true);
    const QImage crash = picture("crash");
    EXPECT_GT(test_support::inkPixels(crash, top(crash)), 500);
    EXPECT_NE(crash, contact);
    fill();
    send();
    // The form gives way to the progress page, and that to the answer.
    const QImage sending = picture("sending");
    EXPECT_EQ(test_support::inkPixels(sending, top(sending)), 0);
    EXPECT_GT(test_support::inkPixels(sending, middle(sending)), 200);
    transport->reply(200, "success https://www.vantry.example/receipt/7");
    loop.runPending();
    const QImage received = picture("received");
    EXPECT_EQ(test_support::inkPixels(received, top(received)), 0);
    EXPECT_GT(test_support::inkPixels(received, middle(received)), 200);
    EXPECT_NE(received, sending);
}

} // namespace

// A display of its own: the form's first field holding the input focus is something another
// test's window on a shared display could take away.
int main(int argc, char** argv) { return test_support::runTestsOnPrivateDisplay<QApplication>(argc, argv, {}); }
