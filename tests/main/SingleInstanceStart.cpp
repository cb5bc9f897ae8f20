// One start of a program that runs once per user, for the tests of starts at the same moment:
//   single_instance_start SOCKET GATE_FD MESSAGE
// It waits until GATE_FD reaches its end (the test closes the other end to let every start go at
// once), then starts and prints "running", "handed over" or "unanswered" on a line. Running, it
// prints "received <message>" for the first message that reaches it and ends.
#include "platform/qt/QtSingleInstance.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4) return 2;
    const int gate = std::atoi(argv[2]);
    char ignored = 0;
    while (::read(gate, &ignored, 1) > 0) {}
    ::close(gate);

    using Start = platform::QtSingleInstance::Start;
    platform::QtSingleInstance instance{std::filesystem::path(argv[1])};
    const Start start = instance.start(argv[3], [](const std::string& message) {
        std::printf("received %s\n", message.c_str());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    std::printf("%s\n", start == Start::Running      ? "running"
                        : start == Start::HandedOver ? "handed over"
                                                     : "unanswered");
    std::fflush(stdout);
    return start == Start::Running ? QCoreApplication::exec() : 0;
}
