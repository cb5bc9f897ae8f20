// The pet pane with the program's own pictures and preview renderer: the gallery's pictures for a
// cat and a dog, and the baby's live preview drawn by the render thread; each pane is written to
// the pictures folder for a person to look at.
#include "app/baby/BabyRigFactory.h"
#include "app/cat/CatRigFactory.h"
#include "app/core/controller/CompanionController.h"
#include "app/desktop/DesktopPetWindow.h"
#include "app/dog/DogRigFactory.h"
#include "app/modelkit/PetRendererPreparation.h"
#include "app/ui/SettingsGallery.h"
#include "app/ui/SettingsPetPane.h"
#include "platform/core/BackgroundWork.h"
#include "platform/glwindow/PetImageWidget.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/qt/QtPointer.h"
#include "tests/core/controller/ControllerTesting.h"
#include "tests/support/TestPictures.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <string>

namespace tumbletoe {
namespace {

using controller_testing::ControllerHarness;

// The program's renderers on a Qt loop of their own (the controller runs on the harness's).
struct Rendering {
    platform::QtMainLoop loop;
    platform::ThreadPoolWork work{loop, 2};
    platform::QtPointerService pointer;
    DesktopPetRendering rendering;

    Rendering() {
        PetRendererServices services;
        services.tasks = {&loop, &work};
        services.clock = &platform::SystemClock::shared();
        services.pointer = &pointer;
        services.rigs = catRigFactory(programRigServices());
        addDogRig(services.rigs, programRigServices());
        addBabyRig(services.rigs, programRigServices());
        services.preparation = petRendererPreparation();
        rendering = {platform::gl::RenderThread::shared(), &loop, services};
    }
};

// Opaque pixels of the preview's newest picture.
int opaquePixels(const BabyAppearanceView& preview) {
    const auto* widget = preview.findChild<platform::glwindow::PetImageWidget*>();
    if (!widget || !widget->canvas().image()) return 0;
    const platform::RGBA8Image& image = *widget->canvas().image();
    int count = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) count += image.pixel(x, y)[3] == 255;
    return count;
}

TEST(PetPanePictures, EachCompanionsPaneWithItsPicturesOrPreview) {
    Rendering rendering;
    ControllerHarness harness;
    harness.start();
    QWidget window; // before the pane, which takes its view away when it goes
    PetSettingsPane pane(harness->editor(), harness->care(), harness->artwork(),
                         petPreviewRenderers(rendering.rendering));
    harness->artwork().setOnImageLoaded([&pane](const std::string& id) { pane.artworkLoaded(id); });
    window.setWindowTitle(QStringLiteral("Your Tumbletoe"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane.view());
    window.resize(640, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct Look {
        const char* name;
        std::function<void(CompanionSettings&)> settings;
    };
    const std::vector<Look> looks{
        {"pet-pane-cat", [](CompanionSettings& s) { s.catCoatID = "calico"; }},
        {"pet-pane-dog",
         [](CompanionSettings& s) {
             s.speciesID = "dog";
             s.dogBreedID = "corgi";
             s.dogCoatID = "tricolor";
         }},
        {"pet-pane-baby",
         [](CompanionSettings& s) {
             s.speciesID = "human";
             s.baby.outfit = "yellow-ducks";
             s.baby.hairStyle = BabyProfile::HairStyle::curls;
         }},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        harness->editor().editSettings(look.settings);
        pane.refreshForForm();
        QApplication::processEvents(); // the cells ask for their pictures as they are drawn
        harness.settleWork();
        QApplication::processEvents();
        const bool baby = harness->editor().settings().species() == CompanionSpecies::human;
        if (baby) {
            BabyAppearanceView& preview = *pane.babyPreview();
            ASSERT_TRUE(preview.hasRenderer());
            EXPECT_TRUE(QTest::qWaitFor([&preview] { return opaquePixels(preview) > 500; }, 60000));
        } else {
            const AppearanceGallery& gallery = *pane.gallery();
            for (const CompanionAppearance& a : gallery.appearances())
                EXPECT_FALSE(const_cast<AppearanceGallery&>(gallery).picture(std::string(a.identifier)).isNull())
                    << a.identifier;
            EXPECT_FALSE(pane.babyPreview()->hasRenderer());
        }
        QApplication::processEvents();
        const QImage shot = window.grab().toImage();
        ASSERT_TRUE(shot.save(test_support::picturesFolder(QStringLiteral("ui")) + QLatin1Char('/') +
                              QLatin1String(look.name) + ".png"));
        // The gallery's pictures, or the baby's preview, are in the window's picture.
        const QWidget& shown = baby ? static_cast<const QWidget&>(*pane.babyPreview())
                                    : static_cast<const QWidget&>(*pane.gallery()->scrollView());
        EXPECT_GT(test_support::inkPixels(shot, test_support::regionOf(shown, window, shot)), 2000);
    }

    // Closed (the settings window is kept): the preview's renderer and its frames are gone.
    window.close();
    EXPECT_FALSE(pane.babyPreview()->hasRenderer());
    EXPECT_EQ(pane.babyPreview()->findChild<platform::glwindow::PetImageWidget*>(), nullptr);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(pane.babyPreview()->hasRenderer());
}

} // namespace
} // namespace tumbletoe

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
