// The pet pane over a controller of fakes: the name field under synthetic input method events, the
// values the controls show, the gallery's sizing and selection, and the baby preview's renderer.
#include "app/ui/SettingsPetPane.h"

#include "app/core/controller/CompanionController.h"
#include "app/ui/SettingsGallery.h"
#include "tests/core/controller/ControllerTesting.h"
#include "tests/support/OffscreenMain.h"

#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;

// Preview renderers that only count: how many live, and what they were last given.
struct PreviewRecord {
    // Goes up in the renderer's constructor and down in its destructor, so 0 means that no
    // renderer made for this record is left.
    int live = 0;
    // Counts calls of configure across the renderers sharing the record; tests compare it with an
    // earlier reading instead of an absolute number.
    int configurations = 0;
    // Empty until a renderer is first configured.
    std::optional<BabyProfile> lastProfile;
};

// Draws nothing. What it is asked to do goes into the shared record, which can still be read after
// the preview has destroyed the renderer.
class RecordingPreviewRenderer final : public BabyPreviewRenderer {
public:
    // Counting in the constructor and destructor ties the live count to the object's real
    // lifetime, whoever owns it.
    explicit RecordingPreviewRenderer(std::shared_ptr<PreviewRecord> record) : record_(std::move(record)) {
        ++record_->live;
    }
    ~RecordingPreviewRenderer() override { --record_->live; }
    // Keeps a copy of the profile alone; the rest of the configuration is not recorded.
    void configure(const PetRendererConfiguration& configuration) override {
        ++record_->configurations;
        record_->lastProfile = configuration.baby;
    }
    void resize(double, double) override {}

private:
    // Shared, because the test reads the counts after this renderer is gone and the destructor
    // still writes to them.
    std::shared_ptr<PreviewRecord> record_;
};

// A pane in a shown window over a started harness. The order of the members matters: they are
// destroyed in reverse, so the pane goes first, while the window and the harness it was built on
// still exist.
struct PaneFixture {
    ControllerHarness harness;
    std::shared_ptr<PreviewRecord> previews = std::make_shared<PreviewRecord>();
    QWidget window;
    std::unique_ptr<PetSettingsPane> pane;

    // The settings are applied before the pane is built, so a test can start with, say, the baby
    // already chosen. An empty function is skipped, since calling one would throw.
    explicit PaneFixture(const std::function<void(CompanionSettings&)>& settings = {}) {
        harness.start();
        if (settings) harness->editor().editSettings(settings);
        // The factory captures this local pointer by value, so it holds its own share of the
        // record and needs nothing of the fixture.
        auto record = previews;
        pane = std::make_unique<PetSettingsPane>(
            harness->editor(), harness->care(), harness->artwork(),
            [record](QWidget&, double, double) { return std::make_unique<RecordingPreviewRenderer>(record); });
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes the view a child of the window, which is why the destructor has to take
        // it out again.
        layout->addWidget(pane->view());
        window.resize(640, 900);
        window.show();
        // An EXPECT, because an ASSERT returns from the function it stands in and cannot be used
        // in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~PaneFixture() {
        // The pane owns its view; the window must not delete it a second time.
        if (pane && pane->view()) pane->view()->setParent(nullptr);
    }

    // The settings window's refresh.
    void refresh() { pane->refreshForForm(); }
    // Edits and then refreshes, as the open settings window would. A test that needs the pane to
    // be still unaware of a change calls the editor directly instead.
    void edit(const std::function<void(CompanionSettings&)>& change) {
        harness->editor().editSettings(change);
        refresh();
    }
    const CompanionSettings& settings() { return harness->editor().settings(); }

    SettingsNameField& field() { return *pane->nameField(); }
    // An ASSERT that fails in here leaves this helper but not the calling test, which then goes on
    // without focus.
    void focusName() {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field().setFocus();
        QApplication::processEvents();
        ASSERT_TRUE(field().hasFocus());
        // Puts the caret at the end with nothing selected, so that typing appends: "s" after
        // "Mochi" gives "Mochis".
        field().end(false);
    }
    // Plays one step of an input method: preedit is the text still being composed, commit the text
    // handed over for good. An empty preedit ends the composition.
    void inputMethod(const QString& preedit, const QString& commit = {}) {
        QInputMethodEvent event(preedit, {});
        if (!commit.isEmpty()) event.setCommitString(commit);
        // Delivered synchronously, so the field has already handled the event when this returns,
        // and the event can live on the stack.
        QApplication::sendEvent(&field(), &event);
    }
    // Return finishes the edit, which is the moment the tests expect the field to take over the
    // name as stored.
    void endEditing() { QTest::keyClick(&field(), Qt::Key_Return); }
};

// ---- Name ----

TEST(PetPaneName, ComposingStoresNothingUntilTheInputMethodCommits) {
    PaneFixture f;
    f.focusName();
    // Read after focusing, so that writes made while setting up are not counted.
    const int writes = f.harness.writes();
    f.inputMethod(QStringLiteral("ta"));
    f.inputMethod(QStringLiteral("tam"));
    EXPECT_EQ(f.settings().name, "Mochi");
    EXPECT_EQ(f.harness.writes(), writes);
    EXPECT_TRUE(f.field().hasMarkedText());

    // Part of it committed while the rest is still being composed: still nothing stored.
    f.inputMethod(QStringLiteral("m"), QStringLiteral("\u305F"));
    // The field's text holds the committed character but not the "m" still being composed, so it
    // can differ from the stored name without anything being lost.
    EXPECT_EQ(f.field().text(), QStringLiteral("Mochi\u305F"));
    EXPECT_EQ(f.settings().name, "Mochi");
    EXPECT_EQ(f.harness.writes(), writes);

    // The empty preedit ends the composition, and both committed characters reach the settings
    // together.
    f.inputMethod(QString(), QStringLiteral("\u307E"));
    EXPECT_FALSE(f.field().hasMarkedText());
    EXPECT_EQ(f.settings().name, "Mochi\u305F\u307E");
}

TEST(PetPaneName, ClearingStoresTheDefaultButLeavesTheFieldEmptyUntilEditingEnds) {
    PaneFixture f;
    f.focusName();
    QTest::keyClick(&f.field(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&f.field(), Qt::Key_Backspace);
    // A refresh while the field is being edited must not put the default name back, or the user
    // could never clear the field to type a new one.
    f.refresh();
    EXPECT_EQ(f.settings().name, "Mochi");
    EXPECT_EQ(f.field().text(), QString());

    // Once editing ends, the field no longer has to follow the user's typing and shows the stored
    // default.
    f.endEditing();
    EXPECT_EQ(f.field().text(), QStringLiteral("Mochi"));
}

TEST(PetPaneName, TypedTextStaysAsTypedWhileTheStoredNameIsNormalised) {
    struct Case {
        const char* typed;
        std::string stored;
    };
    // Kept in a variable of its own because the cases hold a bare pointer into it; a temporary
    // string would be gone before the loop reads it.
    const std::string fortyFive(45, 'n');
    // Outer blanks are trimmed before the name is cut, and not again afterwards. In the last case
    // the first 40 characters end with the blank after "the", and that blank is stored.
    const std::vector<Case> cases{
        {"   Pip  ", "Pip"},
        {fortyFive.c_str(), std::string(40, 'n')},
        // The cut at 40 ends in a space, which stays.
        {"Sir Reginald Whiskerton-Fluffington the Third of Mews", "Sir Reginald Whiskerton-Fluffington the "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A fresh fixture for each case, so that no name or editing state carries over from the
        // one before.
        PaneFixture f;
        f.focusName();
        QTest::keyClick(&f.field(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(&f.field(), QString::fromUtf8(c.typed));
        f.refresh();
        EXPECT_EQ(f.settings().name, c.stored);
        // The refresh leaves the blanks and the characters past 40 in the field; taking them away
        // during typing would move text under the caret.
        EXPECT_EQ(f.field().text(), QString::fromUtf8(c.typed));

        f.endEditing();
        EXPECT_EQ(f.field().text(), QString::fromStdString(c.stored));
        // Showing the normalised name in the field must not count as a new edit that changes the
        // stored name.
        EXPECT_EQ(f.settings().name, c.stored);
        // A later change of another setting keeps the name as stored.
        f.edit([](CompanionSettings& s) { s.size = 1.2; });
        EXPECT_EQ(f.settings().name, c.stored);
    }
}

TEST(PetPaneName, ANameChangedElsewhereWinsAtTheNextRefreshOrKeystroke) {
    // The pane can learn of the other change in two ways, by its periodic refresh or by the next
    // input from the user, and both must end in the same state.
    for (const bool byKeystroke : {false, true}) {
        SCOPED_TRACE(byKeystroke ? "keystroke" : "refresh");
        PaneFixture f;
        f.focusName();
        QTest::keyClicks(&f.field(), QStringLiteral("s"));
        ASSERT_EQ(f.settings().name, "Mochis");
        f.inputMethod(QStringLiteral("k")); // composing when the other change arrives
        // Goes straight to the editor without a refresh, so the field still shows "Mochis" with
        // "k" being composed while the settings already say "Rex".
        f.harness->editor().editSettings([](CompanionSettings& s) { s.name = "Rex"; });
        if (byKeystroke) {
            // The committed "x" is dropped rather than applied: the field was showing an outdated
            // name, and storing "Mochisx" would undo the other change.
            f.inputMethod(QString(), QStringLiteral("x"));
        } else {
            f.refresh();
        }
        EXPECT_EQ(f.field().text(), QStringLiteral("Rex"));
        // Behind the last letter of "Rex", so the "y" typed below gives "Rexy".
        EXPECT_EQ(f.field().cursorPosition(), 3);
        EXPECT_FALSE(f.field().hasMarkedText());
        EXPECT_EQ(f.settings().name, "Rex");

        // From then on the user's typing stores again.
        QTest::keyClicks(&f.field(), QStringLiteral("y"));
        EXPECT_EQ(f.settings().name, "Rexy");
    }
}

TEST(PetPaneName, ANameChangedElsewhereShowsAtOnceWhenNotBeingEdited) {
    PaneFixture f;
    // The field was not focused here, so there is no typing to protect and the refresh replaces
    // its text.
    f.edit([](CompanionSettings& s) { s.name = "Biscuit"; });
    EXPECT_EQ(f.field().text(), QStringLiteral("Biscuit"));
}

// ---- Values shown ----

TEST(PetPaneValues, PersonalityThresholds) {
    // Both ends of the middle range belong to it: 0.35 and 0.75 are balanced, while 0.34 is sleepy
    // and 0.76 playful.
    const std::vector<std::pair<double, std::string>> cases{{0.0, "sleepy"},    {0.34, "sleepy"},   {0.35, "balanced"},
                                                            {0.55, "balanced"}, {0.75, "balanced"}, {0.76, "playful"},
                                                            {1.0, "playful"}};
    PaneFixture f;
    for (const auto& [energy, shown] : cases) {
        SCOPED_TRACE(energy);
        // The mapping is checked by itself and then through the popup, so a failure tells a wrong
        // threshold from a popup that was not updated.
        EXPECT_EQ(PetSettingsPane::personality(energy), shown);
        f.edit([energy = energy](CompanionSettings& s) { s.energy = energy; });
        EXPECT_EQ(f.pane->personalityPopup()->currentData().toString().toStdString(), shown);
    }
}

TEST(PetPaneValues, LabelsShowTheStoredValueInPercent) {
    // Rounded to whole percents, with a half going up: 0.625 is 62.5 and shows 63%, while 1.2345
    // is 123.45 and shows 123%.
    const std::vector<std::pair<double, const char*>> sizes{
        {0.6, "60%"}, {1.8, "180%"}, {0.625, "63%"}, {1.2345, "123%"}};
    PaneFixture f;
    for (const auto& [size, shown] : sizes) {
        SCOPED_TRACE(size);
        f.edit([size = size](CompanionSettings& s) { s.size = size; });
        EXPECT_EQ(f.pane->sizeLabel()->text(), QString::fromLatin1(shown));
    }
    f.edit([](CompanionSettings& s) {
        s.volume = 0;
        s.audioEnabled = false;
    });
    EXPECT_EQ(f.pane->volumeLabel()->text(), QStringLiteral("0%"));
    // With audio off the volume cannot be moved, though its label goes on showing the stored
    // value.
    EXPECT_FALSE(f.pane->volumeSlider()->isEnabled());
}

TEST(PetPaneValues, RefreshesWriteNothingBackForAValueBetweenTheSlidersSteps) {
    PaneFixture f([](CompanionSettings& s) {
        s.size = 1.2345;
        s.volume = 0.12345;
    });
    const int writes = f.harness.writes();
    // Setting a slider from the settings must not be taken for a move by the user; otherwise each
    // refresh would store the rounded value and slowly replace the exact one.
    for (int tick = 0; tick < 3; ++tick) f.refresh();
    EXPECT_EQ(f.harness.writes(), writes);
    EXPECT_DOUBLE_EQ(f.settings().size, 1.2345);
    EXPECT_DOUBLE_EQ(f.settings().volume, 0.12345);
    // The slider counts in thousandths: 1.2345 is 1234.5 steps and stands at 1235, yet the stored
    // size above is still 1.2345.
    EXPECT_EQ(f.pane->sizeSlider()->value(), 1235);

    // The user's move stores the slider's value as it is.
    f.pane->sizeSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(f.settings().size, 1.236);
}

TEST(PetPaneValues, TheBabyShowsItsOptionsAndTheAnimalsTheGallery) {
    PaneFixture f;
    // Asks for the hidden flag and not for visibility, so the answer depends on what the pane
    // chose and not on the window being on screen.
    EXPECT_FALSE(f.pane->gallery()->scrollView()->isHidden());
    EXPECT_TRUE(f.pane->babyOptions()->isHidden());

    f.edit([](CompanionSettings& s) {
        s.speciesID = "human";
        s.baby.hairStyle = BabyProfile::HairStyle::bald;
        s.baby.hair = "red";
    });
    EXPECT_TRUE(f.pane->gallery()->scrollView()->isHidden());
    EXPECT_FALSE(f.pane->babyOptions()->isHidden());
    // A bald baby has no hair to colour, so the popup is disabled, but it keeps "red" for when
    // another hair style is chosen.
    EXPECT_FALSE(f.pane->hairColorPopup()->isEnabled());
    EXPECT_EQ(f.pane->hairColorPopup()->currentData().toString(), QStringLiteral("red"));

    // A choice of the user's edits the profile.
    QComboBox& outfit = *f.pane->outfitPopup();
    const int ducks = outfit.findData(QStringLiteral("yellow-ducks"));
    outfit.setCurrentIndex(ducks);
    // Changing the index in code does not emit activated, which Qt keeps for a choice by the user,
    // so the test emits it itself.
    emit outfit.activated(ducks);
    EXPECT_EQ(f.settings().baby.outfit, "yellow-ducks");
    // The edit touches the outfit alone; the rest of the profile stays as it was.
    EXPECT_EQ(f.settings().baby.hair, "red");
}

// ---- Gallery ----

TEST(PetPaneGallery, RowSizesByPictureCountAndWidth) {
    struct Case {
        int count;
        double width;
        double height;
    };
    // The height is 96 for each row of pictures, and no pictures still take one row. At 576 wide
    // 27 pictures stand in 5 columns and 6 rows, giving 576; at 300 wide 14 pictures stand in 2
    // columns and 7 rows, giving 672.
    const std::vector<Case> cases{{27, 576, 576}, {12, 640, 288}, {1, 640, 96}, {0, 640, 96}, {14, 300, 672}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(SettingsFormRowSize::appearances(c.count).fittingSize(c.width).height(), c.height);
    }
}

TEST(PetPaneGallery, TwelveCatsAt640ShowInThreeRows) {
    ControllerHarness harness;
    harness.start();
    AppearanceGallery gallery(harness->artwork());
    // The width has to be set before the refresh, which derives the columns from it; the height of
    // 10 is then replaced.
    gallery.scrollView()->resize(640, 10);
    gallery.refresh("cat", "black");
    EXPECT_EQ(gallery.scrollView()->appearanceCount(), 12);
    EXPECT_EQ(gallery.scrollView()->height(), 288);

    gallery.refresh("dog", "dog-corgi-tricolor");
    EXPECT_EQ(gallery.scrollView()->appearanceCount(), 14);
    // Fourteen pictures in 5 columns still need three rows, so the height does not change with the
    // species.
    EXPECT_EQ(gallery.scrollView()->height(), 288);
}

TEST(PetPaneGallery, OnlyAWidthChangeOfMoreThanHalfAPointLaysOutAgain) {
    EXPECT_FALSE(SettingsGalleryScrollView::widthChanged(600, 600.4));
    EXPECT_TRUE(SettingsGalleryScrollView::widthChanged(600, 600.6));

    // Remembers the width and count last laid out. The new count of 14 asks for a layout although
    // the width is the same.
    GalleryLayoutMemory memory;
    EXPECT_TRUE(memory.needsLayout(600, 12)); // the first sizing always applies
    EXPECT_FALSE(memory.needsLayout(600.4, 12));
    EXPECT_TRUE(memory.needsLayout(601.0, 12));
    EXPECT_FALSE(memory.needsLayout(601.0, 12));
    EXPECT_TRUE(memory.needsLayout(601.0, 14));
}

TEST(PetPaneGallery, OnlyTheUsersPickIsReported) {
    ControllerHarness harness;
    harness.start();
    AppearanceGallery gallery(harness->artwork());
    std::vector<std::string> picked;
    gallery.onSelection = [&picked](const CompanionAppearance& a) { picked.emplace_back(a.identifier); };
    QWidget window;
    // Parented before the window is shown, so it appears with the window and can take real clicks.
    gallery.scrollView()->setParent(&window);
    gallery.scrollView()->resize(640, 10);
    window.resize(640, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    gallery.refresh("cat", "black");
    gallery.refresh("cat", "calico");
    gallery.refresh("cat", "not-a-coat"); // the selection stays
    // Selections made by refresh must not be reported, or showing the settings would write them
    // back as if the user had picked.
    EXPECT_TRUE(picked.empty());
    const QModelIndexList selected = gallery.scrollView()->selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(gallery.appearances()[static_cast<std::size_t>(selected.front().row())].identifier, "calico");

    QListView& list = *gallery.scrollView();
    const QRect tuxedo = list.visualRect(list.model()->index(5, 0));
    // Item rectangles are in the viewport's coordinates, so the click goes to the viewport and not
    // to the list.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, tuxedo.center());
    EXPECT_EQ(picked, std::vector<std::string>{"tuxedo"});
    // A click beside the pictures, or on the selected one, keeps the one selection.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(630, 280));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, tuxedo.center());
    EXPECT_EQ(list.selectionModel()->selectedIndexes().size(), 1);
    // Clicking the selected picture again reports nothing, so the list of picks still holds the
    // one tuxedo.
    EXPECT_EQ(picked.size(), 1u);
}

TEST(PetPaneGallery, PickingALookSelectsItAndTheCurrentOneStoresNothing) {
    PaneFixture f;
    QListView& list = *f.pane->gallery()->scrollView();
    const int writes = f.harness.writes();
    const QRect current = list.visualRect(list.model()->index(0, 0)); // orange tabby
    // A click on the look already in use must not cause a write.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, current.center());
    EXPECT_EQ(f.harness.writes(), writes);

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(2, 0)).center());
    EXPECT_EQ(f.settings().catCoatID, "snowball");
}

// ---- Baby preview ----

TEST(PetPaneBabyPreview, ARendererOnlyWhileTheBabyCanBeSeen) {
    PaneFixture f([](CompanionSettings& s) { s.speciesID = "human"; });
    // The window is already on screen from the fixture, so this refresh must not make a second
    // renderer.
    f.refresh();
    BabyAppearanceView& preview = *f.pane->babyPreview();
    EXPECT_TRUE(preview.hasRenderer());
    EXPECT_EQ(f.previews->live, 1);

    // The settings window is kept when closed: closing must end the renderer all the same.
    f.window.close();
    EXPECT_FALSE(preview.hasRenderer());
    EXPECT_EQ(f.previews->live, 0);
    f.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
    EXPECT_TRUE(preview.hasRenderer());
    // Counts the renderers made so far, not those alive: the first ended with the close, and
    // showing the window made a new one.
    EXPECT_EQ(preview.renderersMade(), 2);

    // Another pane selected: the pet pane's view is hidden in the still open window.
    f.pane->view()->hide();
    EXPECT_EQ(f.previews->live, 0);
    f.pane->view()->show();
    EXPECT_EQ(f.previews->live, 1);

    // A changed look reconfigures the renderer; the same look again changes nothing.
    const int configurations = f.previews->configurations;
    f.edit([](CompanionSettings& s) { s.baby.outfit = "navy-moons"; });
    // The edit above has already refreshed once; this second refresh with the same look must add
    // no configuration.
    f.refresh();
    EXPECT_EQ(f.previews->configurations, configurations + 1);
    EXPECT_EQ(f.previews->lastProfile->outfit, "navy-moons");
    // Still the third, made when the view was shown again: a new outfit configures the living
    // renderer instead of replacing it.
    EXPECT_EQ(preview.renderersMade(), 3);

    // Not the baby: no renderer.
    f.edit([](CompanionSettings& s) { s.speciesID = "dog"; });
    EXPECT_EQ(f.previews->live, 0);
}

TEST(PetPaneBabyPreview, ASizeOfAPointOrLessHasNoRenderer) {
    auto record = std::make_shared<PreviewRecord>();
    QWidget window;
    // A child of the window, which deletes it, so the test does not.
    auto* preview = new BabyAppearanceView(
        [record](QWidget&, double, double) { return std::make_unique<RecordingPreviewRenderer>(record); }, &window);
    // Hands over the profile before there is a surface to draw on; the preview has to remember it
    // for the renderer it makes later.
    preview->show(BabyProfile{});
    EXPECT_EQ(record->live, 0); // not on screen yet
    preview->resize(1, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(record->live, 0);
    // Growing past a point while on screen is enough to make the renderer, without showing the
    // profile again.
    preview->resize(170, 150);
    EXPECT_EQ(record->live, 1);
    // The height counts as much as the width: one side of a point is enough to end the renderer.
    preview->resize(170, 1);
    EXPECT_EQ(record->live, 0);
}

} // namespace
} // namespace tumbletoe

int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
