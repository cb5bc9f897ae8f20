#include "platform/qt/QtDesktopOpener.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace platform {

struct QtDesktopOpener::Shared {
    int awaiting = 0;
    int running = 0;
};

QtDesktopOpener::QtDesktopOpener(std::chrono::milliseconds patience, std::string program)
    : patience_(patience), program_(std::move(program)), shared_(std::make_shared<Shared>()) {}

QtDesktopOpener::~QtDesktopOpener() = default;

int QtDesktopOpener::awaiting() const { return shared_->awaiting; }

int QtDesktopOpener::running() const { return shared_->running; }

bool QtDesktopOpener::openURL(const std::string& url, std::function<void()> failed) {
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative()) return false;
    return start(address.toString(QUrl::FullyEncoded).toStdString(), std::move(failed));
}

bool QtDesktopOpener::openFolder(const std::filesystem::path& folder, std::function<void()> failed) {
    if (!folder.is_absolute()) return false;
    const std::string& bytes = folder.native();
    const QString path = QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return start(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString(), std::move(failed));
}

bool QtDesktopOpener::start(const std::string& address, std::function<void()> failed) {
    const QString program = QStandardPaths::findExecutable(QString::fromStdString(program_));
    if (program.isEmpty()) return false;

    // The process deletes itself once it has finished. One that outlives the program is never
    // deleted, so that nothing kills the browser it has become or complains about it at exit.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({QString::fromStdString(address)});
    // The opener and what it starts write to nothing of ours: a pipe would break under a browser
    // that outlives us, and the terminal is not theirs.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    struct Request {
        std::function<void()> failed;
        bool settled = false;
    };
    auto request = std::make_shared<Request>(Request{std::move(failed)});
    ++shared_->awaiting;
    ++shared_->running;
    const std::weak_ptr<Shared> weak = shared_;
    auto ended = [weak, process] {
        if (const auto shared = weak.lock()) --shared->running;
        process->deleteLater();
    };
    // Settles the request once: a failure reaches the caller on a later turn.
    auto settle = [request, weak](bool opened) {
        if (request->settled) return;
        request->settled = true;
        if (const auto shared = weak.lock()) --shared->awaiting;
        if (opened || !request->failed) return;
        QTimer::singleShot(0, QCoreApplication::instance(), [failed = std::move(request->failed)] { failed(); });
    };
    QObject::connect(process, &QProcess::finished, process, [settle, ended](int exitCode, QProcess::ExitStatus status) {
        settle(status == QProcess::NormalExit && exitCode == 0);
        ended();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [settle, ended](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        settle(false);
        ended();
    });
    QTimer::singleShot(patience_, process, [settle] { settle(true); });
    process->start();
    return true;
}

} // namespace platform
