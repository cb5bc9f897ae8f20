#include "platform/qt/QtSingleInstance.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <QTimer>

#include <cstdlib>
#include <unistd.h>

namespace platform {

namespace {

constexpr char acknowledgement[] = "ok\n";
// A sender that stays silent this long is dropped.
constexpr int readLimitMilliseconds = 5000;
constexpr qsizetype longestMessage = 4096;

QString qtPath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

} // namespace

std::filesystem::path QtSingleInstance::socketPath(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return std::filesystem::path(runtime) / name;
    std::error_code error;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) temporary = "/tmp";
    return temporary / (name + "-" + std::to_string(::getuid()));
}

QtSingleInstance::QtSingleInstance(std::filesystem::path socket) : socket_(std::move(socket)) {}

QtSingleInstance::~QtSingleInstance() {
    if (server_) server_->close(); // removes the socket file
}

bool QtSingleInstance::sendToRunning(const std::string& message, double timeoutSeconds) const {
    QLocalSocket connection;
    const QDeadlineTimer deadline(static_cast<qint64>(timeoutSeconds * 1000));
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

bool QtSingleInstance::listen(std::function<void(const std::string& message)> onMessage) {
    if (server_) return server_->isListening();
    // Listening with user-only access binds in a private folder and renames the socket into
    // place, which would take over the socket of an instance that answers on it: ask first. A
    // socket file that nobody answers on is left from an instance that ended without removing it.
    if (std::filesystem::exists(std::filesystem::symlink_status(socket_))) {
        QLocalSocket probe;
        probe.connectToServer(qtPath(socket_));
        if (probe.waitForConnected(1000)) return false;
        QLocalServer::removeServer(qtPath(socket_));
    }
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
