#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QDeadlineTimer;
class QLocalServer;

namespace platform {

// One running instance of a program per user. The first start claims the program with a lock on
// a file beside the socket, held for the instance's life (it goes with the process), and then
// listens on a local socket that only the user can reach; a later start finds the claim taken and
// hands that instance one line of text. Main thread only; listening needs a Qt event loop.
class QtSingleInstance {
public:
    // A socket in a folder that only the user can write: $XDG_RUNTIME_DIR/<name> when that is a
    // folder of the user's own (not a symbolic link) with mode 0700; otherwise <host name> in the
    // folder <cache home>/<name>, made with mode 0700 (or closed to others when it is the user's
    // own folder). Empty when there is no such folder or the path is too long for a socket.
    static std::filesystem::path socketPath(const std::string& name);

    // The claim is the file `socket` with ".lock" added. An empty `socket` can never be claimed.
    explicit QtSingleInstance(std::filesystem::path socket);
    ~QtSingleInstance();
    QtSingleInstance(const QtSingleInstance&) = delete;
    QtSingleInstance& operator=(const QtSingleInstance&) = delete;

    enum class Start {
        Running,    // this process holds the claim (and listens, unless isListening() says otherwise)
        HandedOver, // the running instance acknowledged `message`
        Unanswered, // another process holds the claim but did not answer within the time
    };
    // A start of the program: either this process claims it and listens, with `onMessage` as in
    // listen(), or it hands `message` to the instance that holds the claim, trying again while
    // that one is still setting up its socket, or claiming after all when that one ended first.
    Start start(const std::string& message, std::function<void(const std::string& message)> onMessage,
                double timeoutSeconds = 5);

    // Hands `message` (one line, no line break) to the running instance; true once that instance
    // acknowledged it within `timeoutSeconds`, trying again while an instance holds the claim but
    // does not answer yet. False at once when none holds it. Never claims.
    bool sendToRunning(const std::string& message, double timeoutSeconds = 5) const;

    // Takes the claim for the life of this object unless another holds it; true when this object
    // holds it.
    bool claim();

    // Claims and listens for later starts; each message they send reaches `onMessage` on the main
    // loop. A socket file found there is a leftover of an instance that ended, and is replaced.
    // Fails (false) when another holds the claim, or the socket cannot be made (the claim stays).
    bool listen(std::function<void(const std::string& message)> onMessage);
    bool isListening() const;

    const std::filesystem::path& socket() const { return socket_; }

private:
    bool deliver(const std::string& message, const QDeadlineTimer& deadline) const;
    bool claimedElsewhere() const;
    void accept();

    std::filesystem::path socket_;
    std::filesystem::path lockFile_;
    int lock_ = -1;
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const std::string&)> onMessage_;
};

} // namespace platform
