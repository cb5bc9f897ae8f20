// stageshots: pictures of the desktop stage for a person to look at.
//
//   stageshots [--out FOLDER] [--seconds S]
//
// Shows a cat in a pet window, drawn as the program draws its pets (pet renderer, render thread,
// pet window), with a puddle and a dropping as the window's layers beneath it, on a plain desktop
// backdrop; after S seconds (default 6) writes the screen around the pet to
// FOLDER/pet-with-accidents.png. Then shows the "Pet News" card where a pet that left from the
// middle of the primary display would have it, and writes the whole screen to
// FOLDER/pet-news.png (FOLDER defaults to the current folder). Under Xvfb run a compositor
// (xcompmgr) first, or the pet window has no transparency to show.

#include "app/cat/CatRigFactory.h"
#include "app/desktop/DepartureBulletin.h"
#include "app/desktop/DogAccidentLayers.h"
#include "app/desktop/PetImageRenderView.h"
#include "app/modelkit/PetRendererPreparation.h"
#include "app/stage/CompanionDisplay.h"
#include "app/stage/DepartureAnchor.h"
#include "app/stage/PetRenderer.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/gl/RenderThread.h"
#include "platform/glwindow/PetImageWindow.h"
#include "platform/qt/QtDisplayList.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/qt/QtPointer.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace tumbletoe;

// A plain desktop picture, so that what is translucent shows against something.
class Backdrop final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, QColor(92, 132, 178));
        sky.setColorAt(1, QColor(188, 206, 222));
        painter.fillRect(rect(), sky);
    }
};

bool save(const QImage& image, const std::string& file) {
    if (image.save(QString::fromStdString(file), "PNG")) {
        std::printf("stageshots: wrote %s\n", file.c_str());
        return true;
    }
    std::fprintf(stderr, "stageshots: could not write %s\n", file.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    std::string out = ".";
    double seconds = 6;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (option == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: stageshots [--out FOLDER] [--seconds S]\n");
            return 2;
        }
    }
    QApplication application(argc, argv);
    platform::QtMainLoop loop;
    platform::ThreadPoolWork work(loop, 2);
    platform::QtPointerService pointer;
    const auto thread = platform::gl::RenderThread::shared();

    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    Backdrop backdrop;
    backdrop.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    backdrop.setGeometry(area);
    backdrop.show();

    const QSize points(480, 300);
    platform::glwindow::PetImageWindow window(screen);
    window.setGeometry(QRect(area.center() - QPoint(points.width() / 2, points.height() / 2), points));
    window.show();

    DogAccidentView accidents;
    accidents.setAccidents({{"A", DogAccident::Kind::pee, "screen:0", 0.36, 0.93, 1.8},
                            {"B", DogAccident::Kind::poop, "screen:0", 0.64, 0.94, 1.8}});
    const auto layAccidents = [&] {
        window.setLayers(desktop::dogAccidentLayers(accidents, window.size(), window.devicePixelRatio()));
    };
    layAccidents();

    PetRendererServices services;
    services.tasks = {&loop, &work};
    services.clock = &platform::SystemClock::shared();
    services.pointer = &pointer;
    services.rigs = catRigFactory(programRigServices());
    services.preparation = petRendererPreparation();
    int exitCode = 0;
    PetRenderer renderer(std::make_unique<PetImageRenderView>(window, thread, loop), {points.width(), points.height()},
                         std::move(services), [&](const PetRendererEvent& event) {
                             if (const auto* error = event.as<PetRendererEvent::Error>()) {
                                 std::fprintf(stderr, "stageshots: %s\n", error->message.c_str());
                                 exitCode = 1;
                                 QCoreApplication::quit();
                             }
                         });
    window.onPixelSizeChanged = [&](QSize) {
        renderer.resize(window.width(), window.height());
        layAccidents();
    };
    PetRendererConfiguration configuration;
    configuration.audio = false;
    configuration.autoPlay = false;
    renderer.configure(configuration);
    renderer.setPaused(false);

    std::unique_ptr<desktop::DepartureBulletin> bulletin;
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
        const QRect around = window.geometry().adjusted(-40, -40, 40, 40);
        if (!save(screen->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage(),
                  out + "/pet-with-accidents.png"))
            exitCode = 1;

        bulletin = std::make_unique<desktop::DepartureBulletin>("Biscuit", 1, [] {});
        platform::QtDisplayList displayList;
        const auto displays = CompanionDisplay::connected(displayList);
        const DepartureAnchor anchor(std::nullopt, {0.5, 0.45}, {1, 1});
        const QSize size = bulletin->size();
        if (const auto frame = anchor.cardFrame(displays, "primary", {size.width(), size.height()})) {
            bulletin->setFrame(*frame);
            bulletin->orderFront();
        } else {
            std::fprintf(stderr, "stageshots: no display for the card\n");
            exitCode = 1;
        }
        QTimer::singleShot(1500, [&] {
            if (!save(screen->grabWindow(0).toImage(), out + "/pet-news.png")) exitCode = 1;
            QCoreApplication::quit();
        });
    });
    application.exec();
    return exitCode;
}
