#include "platform/qt/QtSingleInstance.h"

#include "platform/core/XdgPaths.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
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

// A folder that only this user can write: not a symbolic link, the user's own, mode 0700.
bool isPrivateFolder(const std::filesystem::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 0777) == 0700;
}

// `folder`, made with mode 0700 when it is missing and closed to others when it is a folder of the
// user's own that they may enter (checked on the open folder, so that nothing can be swapped in
// between); empty when it is anything else.
std::filesystem::path privateFolderOfOurOwn(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (opened < 0) return {};
    struct stat info {};
    const bool ours = ::fstat(opened, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
                      ((info.st_mode & 0777) == 0700 || ::fchmod(opened, 0700) == 0);
    ::close(opened);
    return ours ? folder : std::filesystem::path();
}

// The cache may be shared by several machines, whose sockets do not reach each other.
std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !*name) return "localhost";
    std::string result(name);
    std::replace(result.begin(), result.end(), '/', '_');
    return result;
}

// Listening with user-only access binds the socket as "s" in a new folder beside it (named with
// six characters), then renames it into place: both paths must fit, one character to spare.
bool fitsASocket(const std::filesystem::path& socket) {
    const std::size_t longest = std::max(socket.native().size(), socket.parent_path().native().size() + 9);
    return longest + 1 < sizeof(sockaddr_un::sun_path);
}

} // namespace

std::filesystem::path QtSingleInstance::socketPath(const std::string& name) {
    if (const auto runtime = XdgPaths::runtimeDir(); !runtime.empty() && isPrivateFolder(runtime)) {
        if (auto socket = runtime / name; fitsASocket(socket)) return socket;
    }
    const auto folder = privateFolderOfOurOwn(XdgPaths::cacheHome() / name);
    if (folder.empty()) return {};
    auto socket = folder / hostName();
    return fitsASocket(socket) ? socket : std::filesystem::path();
}

QtSingleInstance::QtSingleInstance(std::filesystem::path socket)
    : socket_(std::move(socket)), lockFile_(socket_.empty() ? "" : socket_.string() + ".lock") {}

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
