#include "platform/qt/QtSingleInstance.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr char acknowledgement[] = "ok\n";
// A sender that stays silent this long is dropped.
constexpr int readLimitMilliseconds = 5000;
constexpr qsizetype longestMessage = 4096;

// How long a later start waits before it asks again while the instance that holds the claim is
// still setting up its socket.
constexpr auto retryPause = std::chrono::milliseconds(5);

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// The claim is a lock of the whole lock file that belongs to its open file (not to the process, as
// a plain fcntl lock would): it ends when that file is closed, also when the process dies, is not
// passed on to the programs it starts (close-on-exec), and can be tested without being taken.
struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

} // namespace

std::filesystem::path QtSingleInstance::socketPath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return std::filesystem::path(runtime) / name;
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) temporary = "/tmp";
    return temporary / (name + "-" + std::to_string(::getuid()));
}

QtSingleInstance::QtSingleInstance(std::filesystem::path socket)
    : socket_(std::move(socket)), lockFile_(socket_.string() + ".lock") {}

QtSingleInstance::~QtSingleInstance() {
    if (server_) server_->close(); // removes the socket file
    if (lock_ >= 0) ::close(lock_);
}

QtSingleInstance::Start QtSingleInstance::start(const std::string& message,
                                                std::function<void(const std::string& message)> onMessage,
                                                double timeoutSeconds) {
    const QDeadlineTimer deadline(static_cast<qint64>(timeoutSeconds * 1000));
    for (;;) {
        if (claim()) {
            listen(std::move(onMessage));
            return Start::Running;
        }
        if (deliver(message, deadline)) return Start::HandedOver;
        if (deadline.hasExpired()) return Start::Unanswered;
        std::this_thread::sleep_for(retryPause);
    }
}

bool QtSingleInstance::sendToRunning(const std::string& message, double timeoutSeconds) const {
    const QDeadlineTimer deadline(static_cast<qint64>(timeoutSeconds * 1000));
    for (;;) {
        if (deliver(message, deadline)) return true;
        if (!claimedElsewhere() || deadline.hasExpired()) return false;
        std::this_thread::sleep_for(retryPause);
    }
}

bool QtSingleInstance::deliver(const std::string& message, const QDeadlineTimer& deadline) const {
    QLocalSocket connection;
    connection.connectToServer(qtPath(socket_));
    if (!connection.waitForConnected(static_cast<int>(deadline.remainingTime()))) return false;
    connection.write(QByteArray::fromStdString(message + "\n"));
    if (!connection.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) return false;
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!connection.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) return false;
        reply += connection.readAll();
    }
    return reply == acknowledgement;
}

bool QtSingleInstance::claim() {
    if (lock_ >= 0) return true;
    const int file = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) return false;
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(file, F_OFD_SETLK, &lock) != 0) {
        ::close(file);
        return false;
    }
    lock_ = file;
    return true;
}

bool QtSingleInstance::claimedElsewhere() const {
    if (lock_ >= 0) return false;
    const int file = ::open(lockFile_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0) return false;
    struct flock lock = wholeFile(F_WRLCK);
    const bool held = ::fcntl(file, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(file);
    return held;
}

bool QtSingleInstance::listen(std::function<void(const std::string& message)> onMessage) {
    if (server_) return server_->isListening();
    if (!claim()) return false;
    // With the claim held, a socket file is a leftover of an instance that ended without
    // removing it (listening with user-only access would replace it anyway).
    QLocalServer::removeServer(qtPath(socket_));
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(qtPath(socket_))) return false;
    onMessage_ = std::move(onMessage);
    server_ = std::move(server);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
    return true;
}

bool QtSingleInstance::isListening() const { return server_ && server_->isListening(); }

void QtSingleInstance::accept() {
    while (QLocalSocket* connection = server_->nextPendingConnection()) {
        QObject::connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        // A sender that sends no whole line in time is dropped.
        auto* limit = new QTimer(connection);
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, connection, &QLocalSocket::abort);
        limit->start(readLimitMilliseconds);
        QObject::connect(connection, &QLocalSocket::readyRead, connection, [this, connection] {
            if (!connection->canReadLine()) {
                if (connection->bytesAvailable() > longestMessage) connection->abort();
                return;
            }
            QByteArray line = connection->readLine(longestMessage + 1);
            if (!line.endsWith('\n')) {
                connection->abort();
                return;
            }
            line.chop(1);
            connection->write(acknowledgement);
            connection->flush();
            connection->disconnectFromServer();
            if (onMessage_) onMessage_(line.toStdString());
        });
    }
}

} // namespace platform
