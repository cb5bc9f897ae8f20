// The settings window's arithmetic: the form's heights, the content fitting, where the window goes
// on a screen (y up), and which pane the stored preferences open.
#include "app/ui/SettingsPaneKit.h"
#include "app/ui/SettingsWindowRules.h"
#include "tests/support/OffscreenMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tumbletoe;
using platform::DisplayRect;

namespace {

constexpr double infinite = std::numeric_limits<double>::infinity();
// Compares unequal to everything, itself included, so a range check written as a plain comparison
// can let it slip through; the cases below expect finite answers for it.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// A stand-in for the appearance gallery: a widget that counts pictures.
class Gallery final : public QWidget, public SettingsGalleryRow {
public:
    explicit Gallery(int count) : count_(count) {}
    int appearanceCount() const override { return count_; }

private:
    // Fixed at construction; the form works out the row's height from this number and not from the
    // widget's own size.
    int count_;
};

} // namespace

TEST(SettingsFormRows, SizesForProposedWidths) {
    struct Case {
        const char* name;
        SettingsFormRowSize row;
        // Empty when no width is proposed, which gives the same 576 as a width that is not finite.
        std::optional<double> width;
        QSizeF size;
    };
    // Widths are held between 1 and 640 and heights rounded up to whole points, so 17.2 becomes
    // 18. A height that is not a number becomes 24. Fifty points hold a single column, so three
    // pictures need three rows: 264 for the cells, 16 between them and 8 more, 288 together.
    const Case cases[] = {
        {"no width", SettingsFormRowSize::control(18), std::nullopt, {576, 18}},
        {"non-finite width", SettingsFormRowSize::control(18), infinite, {576, 18}},
        {"wider than the window", SettingsFormRowSize::control(17.2), 900, {640, 18}},
        {"narrower than a point", SettingsFormRowSize::control(0.2), 0, {1, 1}},
        {"non-finite height", SettingsFormRowSize::control(notANumber), 300, {300, 24}},
        {"27 pictures", SettingsFormRowSize::appearances(27), 576, {576, 576}},
        {"one picture", SettingsFormRowSize::appearances(1), 576, {576, 96}},
        {"no pictures", SettingsFormRowSize::appearances(0), 576, {576, 96}},
        {"narrower than one cell", SettingsFormRowSize::appearances(3), 50, {50, 88 * 3 + 8 * 2 + 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.row.fittingSize(c.width), c.size);
    }
}

TEST(SettingsFormRows, PreferredHeightsOfSections) {
    QCheckBox box(QStringLiteral("Care Reminders"));
    QLabel hidden(QStringLiteral("hidden"));
    Gallery gallery(27);
    using Sizes = SettingsGroupedFormModel::RowSizes;
    // The sections live in variables of their own because the cases below refer to them without
    // copying.
    std::vector<SettingsFormSection> none;
    std::vector<SettingsFormSection> one{SettingsFormSection(QStringLiteral("Care"), {&box, &hidden})};
    std::vector<SettingsFormSection> looks{SettingsFormSection(QStringLiteral("Looks"), {&gallery}),
                                           SettingsFormSection(QStringLiteral("Empty"), {&hidden})};
    struct Case {
        const char* name;
        const std::vector<SettingsFormSection>& sections;
        Sizes sizes;
        double width;
        double height;
    };
    // A form takes 24, each section with sized rows 34, and each such row its height plus 14. One
    // row of 18 gives 24 + 34 + 32 = 90, raised to the least height of 180. The section named
    // Empty has no sized row; if it counted, the 648 would be 682.
    const Case cases[] = {
        {"no sections", none, {}, 640, 180},
        {"one 18-point row: 90, at least 180", one, {{&box, SettingsFormRowSize::control(18)}}, 640, 180},
        // 24 + 34 + (576 + 14): the row is 576 wide, 5 columns, 6 rows.
        {"27 pictures at 640", looks, {{&gallery, SettingsFormRowSize::appearances(27)}}, 640, 648},
        {"a section without sizes adds nothing", looks, {{&gallery, SettingsFormRowSize::appearances(1)}}, 640, 180},
        {"non-finite window width: rows 576 wide",
         looks,
         {{&gallery, SettingsFormRowSize::appearances(27)}},
         notANumber,
         648},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsGroupedFormModel::preferredHeight(c.sections, c.sizes, c.width), c.height);
    }
}

TEST(SettingsFormRows, MeasuringSkipsHiddenRowsAndSectionsAndCountsGalleries) {
    QCheckBox box(QStringLiteral("Care Reminders"));
    QLabel hidden(QStringLiteral("hidden"));
    hidden.setHidden(true);
    Gallery gallery(27);
    std::vector<SettingsFormSection> sections{SettingsFormSection(QStringLiteral("Care"), {&box, &hidden}),
                                              SettingsFormSection(QStringLiteral("Looks"), {&gallery})};
    SettingsGroupedFormModel model(sections);
    int changes = 0;
    // Counts how often new sizes are published, so the second refresh can be shown to stay silent.
    model.onChange = [&] { ++changes; };
    EXPECT_TRUE(model.refresh());
    EXPECT_FALSE(model.refresh()); // nothing changed: nothing published
    EXPECT_EQ(changes, 1);
    // The hidden row is left out of the map altogether rather than kept with a height of zero.
    EXPECT_EQ(model.rowSizes().count(&hidden), 0u);
    EXPECT_EQ(model.rowSizes().at(&gallery), SettingsFormRowSize::appearances(27));
    // Changes the test's own vector after the model was built. The model has to notice, so it
    // refers to these sections and they must outlive it.
    sections[1].isHidden = true;
    EXPECT_TRUE(model.refresh());
    EXPECT_EQ(model.rowSizes().count(&gallery), 0u);
}

TEST(SettingsFitting, EstimateThenMeasurement) {
    using SettingsContentFitting::Request;
    using SettingsContentFitting::ScrollMeasurement;
    // A request in which everything needed for a measured fit is in place: the last estimate was
    // for the same width, and the host is laid out at it. The cases below each spoil one thing and
    // must fall back to the estimate of 21 + 360 + 28 = 409.
    const auto measured = [](double viewport, double document, double travel, double hostHeight) {
        Request request;
        request.width = 640;
        request.helpHeight = 21;
        request.contentHeight = 360;
        request.lastEstimate = std::pair(640.0, 409.0);
        request.hostWidth = 640;
        request.hostHeight = hostHeight;
        request.measurement = ScrollMeasurement{viewport, document, travel};
        return request;
    };
    struct Case {
        const char* name;
        Request request;
        double height;
    };
    Request first = measured(300, 420, 120, 349);
    // Without an earlier estimate the measurement is not used, even though the request carries
    // one.
    first.lastEstimate.reset();
    Request starting = measured(300, 420, 120, 349);
    // Just after a pane switch the estimate is used, although the other values would allow the
    // measured fit.
    starting.startingPane = true;
    Request newWidth = measured(300, 420, 120, 349);
    // The host already has the new width, but the last estimate was for 640, so the measurement is
    // not used yet.
    newWidth.width = 500;
    newWidth.hostWidth = 500;
    Request hostNotYetWide = measured(300, 420, 120, 349);
    // The measurement was taken while the host was 500 wide and says nothing about the height
    // needed at 640.
    hostNotYetWide.hostWidth = 500;
    Request endless = measured(300, 420, 120, 349);
    // An endless height cannot be added up, so 388 takes the place of the content and its 28,
    // which comes to the same 409.
    endless.contentHeight = infinite;
    endless.lastEstimate.reset();
    Request brokenMeasure = measured(notANumber, 420, 120, 349);
    // A measured fit corrects the host's height by the difference between document and viewport:
    // 349 + (420 - 300) = 469 when the form scrolls, and 349 - (300 - 200) = 249 when there is
    // room to spare.
    const Case cases[] = {
        {"no form model yet: 21 + 360 + 28", first, 409},
        {"first fit after switching: the estimate", starting, 409},
        {"a form that scrolls by 120 in 300", measured(300, 420, 120, 349), 469},
        {"a document shorter than the viewport", measured(300, 200, 0, 349), 249},
        {"a new width drops the measurement", newWidth, 409},
        {"a host not laid out at the width", hostNotYetWide, 409},
        {"a non-finite content height", endless, 21 + 388},
        {"a non-finite measurement", brokenMeasure, 409},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = SettingsContentFitting::contentHeight(c.request);
        EXPECT_EQ(answer.height, c.height);
    }
    // The answer also carries the estimate, which the caller hands back as the last one, so the
    // next fit at 500 can use a measurement.
    EXPECT_EQ(SettingsContentFitting::contentHeight(newWidth).estimate, 409); // remembered for 500 next
}

TEST(SettingsWindowPlacement, FramesOnTheVisibleArea) {
    using SettingsWindowGeometry::frame;
    // The second screen to the right of a 1920 x 1080 primary, y up, its panel at the top.
    const DisplayRect second{1920, 56, 1280, 1000};
    const DisplayRect primary{0, 0, 1920, 1050};
    struct Case {
        const char* name;
        double width, height;
        DisplayRect previous, visible;
        // When set, the previous position is ignored, unless the size or the visible area is
        // unusable; then the previous frame comes back unchanged.
        bool centered;
        DisplayRect result;
    };
    // Because y runs up, keeping the top left means keeping y plus height: the old top is 500 +
    // 400 = 900, so a height of 300.2, rounded up to 301, puts y at 599. Centring on the second
    // screen gives x = 1920 + (1280 - 640) / 2 = 2240 and y = 56 + (1000 - 480) / 2 = 316.
    const Case cases[] = {
        {"centred on a second screen", 640, 480, {0, 0, 10, 10}, second, true, {2240, 316, 640, 480}},
        {"top-left kept", 640, 300.2, {100, 500, 640, 400}, primary, false, {100, 599, 640, 301}},
        {"pushed inside on the right and the top",
         640,
         400,
         {1800, 900, 640, 400},
         primary,
         false,
         {1280, 650, 640, 400}},
        {"pushed inside on the left and the bottom", 640, 400, {-50, -300, 640, 100}, primary, false, {0, 0, 640, 400}},
        {"taller than the screen: clamped", 640, 1600, {100, 500, 640, 400}, primary, false, {100, 0, 640, 1050}},
        {"a 500-wide visible frame", 640, 400, {0, 0, 640, 400}, {0, 0, 500, 900}, true, {0, 250, 500, 400}},
        {"non-finite size", notANumber, 400, {1, 2, 3, 4}, primary, true, {1, 2, 3, 4}},
        {"empty visible frame", 640, 400, {1, 2, 3, 4}, {0, 0, 0, 900}, true, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame(c.width, c.height, c.previous, c.visible, c.centered), c.result);
    }
}

TEST(SettingsWindowPlacement, QtRectanglesConvertBothWays) {
    // Primary 1920 x 1080 at Qt's origin; a second screen to its right, 1024 high, top-aligned.
    const QRectF primary(0, 0, 1920, 1080);
    const QRectF window(2000, 100, 640, 400); // Qt: top at 100
    // Flips y about the primary screen's height, even for a window on another screen: 1080 - (100
    // + 400) = 580.
    const DisplayRect up = SettingsWindowGeometry::fromQt(window, primary);
    EXPECT_EQ(up, (DisplayRect{2000, 580, 640, 400}));
    EXPECT_EQ(SettingsWindowGeometry::toQt(up, primary), window);
    // The primary's own origin is added back: x is 2000 + 10, and y is 20 + 1080 - (580 + 400) =
    // 120.
    EXPECT_EQ(SettingsWindowGeometry::toQt(up, QRectF(10, 20, 1920, 1080)), QRectF(2010, 120, 640, 400));
}

TEST(SettingsPanesStored, OpenedPaneFromThePreferences) {
    using Dictionary = VantryPreferences::Dictionary;
    using Value = VantryPreferences::Value;
    // The older place of the value: one dictionary deeper, under a key of its own.
    const auto legacy = [](Value value) { return Value(Dictionary{{"LastPane", std::move(value)}}); };
    struct Case {
        const char* name;
        Dictionary stored;
        SettingsPaneIdentifier pane;
    };
    // The newer key wins when it holds a usable number; a text or a number out of range there
    // falls through to the older key. Numbers that name no pane, such as 2, 5 and 7, end at the
    // pet pane.
    const Case cases[] = {
        {"nothing stored", {}, SettingsPaneIdentifier::pet},
        {"6", {{"NativeSettingsPane", Value(6)}}, SettingsPaneIdentifier::activities},
        {"2", {{"NativeSettingsPane", Value(2)}}, SettingsPaneIdentifier::pet},
        {"5", {{"NativeSettingsPane", Value(5)}}, SettingsPaneIdentifier::pet},
        {"7", {{"NativeSettingsPane", Value(7)}}, SettingsPaneIdentifier::pet},
        {"3.9 truncates to 3", {{"NativeSettingsPane", Value(3.9)}}, SettingsPaneIdentifier::updates},
        {"legacy text \"1\"", {{"WindowPreferences", legacy(Value("1"))}}, SettingsPaneIdentifier::desktop},
        {"legacy number 4", {{"WindowPreferences", legacy(Value(4))}}, SettingsPaneIdentifier::debug},
        {"stored beats legacy",
         {{"NativeSettingsPane", Value(6)}, {"WindowPreferences", legacy(Value("1"))}},
         SettingsPaneIdentifier::activities},
        {"an out-of-range stored number gives the legacy pane",
         {{"NativeSettingsPane", Value(1e300)}, {"WindowPreferences", legacy(Value("1"))}},
         SettingsPaneIdentifier::desktop},
        {"a stored text gives the legacy pane",
         {{"NativeSettingsPane", Value("six")}, {"WindowPreferences", legacy(Value(1))}},
         SettingsPaneIdentifier::desktop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VantryPreferences preferences("test.settings", c.stored);
        EXPECT_EQ(SettingsPanes::storedPane(preferences), c.pane);
    }
}

TEST(SettingsPanesStored, LegacyNumbersThatAreNoPaneGiveZero) {
    using Dictionary = VantryPreferences::Dictionary;
    using Value = VantryPreferences::Value;
    struct Case {
        const char* name;
        // Empty means the key itself is absent, which differs from a value that cannot be read,
        // though both give 0.
        std::optional<Value> lastPane;
        std::int64_t raw;
    };
    // The raw number is returned even if no pane has it, as with -4. Fractions are cut towards
    // zero, so -2.7 gives -2 and not -3. Real numbers outside 64 bits, such as 1e19, must be
    // caught before the conversion, which C++ leaves undefined for them.
    const Case cases[] = {
        {"missing", std::nullopt, 0},           {"a whole number", Value(3), 3},
        {"a real number", Value(-2.7), -2},     {"signed text", Value("+6"), 6},
        {"negative text", Value("-4"), -4},     {"empty text", Value(""), 0},
        {"unparsable text", Value("1a"), 0},    {"text past 64 bits", Value("99999999999999999999"), 0},
        {"not a number", Value(notANumber), 0}, {"infinite", Value(-infinite), 0},
        {"past 64 bits", Value(1e19), 0},       {"just below -2^63", Value(-9.3e18), 0},
        {"a Boolean", Value(true), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary window;
        if (c.lastPane) window.emplace("LastPane", *c.lastPane);
        // The outer dictionary is there even in the missing case, so that case tests the inner key
        // alone.
        VantryPreferences preferences("test.settings", Dictionary{{"WindowPreferences", Value(window)}});
        EXPECT_EQ(SettingsPanes::legacyRawValue(preferences), c.raw);
    }
}

TEST(SettingsPanesStored, IdentifiersAndVisiblePanes) {
    // The identifier is built on the raw number, so renumbering a pane would change it as well.
    EXPECT_EQ(SettingsPanes::itemIdentifier(SettingsPaneIdentifier::activities), "pane-6");
    EXPECT_EQ(SettingsPanes::rawValue(SettingsPaneIdentifier::activities), 6);
    using enum SettingsPaneIdentifier;
    // The order is the one panes are shown in, not that of their numbers: activities is 6 and
    // desktop 1. This channel gets no updates pane.
    EXPECT_EQ(SettingsPanes::visible("setapp"), (std::vector{pet, activities, desktop, debug}));
    EXPECT_EQ(SettingsPanes::visible("appstore"), (std::vector{pet, activities, desktop, updates, debug}));
    // A stored 3 in a build whose channel offers no updates opens the pet pane.
    const VantryPreferences stored("test.settings", {{"NativeSettingsPane", VantryPreferences::Value(3)}});
    // The stored pane is read without regard to the channel; narrowing it to the visible panes is
    // a second step. An unknown channel has no updates pane, so the choice falls back to pet.
    EXPECT_EQ(SettingsPanes::shown(SettingsPanes::storedPane(stored), SettingsPanes::visible("mystery")), pet);
    EXPECT_EQ(SettingsPanes::shown(SettingsPanes::storedPane(stored), SettingsPanes::visible("retail")), updates);
}

// The tests build real widgets, which need a QApplication before the first of them is made.
int main(int argc, char** argv) { return test_support::runTestsOffscreen<QApplication>(argc, argv); }
