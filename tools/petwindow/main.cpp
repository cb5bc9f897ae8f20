// petwindow: one cat in a transparent pet window on the desktop, drawn the way the program draws
// its pets (pet renderer, scene driver, render thread, pet window), for looking at it and for
// measuring what it costs the whole process.
//
//   petwindow [options]
//     --seconds S         quit after S seconds (default 20)
//     --measure-from T    count the figures printed at the end from T seconds on (default 0)
//     --size WxH          the window's size in pixels (default 400x400)
//     --coat ID           the cat's coat (default orange-tabby), or the dog's coat colour
//     --dog BREED         a dog of that breed ("golden-retriever", "corgi" ...) instead of the cat
//     --script A:S,...    hold each action A ("stroll", "idle", "nap" ...) for S seconds, asking for
//                         it again whenever the cat leaves it; without a script the cat plays on
//                         its own
//     --change-coat T:ID  at T seconds, change the coat to ID (a new appearance is prepared in the
//                         background and swapped in)
//     --capture           run the 60-second performance capture, writing its lines to stdout
//     --backdrop          a full-screen checkered window behind the pet, to see its transparency
//     --shots T,T,...     take a screenshot of the screen around the pet at these seconds ...
//     --strip FILE        ... and write them side by side, labelled, into this PNG
//     --columns N         shots a row in the strip (default 5)
//
// On quitting it prints one line of figures: wall and process CPU time, the share of one core, the
// frames drawn, resident memory now and at its peak, and the longest main-loop turn (overall, and
// within 5 seconds of a coat change). Under Xvfb run a compositor (xcompmgr) first, or the window
// has no transparency to show.

#include "app/behaviour/CatBehavior.h"
#include "app/behaviour/PetCatalog.h"
#include "app/cat/CatRigFactory.h"
#include "app/baby/BabyRigFactory.h"
#include "app/dog/DogRigFactory.h"
#include "app/desktop/PetImageRenderView.h"
#include "app/modelkit/PetRendererPreparation.h"
#include "app/stage/PetPerformanceCapture.h"
#include "app/stage/PetRenderer.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/core/CpuClock.h"
#include "platform/core/DecimalText.h"
#include "platform/core/MemoryRetention.h"
#include "platform/gl/RenderThread.h"
#include "platform/glwindow/PetImageWindow.h"
#include "platform/qt/QtMainLoop.h"
#include "platform/qt/QtPointer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tumbletoe;

struct Step {
    std::string action;
    double seconds = 0;
};

struct Options {
    double seconds = 20;
    double measureFrom = 0;
    int width = 400;
    int height = 400;
    std::string coat = "orange-tabby";
    std::optional<std::string> dog;
    std::vector<Step> script;
    std::optional<double> changeAt;
    std::string changeCoat;
    bool capture = false;
    bool backdrop = false;
    std::vector<double> shots;
    std::string strip;
    int columns = 5;
};

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr, "petwindow: %s\n", problem.c_str());
    std::exit(2);
}

double number(const std::string& text, const std::string& option) {
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        if (used == text.size() && value >= 0 && value < 1e6) return value;
    } catch (const std::exception&) {}
    usage("not a number of seconds for " + option + ": " + text);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(option + " needs a value");
            return argv[++i];
        };
        if (option == "--seconds") {
            options.seconds = number(value(), option);
        } else if (option == "--measure-from") {
            options.measureFrom = number(value(), option);
        } else if (option == "--size") {
            const auto parts = split(value(), 'x');
            if (parts.size() != 2) usage("--size is WxH");
            options.width = static_cast<int>(number(parts[0], option));
            options.height = static_cast<int>(number(parts[1], option));
            if (options.width < 16 || options.height < 16 || options.width > 4096 || options.height > 4096)
                usage("--size takes 16 to 4096 pixels a side");
        } else if (option == "--coat") {
            options.coat = value();
        } else if (option == "--dog") {
            options.dog = value();
        } else if (option == "--script") {
            for (const std::string& part : split(value(), ',')) {
                const auto pair = split(part, ':');
                if (pair.size() != 2 || pair[0].empty()) usage("--script is ACTION:SECONDS,...");
                options.script.push_back({pair[0], number(pair[1], option)});
            }
        } else if (option == "--change-coat") {
            const auto pair = split(value(), ':');
            if (pair.size() != 2 || pair[1].empty()) usage("--change-coat is SECONDS:COAT");
            options.changeAt = number(pair[0], option);
            options.changeCoat = pair[1];
        } else if (option == "--capture") {
            options.capture = true;
        } else if (option == "--backdrop") {
            options.backdrop = true;
        } else if (option == "--shots") {
            for (const std::string& part : split(value(), ',')) options.shots.push_back(number(part, option));
        } else if (option == "--columns") {
            options.columns = static_cast<int>(number(value(), option));
            if (options.columns < 1) usage("--columns takes at least 1");
        } else if (option == "--strip") {
            options.strip = value();
        } else {
            usage("unknown option " + option + " (see the top of tools/petwindow/main.cpp)");
        }
    }
    if (!options.shots.empty() && options.strip.empty()) usage("--shots needs --strip FILE");
    if (options.measureFrom >= options.seconds) usage("--measure-from must be before --seconds");
    return options;
}

// A checkered, lit background that shows through wherever the pet window is transparent.
class Backdrop final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const int cell = 40;
        for (int y = 0; y < height(); y += cell)
            for (int x = 0; x < width(); x += cell)
                painter.fillRect(x, y, cell, cell,
                                 ((x + y) / cell) % 2 ? QColor(196, 214, 232) : QColor(238, 242, 246));
    }
};

// The application, timing each event the main loop hands out (timers, posted work, window system
// events): the longest is the longest the loop was kept from everything else.
class TimedApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) return QApplication::notify(receiver, event);
        ++depth_;
        const double began = now();
        bool handled = false;
        try {
            handled = QApplication::notify(receiver, event);
        } catch (...) {
            --depth_;
            throw;
        }
        --depth_;
        const double took = now() - began;
        if (took > longest_) {
            longest_ = took;
            longestAt_ = began;
            longestKind_ = std::string(receiver->metaObject()->className()) + "/" + std::to_string(event->type());
        }
        if (windowFrom_ && began >= *windowFrom_ && began < *windowFrom_ + 5 && took > windowLongest_)
            windowLongest_ = took;
        return handled;
    }

    void watchFrom(double at) { windowFrom_ = at; }
    void forget() { longest_ = 0; }
    double longest() const { return longest_; }
    double longestAt() const { return longestAt_; }
    // The receiver's class and the event's type number of the longest.
    const std::string& longestKind() const { return longestKind_; }
    double windowLongest() const { return windowLongest_; }
    static double now() { return platform::SystemClock::shared().uptime(); }

private:
    int depth_ = 0;
    double longest_ = 0;
    double longestAt_ = 0;
    std::string longestKind_;
    std::optional<double> windowFrom_;
    double windowLongest_ = 0;
};

long statusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

std::string decimal(double value, int places) { return platform::fixedDecimal(value, places); }

} // namespace

int main(int argc, char** argv) {
    platform::retainFreedMemory();
    const Options options = parse(argc, argv);
    TimedApplication application(argc, argv);

    platform::QtMainLoop loop;
    platform::ThreadPoolWork work(loop, 2);
    platform::QtPointerService pointer;
    const auto thread = platform::gl::RenderThread::shared();

    std::unique_ptr<Backdrop> backdrop;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->geometry();
    if (options.backdrop) {
        backdrop = std::make_unique<Backdrop>();
        backdrop->setWindowFlags(Qt::FramelessWindowHint);
        backdrop->setGeometry(area);
        backdrop->show();
    }

    const qreal ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    const QSize points(static_cast<int>(options.width / ratio), static_cast<int>(options.height / ratio));
    platform::glwindow::PetImageWindow window(screen);
    window.setGeometry(QRect(area.center() - QPoint(points.width() / 2, points.height() / 2), points));
    window.show();

    PetRendererServices services;
    services.tasks = {&loop, &work};
    services.clock = &platform::SystemClock::shared();
    services.pointer = &pointer;
    services.rigs = catRigFactory(programRigServices());
    addDogRig(services.rigs, programRigServices());
    addBabyRig(services.rigs, programRigServices());
    services.preparation = petRendererPreparation();

    int exitCode = 0;
    PetRenderer renderer(std::make_unique<PetImageRenderView>(window, thread, loop), {points.width(), points.height()},
                         std::move(services), [&](const PetRendererEvent& event) {
                             if (const auto* error = event.as<PetRendererEvent::Error>()) {
                                 std::fprintf(stderr, "petwindow: %s\n", error->message.c_str());
                                 exitCode = 1;
                                 QCoreApplication::quit();
                             } else if (const auto* problem = event.as<PetRendererEvent::AppearanceError>()) {
                                 std::fprintf(stderr, "petwindow: %s\n", problem->message.c_str());
                             }
                         });
    window.onPixelSizeChanged = [&](QSize) { renderer.resize(window.width(), window.height()); };

    PetRendererConfiguration configuration;
    configuration.coat = options.coat;
    if (options.dog) {
        configuration.species = "dog";
        configuration.breed = *options.dog;
    }
    configuration.audio = false;
    if (!options.script.empty()) configuration.autoPlay = false;
    renderer.configure(configuration);
    renderer.setPaused(false);

    TimedApplication& turns = application;
    const double started = TimedApplication::now();
    const auto elapsed = [started] { return TimedApplication::now() - started; };
    // Where the figures count from: the start, or --measure-from seconds later.
    struct Baseline {
        double at = 0;
        std::optional<double> cpu;
        std::optional<double> main;
        std::uint64_t frames = 0;
    };
    const auto baseline = [&] {
        return Baseline{TimedApplication::now(), platform::SystemCpuClock::shared().processTime(),
                        platform::SystemCpuClock::shared().threadTime(), thread->framesDrawn()};
    };
    Baseline before = baseline();
    QTimer measuring;
    measuring.setSingleShot(true);
    QObject::connect(&measuring, &QTimer::timeout, [&] {
        before = baseline();
        turns.forget();
    });
    if (options.measureFrom > 0) measuring.start(static_cast<int>(options.measureFrom * 1000));

    // The script: the action wanted now, asked for again whenever the cat is doing something else.
    QTimer director;
    const auto wanted = [&]() -> std::optional<std::string> {
        double end = 0;
        for (const Step& step : options.script) {
            end += step.seconds;
            if (elapsed() < end) return step.action;
        }
        return std::nullopt;
    };
    QObject::connect(&director, &QTimer::timeout, [&] {
        const auto action = wanted();
        const CatAnimator* animator = renderer.animator();
        if (!action || !animator || renderer.isLoading()) return;
        const CatBehavior::State& state = animator->behavior().state();
        if (state.pending || rawValue(state.action) != *action) renderer.requestAction(*action);
    });
    if (!options.script.empty()) director.start(250);

    QTimer change;
    change.setSingleShot(true);
    QObject::connect(&change, &QTimer::timeout, [&] {
        turns.watchFrom(TimedApplication::now());
        configuration.coat = options.changeCoat;
        renderer.configure(configuration);
    });
    if (options.changeAt) change.start(static_cast<int>(*options.changeAt * 1000));

    if (options.capture) {
        PetPerformanceCapture::start(
            {loop}, [&](bool keepCounting) { return renderer.performanceSnapshot(keepCounting); },
            [](const std::string& line) {
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fputc('\n', stdout);
                std::fflush(stdout);
            },
            [] {});
    }

    struct Shot {
        double at;
        QImage image;
        std::string label;
    };
    std::vector<Shot> shots;
    std::vector<std::unique_ptr<QTimer>> shotTimers;
    for (const double at : options.shots) {
        auto timer = std::make_unique<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, [&, at] {
            const QRect around = window.geometry().adjusted(-24, -24, 24, 24);
            QImage image = screen->grabWindow(0, around.x(), around.y(), around.width(), around.height()).toImage();
            std::string label = decimal(elapsed(), 1) + " s";
            if (const CatAnimator* animator = renderer.animator())
                label += "  " + std::string(rawValue(animator->behavior().state().action)) + "  " +
                         decimal(1 / renderer.frameInterval(), 0) + " fps";
            shots.push_back({at, std::move(image), std::move(label)});
        });
        timer->start(static_cast<int>(at * 1000));
        shotTimers.push_back(std::move(timer));
    }

    QTimer::singleShot(static_cast<int>(options.seconds * 1000), [] { QCoreApplication::quit(); });
    application.exec();

    const Baseline after = baseline();
    const double wall = after.at - before.at;
    const std::uint64_t frames = after.frames - before.frames;
    const double cpu = before.cpu && after.cpu ? *after.cpu - *before.cpu : -1;
    const double mainCpu = before.main && after.main ? *after.main - *before.main : -1;
    std::string figures = "petwindow: wall=" + decimal(wall, 1) + "s processCPU=" + decimal(cpu, 2) + "s (" +
                          decimal(wall > 0 ? 100 * cpu / wall : 0, 1) +
                          "% of one core) mainThreadCPU=" + decimal(mainCpu, 2) +
                          "s framesDrawn=" + std::to_string(frames) + " (" + decimal(wall > 0 ? frames / wall : 0, 1) +
                          "/s) cpuPerFrame=" + decimal(frames > 0 ? 1000 * cpu / frames : 0, 1) +
                          "ms rss=" + decimal(statusKilobytes("VmRSS") / 1024.0, 1) +
                          "MB peakRSS=" + decimal(statusKilobytes("VmHWM") / 1024.0, 1) +
                          "MB longestTurn=" + decimal(1000 * turns.longest(), 1) + "ms (at " +
                          decimal(turns.longestAt() - started, 1) + "s, " + turns.longestKind() + ")";
    if (options.changeAt) figures += " longestTurnAfterCoatChange=" + decimal(1000 * turns.windowLongest(), 1) + "ms";
    std::printf("%s\n", figures.c_str());

    if (!shots.empty()) {
        const int labelHeight = 22;
        int cellWidth = 0;
        int cellHeight = 0;
        for (const Shot& shot : shots) {
            cellWidth = std::max(cellWidth, shot.image.width());
            cellHeight = std::max(cellHeight, shot.image.height() + labelHeight);
        }
        const int count = static_cast<int>(shots.size());
        const int columns = std::min(count, options.columns);
        const int rows = (count + columns - 1) / columns;
        QImage strip(columns * cellWidth, rows * cellHeight, QImage::Format_RGB32);
        strip.fill(Qt::white);
        QPainter painter(&strip);
        painter.setPen(Qt::black);
        for (int i = 0; i < count; ++i) {
            const int x = (i % columns) * cellWidth;
            const int y = (i / columns) * cellHeight;
            painter.drawImage(x, y + labelHeight, shots[i].image);
            painter.drawText(QRect(x, y, cellWidth, labelHeight), Qt::AlignCenter,
                             QString::fromStdString(shots[i].label));
        }
        painter.end();
        if (!strip.save(QString::fromStdString(options.strip), "PNG")) {
            std::fprintf(stderr, "petwindow: could not write %s\n", options.strip.c_str());
            exitCode = 1;
        }
    }
    PetPerformanceCapture::abandon();
    return exitCode;
}
