/*
 * Builds and runs the debug log window: a read-only view of the shared diagnostics, a toolbar of
 * commands and a switch kept in the preferences. The constructor makes the widgets once; present()
 * fills them, shows the window and starts a one-second timer, which closing stops. Each tick, like
 * a clear, goes through refresh(), which compares the log with the text last shown. Saving runs
 * from the chooser's completion into writeLog(), which reads the log afresh. Closures given to the
 * loop and the chooser test alive_ before they touch the object, a check that holds because all of
 * this stays on one thread.
 */
#include "framework/foundation/windows/VantryLogWindow.h"

#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryPreferences.h"
#include "framework/foundation/windows/VantryAlertPresenter.h"
#include "framework/foundation/windows/VantrySaveChooser.h"
#include "framework/foundation/windows/VantrySymbols.h"
#include "framework/foundation/windows/VantryWindowKit.h"
#include "platform/core/AtomicFile.h"

#include <QAction>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolBar>

#include <algorithm>
#include <utility>

// preferences and loop are kept as references and must outlive this object; checkReports may be
// empty.
VantryLogWindow::VantryLogWindow(VantryPreferences& preferences, std::function<void()> checkReports,
                                 platform::MainLoop& loop)
    : checkReports_(std::move(checkReports)), loop_(loop), preferences_(preferences),
      saveChooser_(std::make_unique<VantryFileDialogSaveChooser>()) {
    // The text view is its own scroll view: a vertical scroller, at least 420 points high (it takes
    // what the column leaves of the window), the lines wrapped at the view's width.
    text_ = new QPlainTextEdit;
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    mono.setWeight(QFont::Normal);
    text_->setFont(mono);
    text_->resize(720, 420);

    auto* label = new QLabel(QStringLiteral("Diagnostics for this application session"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(vantrySystemFont(13));

    std::weak_ptr<bool> alive = alive_;
    debugCheckbox_ = VantryActionButton::checkbox(QStringLiteral("Debug Mode"), [this, alive] {
        if (alive.lock()) debugModeClicked();
    });

    // The text view takes the height the label and the switch leave inside the window's 20-point
    // margins, so that no empty band stays below the switch.
    constexpr int width = 760, height = 560, margin = 20, spacing = 12;
    // What the fixed parts leave: 560 - 40 - 24 = 496, less the label at its wrapped height for
    // 720 and the switch. With a label of 16 and a switch of 20 the view gets 460; if the two need
    // more than 76 together, the minimum of 420 wins.
    const int rest = height - 2 * margin - label->heightForWidth(width - 2 * margin) -
                     debugCheckbox_->sizeHint().height() - 2 * spacing;
    text_->setFixedHeight(std::max(420, rest));
    auto* column = vantryColumn({label, text_, debugCheckbox_}, spacing);
    window_.reset(vantryWindow(QStringLiteral("Debug Log"), width, height, column));
    window_->onClose = [this, alive] {
        if (alive.lock()) windowWillClose();
    };

    // Each item is a child of the window, and the window is also the connection's context, so
    // items and connections end with it and the plain this is enough here. The items must exist
    // before the loop below asks itemForIdentifier() for them, since a null item is skipped
    // silently.
    auto makeItem = [this](const char* identifier, const QString& label, const QString& symbol, auto action) {
        auto* item = new QAction(vantrySymbol(symbol, label, 24), label, window_.get());
        item->setObjectName(QString::fromLatin1(identifier));
        item->setIconText(label);
        item->setToolTip(label);
        QObject::connect(item, &QAction::triggered, window_.get(), [this, action] { (this->*action)(); });
        return item;
    };
    saveItem_ = makeItem(saveIdentifier, QStringLiteral("Save Log…"), QStringLiteral("square.and.arrow.down"),
                         &VantryLogWindow::save);
    clearItem_ =
        makeItem(clearIdentifier, QStringLiteral("Clear Log"), QStringLiteral("trash"), &VantryLogWindow::clearLog);
    checkItem_ = makeItem(checkCrashReportsIdentifier, QStringLiteral("Check for Crash Reports…"),
                          QStringLiteral("ladybug"), &VantryLogWindow::checkForCrashReports);

    toolbar_ = new QToolBar(window_.get());
    toolbar_->setObjectName(QString::fromLatin1(toolbarIdentifier));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // With its toggle action disabled, the toolbar cannot be hidden through that action.
    toolbar_->toggleViewAction()->setEnabled(false);
    for (const std::string& identifier : defaultItemIdentifiers()) {
        if (identifier == flexibleSpaceIdentifier) {
            auto* space = new QWidget(toolbar_);
            space->setObjectName(QString::fromLatin1(flexibleSpaceIdentifier));
            // The expanding spacer takes all spare width, which pushes the items after it to the
            // far end.
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            toolbar_->addWidget(space);
        } else if (QAction* item = itemForIdentifier(identifier)) {
            toolbar_->addAction(item);
        }
    }
    window_->addToolBar(Qt::TopToolBarArea, toolbar_);
    window_->centre();
}

// The timer goes first so that no new tick is scheduled, then alive_, so that a refresh already
// posted or a chooser still open finds it expired. onClose is cleared before the window is
// destroyed, so its teardown cannot call back.
VantryLogWindow::~VantryLogWindow() {
    timer_.reset();
    alive_.reset();
    if (window_) window_->onClose = nullptr;
}

// The flexible space has no action, so its identifier gives null too; the constructor handles it
// before asking here.
QAction* VantryLogWindow::itemForIdentifier(const std::string& identifier) const {
    if (identifier == saveIdentifier) return saveItem_;
    if (identifier == clearIdentifier) return clearItem_;
    if (identifier == checkCrashReportsIdentifier) return checkItem_;
    return nullptr;
}

std::vector<std::string> VantryLogWindow::defaultItemIdentifiers() {
    return {saveIdentifier, clearIdentifier, flexibleSpaceIdentifier, checkCrashReportsIdentifier};
}

std::vector<std::string> VantryLogWindow::allowedItemIdentifiers() { return defaultItemIdentifiers(); }

void VantryLogWindow::setSaveChooser(std::unique_ptr<VantrySaveChooser> chooser) { saveChooser_ = std::move(chooser); }

// Replacing the text resets the view's cursor and selection, so an unchanged log leaves the view
// alone and the user can select and scroll between ticks.
void VantryLogWindow::refresh() {
    std::string text = VantryDiagnostics::shared().text();
    if (text == shown_) return;
    shown_ = std::move(text);
    text_->setPlainText(QString::fromStdString(shown_));
}

void VantryLogWindow::present() {
    debugCheckbox_->setChecked(preferences_.boolValue(debugModeKey, false));
    refresh();
    window_->show();
    window_->raise();
    window_->activateWindow();

    // Dropping the old timer first keeps a second present() from leaving two running.
    timer_.reset();
    std::weak_ptr<bool> alive = alive_;
    platform::MainLoop* loop = &loop_;
    // The tick itself uses only the captured loop pointer, not this; the posted step tests alive
    // when it runs, which may be after the window object has gone. A step posted just before a
    // close can still refresh the hidden view once.
    timer_ = platform::ScopedTimer(loop_, loop_.scheduleRepeating(1.0, [this, alive, loop] {
        loop->post([this, alive] {
            if (alive.lock()) refresh();
        });
    }));
}

void VantryLogWindow::windowWillClose() { timer_.reset(); }

void VantryLogWindow::debugModeClicked() {
    // The box already shows the new state when the click arrives, so this is the value to store.
    const bool on = debugCheckbox_->isChecked();
    if (preferences_.set(VantryPreferences::Value(on), debugModeKey)) {
        vantryAlert(QStringLiteral("Restart to Apply Debug Mode"),
                    on ? QStringLiteral("Restart the app to begin detailed logging.")
                       : QStringLiteral("Restart the app to end detailed logging."),
                    window_.get());
        return;
    }
    // The value was not stored, so the box returns to what the preferences report: stored off,
    // ticked, failed, and it is off again.
    debugCheckbox_->setChecked(preferences_.boolValue(debugModeKey, false));
    vantryAlert(QStringLiteral("Debug Mode Could Not Be Saved"), QStringLiteral("Try changing this setting again."),
                window_.get());
}

void VantryLogWindow::save() {
    if (!window_) return;
    std::weak_ptr<bool> alive = alive_;
    saveChooser_->chooseFile(window_.get(), QString::fromLatin1(suggestedFileName),
                             [this, alive](std::optional<std::filesystem::path> file) {
                                 // A cancelled panel and an empty path both end here without a
                                 // message.
                                 if (!alive.lock() || !file || file->empty()) return;
                                 writeLog(*file);
                             });
}

// Takes the log at the moment of writing, so lines added while the panel was open are saved even
// if the view has not shown them yet. Success is silent; a failure names the file without its
// folder.
void VantryLogWindow::writeLog(const std::filesystem::path& file) {
    platform::AtomicWriteOptions options;
    // With a umask of 022 the file ends up as 0644.
    options.mode = 0666; // an ordinary file of the user's: the umask decides
    const platform::AtomicWriteResult written =
        platform::writeFileAtomically(file, VantryDiagnostics::shared().text(), options);
    if (written) return;
    const QString name = QFile::decodeName(file.filename().c_str());
    // Both values go into one arg() call, which fills the places in a single pass: a file called
    // "a%2.txt" keeps its "%2" instead of receiving the reason.
    vantryAlert(QStringLiteral("Log Could Not Be Saved"),
                QStringLiteral("“%1” could not be written: %2.").arg(name, QString::fromStdString(written.reason())),
                window_.get());
}

void VantryLogWindow::clearLog() {
    VantryDiagnostics::shared().clear();
    // Empties the view at once instead of at the next tick.
    refresh();
}

void VantryLogWindow::checkForCrashReports() {
    // The local copy keeps the callable alive while it runs, even if it destroys this object.
    // Calling an empty std::function would throw, hence the test.
    const std::function<void()> check = checkReports_;
    if (check) check();
}
