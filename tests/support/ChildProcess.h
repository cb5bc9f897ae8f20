#pragma once

// Programs a test starts beside itself (a display server, a window manager, a bus daemon): forked
// and executed with only async-signal-safe calls in the child, in a process group of their own, and
// killed when the thread that started them ends.
#include <string>
#include <sys/types.h>
#include <vector>

namespace test_support {

// This process's environment, one "NAME=value" a line.
std::vector<std::string> environmentOfThisProcess();

// Starts `arguments` (the program looked up in PATH) with `environment`. Its standard input and
// error are /dev/null; its standard output is `stdoutFd` when given, else /dev/null. `keepFd` stays
// open in it even if it is close-on-exec. The child's pid, or -1 when fork failed.
pid_t forkAndExec(std::vector<std::string> arguments, std::vector<std::string> environment, int keepFd = -1,
                  int stdoutFd = -1);

// Waits for the child to end; its exit status, or -1 when it was killed or cannot be waited for.
int waitForExit(pid_t pid);

// Asks the child to end (SIGTERM) and waits for it; kills it when it has not ended within 3 s.
void stopChild(pid_t pid);

} // namespace test_support
