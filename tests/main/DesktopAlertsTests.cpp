// The companion's alerts on the desktop: the question's buttons, its default and Escape, and texts
// that stay plain whatever they hold.
#include "app/desktop/DesktopCompanionAlerts.h"
#include "framework/foundation/windows/VantryAlertPresenter.h"
#include "framework/foundation/windows/testing/RecordingAlertPresenter.h"
#include "tests/support/OffscreenMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace tumbletoe {
namespace {

// Runs `act` on the message box once it is up.
void whenTheBoxShows(std::function<void(QMessageBox&)> act) {
    // Must be called before the alert, since asking blocks until the box is closed. The timer
    // fires in the box's own event loop. The action is captured by copy because this function has
    // returned by then.
    QTimer::singleShot(0, [act] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return act(*box);
        // Reached when no visible box was found, so the test does not pass with its checks left
        // out.
        ADD_FAILURE() << "no message box";
    });
}

// Compares the whole title and gives null when no button has it.
QPushButton* button(QMessageBox& box, const QString& title) {
    for (QAbstractButton* candidate : box.buttons())
        if (candidate->text() == title) return qobject_cast<QPushButton*>(candidate);
    return nullptr;
}

TEST(DesktopAlerts, AQuestionAnswersTheIndexOfTheButtonPressedFirstBeingTheDefaultAndEscape) {
    DesktopCompanionAlerts alerts;
    const std::vector<std::string> buttons{"Stay Open", "Quit Without Saving"};

    whenTheBoxShows([](QMessageBox& box) {
        EXPECT_EQ(box.defaultButton(), button(box, "Stay Open"));
        EXPECT_EQ(box.escapeButton(), button(box, "Stay Open"));
        EXPECT_EQ(box.icon(), QMessageBox::Warning);
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        // Looks at every label inside the box, so the message and the informative text are both
        // covered. Labels without text are skipped.
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (!label->text().isEmpty()) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
        }
        button(box, "Quit Without Saving")->click();
    });
    // The second button was clicked, so the answer is its index in the list, 1. The tags in the
    // texts are there to show that they are not read as markup.
    EXPECT_EQ(alerts.ask(CompanionAlerts::Style::warning, "<b>Mochi</b> is hungry", "<i>Feed</i> her", buttons), 1);

    // Rejecting is what Escape does to a dialog. It must answer 0, the index of the first button.
    whenTheBoxShows([](QMessageBox& box) { box.reject(); });
    EXPECT_EQ(alerts.ask(CompanionAlerts::Style::warning, "Message", "Informative", buttons), 0);
}

// The adoption question: titled with the program's name, its informative text given room before it
// wraps instead of a column of a few words; a picture of it for a person to look at.
TEST(DesktopAlerts, AQuestionGivesItsTextRoom) {
    DesktopCompanionAlerts alerts;
    const std::string informative =
        "Your new pet will use the name, species and appearance selected in Your Tumbletoe. Their needs start fresh "
        "and their Family Love starts at zero. Earlier entries stay in your Care Journal.";
    whenTheBoxShows([](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Pemberfold Tumbletoe"));
        auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_NE(label, nullptr);
        // Twenty less than the set width is allowed, which leaves room for the layout while a
        // narrow column still fails.
        EXPECT_GE(label->width(), vantryAlertTextWidth - 20);
        // A picture is saved only when this variable names a folder; an ordinary run writes
        // nothing.
        if (const QString folder = qEnvironmentVariable("TUMBLETOE_WINDOW_PICTURES"); !folder.isEmpty())
            box.grab().save(folder + QStringLiteral("/care-question.png"));
        box.reject();
    });
    // The answer is not looked at, as the checks are all made while the box is up.
    alerts.ask(CompanionAlerts::Style::warning, "Welcome a new companion?", informative, {"Cancel", "Adopt New Pet"});
}

TEST(DesktopAlerts, AnAlertWithOneButtonGoesThroughTheFrameworksPresenter) {
    // Never handed to the alerts object: being there is enough for it to record, so it has to be
    // made before the alert is shown.
    RecordingAlertPresenter presenter;
    DesktopCompanionAlerts alerts;
    alerts.show(CompanionAlerts::Style::warning, "Could not save care settings", "Try again.");
    ASSERT_EQ(presenter.alerts.size(), 1u);
    EXPECT_EQ(presenter.alerts[0].message, QString("Could not save care settings"));
    EXPECT_EQ(presenter.alerts[0].informative, QString("Try again."));
    // The alert stands alone and is not attached to a window as a sheet.
    EXPECT_FALSE(presenter.alerts[0].sheet);
}

} // namespace
} // namespace tumbletoe

int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
