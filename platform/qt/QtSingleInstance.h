#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace platform {

// One running instance of a program per user: the first start listens on a local socket that
// only the user can reach, and a later start hands it one line of text and leaves. Main thread
// only; listening needs a Qt event loop.
class QtSingleInstance {
public:
    // $XDG_RUNTIME_DIR/<name>; without that folder, <name>-<uid> in the system's temporary folder.
    static std::filesystem::path socketPath(const std::string& name);

    explicit QtSingleInstance(std::filesystem::path socket);
    ~QtSingleInstance();
    QtSingleInstance(const QtSingleInstance&) = delete;
    QtSingleInstance& operator=(const QtSingleInstance&) = delete;

    // Hands `message` (one line, no line break) to the running instance; true once that instance
    // acknowledged it within `timeoutSeconds`. False when none listens: a socket file that nobody
    // answers on is left for listen() to replace.
    bool sendToRunning(const std::string& message, double timeoutSeconds = 5) const;

    // Listens for later starts; each message they send reaches `onMessage` on the main loop.
    // Fails (false) when another instance answers on the socket, or it cannot be made.
    bool listen(std::function<void(const std::string& message)> onMessage);
    bool isListening() const;

    const std::filesystem::path& socket() const { return socket_; }

private:
    void accept();

    std::filesystem::path socket_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const std::string&)> onMessage_;
};

} // namespace platform
