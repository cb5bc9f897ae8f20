// program-cost: what the whole program costs on a desktop, run the way a user runs it (the real
// pemberfold-tumbletoe with fresh preferences and no welcome window), printed as figures:
//   first frame  seconds from the start of the process until the cat's fur is on screen (the
//                screen is grabbed every 20 ms, so within that much)
//   memory       resident memory 60 s after the start: the whole, its anonymous and file-backed
//                parts, and of it the mappings of the software renderer (Mesa's and LLVM's
//                libraries, and the DRI and gallium objects)
//   napping      process CPU over 60 s of a cat asked to nap (a nap lasts 80 s: counted from 12 s
//                after the request, once it has lain down)
//   walking      process CPU over 60 s of a cat asked to stroll, asked again every 15 s (counted
//                from 5 s after the first request)
// Run it on a display with a compositor (bench/program/program-cost.sh does). CPU is the process's
// user and system time from /proc as a share of one core; this machine is shared and its figures
// wander: run it more than once.

#include "bench/support/ProcessCpu.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

QString program;

int furPixels() {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    int count = 0;
    for (int y = 40; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) > 110 && qRed(pixel) > qGreen(pixel) + 25 && qGreen(pixel) > qBlue(pixel)) ++count;
        }
    return count;
}

double cpuSeconds(qint64 pid) { return bench_support::processCpuSeconds(static_cast<pid_t>(pid)); }

long statusKilobytes(qint64 pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Resident kilobytes of the software renderer's mappings.
long rendererKilobytes(qint64 pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    bool counting = false;
    long total = 0;
    while (std::getline(maps, line)) {
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            counting = line.find("gallium") != std::string::npos || line.find("/dri/") != std::string::npos ||
                       line.find("LLVM") != std::string::npos || line.find("llvm") != std::string::npos ||
                       line.find("libGLX_mesa") != std::string::npos || line.find("libEGL_mesa") != std::string::npos;
        } else if (counting && line.rfind("Rss:", 0) == 0) {
            total += std::stol(line.substr(4));
        }
    }
    return total;
}

void wait(double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

struct Run {
    QTemporaryDir home;
    QProcess process;
    double firstFrame = -1;

    bool start() {
        for (const char* folder : {"config/example.vantry.PemberfoldTumbletoe", "data", "cache", "runtime"})
            QDir(home.path()).mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(home.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The same XML property list the program reads: no welcome window over the desktop.
        QFile preferences(home.path() + "/config/example.vantry.PemberfoldTumbletoe/preferences.plist");
        preferences.open(QIODevice::WriteOnly);
        preferences.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
                          "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">"
                          "<dict><key>ShowWelcomeAtStartup</key><false/></dict></plist>\n");
        preferences.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
        environment.insert("XDG_DATA_HOME", home.path() + "/data");
        environment.insert("XDG_CACHE_HOME", home.path() + "/cache");
        environment.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(program, {});
        if (!process.waitForStarted()) return false;
        while (furPixels() < 40) {
            if (process.state() != QProcess::Running || timer.elapsed() > 60000) return false;
            QThread::msleep(20);
        }
        firstFrame = timer.elapsed() / 1000.0;
        return true;
    }

    // Asks the running program for one of the pet's actions, as `pemberfold-tumbletoe --action` does.
    void ask(const QString& action) {
        QProcess asking;
        asking.setProcessEnvironment(process.processEnvironment());
        asking.start(program, {QStringLiteral("--action"), action});
        if (!asking.waitForFinished(30000) || asking.exitCode() != 0)
            std::fprintf(stderr, "program-cost: the program did not take the action %s\n", qPrintable(action));
    }

    void stop() {
        process.terminate();
        process.waitForFinished(30000);
    }
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    program = QCoreApplication::applicationDirPath() + "/pemberfold-tumbletoe";
    if (argc > 1) program = QString::fromLocal8Bit(argv[1]);

    {
        Run nap;
        if (!nap.start()) {
            std::fprintf(stderr, "program-cost: no cat on screen within 60 s\n");
            return 1;
        }
        const qint64 pid = nap.process.processId();
        std::printf("first frame: %.2f s after the start\n", nap.firstFrame);
        nap.ask("nap");
        wait(12);
        const double before = cpuSeconds(pid);
        wait(60 - 12 - nap.firstFrame);
        std::printf("memory 60 s after the start: rss=%.1f MB (anonymous %.1f MB, file-backed %.1f MB), of it the "
                    "software renderer's mappings %.1f MB\n",
                    statusKilobytes(pid, "VmRSS") / 1024.0, statusKilobytes(pid, "RssAnon") / 1024.0,
                    statusKilobytes(pid, "RssFile") / 1024.0, rendererKilobytes(pid) / 1024.0);
        wait(12 + nap.firstFrame);
        const double cpu = cpuSeconds(pid) - before;
        std::printf("napping: processCPU=%.2f s over 60 s (%.1f%% of one core)\n", cpu, 100 * cpu / 60);
        std::fflush(stdout);
        nap.stop();
    }
    {
        Run walk;
        if (!walk.start()) return 1;
        const qint64 pid = walk.process.processId();
        walk.ask("stroll");
        wait(5);
        const double before = cpuSeconds(pid);
        for (int i = 0; i < 4; ++i) {
            wait(15);
            if (i < 3) walk.ask("stroll");
        }
        const double cpu = cpuSeconds(pid) - before;
        std::printf("walking: processCPU=%.2f s over 60 s (%.1f%% of one core)\n", cpu, 100 * cpu / 60);
        walk.stop();
    }
    return 0;
}
