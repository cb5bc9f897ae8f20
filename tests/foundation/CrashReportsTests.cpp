/*
 * Crashes forked children on purpose and checks from the parent how each one ended and which
 * record it left on disk. The fixture points XDG_DATA_HOME at a temporary root, so parent and
 * child resolve the same report folder; the child starts the recorder and faults, then the parent
 * reads the file or asks a new VantryCrashReports object for it. Other tests write records by hand
 * to settle which are accepted and which comes first. Signal handlers are installed in children
 * alone, since a process can be hooked just once and the test process must keep its own
 * dispositions.
 */
#include "framework/foundation/VantryCrashReports.h"

#include "platform/core/Thread.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The first argument names the folder under the data home, and the name, version and build appear
// in a record as "Pemberfold Tumbletoe 1.2 (42)".
VantryProduct testProduct() {
    return VantryProduct("example.vantry.PemberfoldTumbletoe", "Pemberfold Tumbletoe", "PTT", "Tumbletoe", "1.2", "42",
                         "https://www.vantry.example/help", "https://www.vantry.example/tumbletoe", false, std::nullopt,
                         "development", std::nullopt, true);
}

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string.
std::string readFile(const fs::path& path) {
    std::ifstream input(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(input), {}};
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and a
// time set afterwards is not disturbed by a late write.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void setModified(const fs::path& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Runs `body` in a forked child (no core dumps) and returns its wait status. The child exits 0
// when `body` returns.
int inChild(const std::function<void()>& body) {
    // Assertions made in the child would not reach the parent's test result, so a body reports
    // through its exit code or through the signal that kills it.
    const pid_t child = fork();
    if (child == 0) {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        body();
        // _exit skips the exit handlers and the stdio buffers inherited from the parent, which
        // would otherwise be run or flushed a second time.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Iterating a missing folder throws, so call this only where the folder must exist, such as after
// a successful start.
std::vector<fs::path> recordsIn(const fs::path& folder) {
    std::vector<fs::path> records;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".report") records.push_back(entry.path());
    return records;
}

// The volatile frame and the addition after the call keep the recursion from becoming a loop, so
// each level takes at least 512 bytes. An 8 MiB stack is used up within about 16,000 calls, long
// before depth could turn negative.
[[gnu::noinline]] int overflowStack(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return overflowStack(depth + 1) + frame[0];
}

// The faults below are made on purpose: the undefined-behaviour sanitizer must let them reach the
// kernel as the signals under test.
__attribute__((no_sanitize("undefined"))) void segmentationFault() {
    // Volatile on both the pointer and its target keeps the compiler from dropping the store or
    // reasoning from the known null.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

void busError() {
    std::string name = (fs::temp_directory_path() / "tumbletoe-bus.XXXXXX").string();
    const int descriptor = mkstemp(name.data());
    // The descriptor and the mapping keep the file usable after its name is gone, so nothing is
    // left in the temporary folder when the process dies.
    unlink(name.c_str());
    auto* mapped = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0));
    mapped[0] = 1; // the file is empty: touching the page is a bus error
}

__attribute__((no_sanitize("undefined"))) void divideByZero() {
    // Volatile operands leave the division to run time instead of letting it be folded or removed.
    volatile int zero = 0;
    volatile int one = 1;
    volatile int result = one / zero;
    (void)result;
}

// Makes process_vm_readv fail with EPERM in this process from now on, as a sandbox's system-call
// filter may. False when filters cannot be installed here.
bool refuseProcessVmReadv() {
#if defined(__x86_64__)
    constexpr std::uint32_t architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t architecture = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    // The filter first loads the architecture, because call numbers differ between architectures:
    // a match jumps over the first allow, anything else is allowed. It then loads the call number;
    // process_vm_readv falls through to the EPERM result, and other calls skip that one
    // instruction and are allowed.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, architecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    // An unprivileged process may install a filter only after giving up new privileges, hence the
    // order. Neither step can be undone, so call this in a child.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

const std::string validRecord = "Vantry crash diagnostic\nApplication: Pemberfold Tumbletoe 1.2 (42)\nSystem: Linux\n"
                                "Signal: SIGSEGV\nEnd of diagnostic\n";

class CrashReports : public ::testing::Test {
public:
    // Set again for each test, since one test points the variable elsewhere and each fixture has
    // its own root. Forked children inherit the value.
    void SetUp() override { setenv("XDG_DATA_HOME", root.path().c_str(), 1); }

    // A record file named by a UUID inside the report folder.
    fs::path record(const std::string& uuid, const std::string& content, time_t modified = 1'700'000'000) {
        fs::create_directories(folder);
        auto path = folder / (uuid + ".report");
        writeFile(path, content);
        // Comes after the write, which would itself set the modification time to now.
        setModified(path, modified);
        return path;
    }

    // Uses a new object for each lookup, as the next start of the application would, so nothing is
    // carried over from an earlier call.
    std::optional<VantryPendingCrashReport> pending() {
        return VantryCrashReports::create(testProduct())->pendingReport();
    }

    // Must stay declared before folder, whose initialiser reads it; members are initialised in
    // declaration order.
    test_support::TempFolder root{"crash"};
    fs::path folder = root / "example.vantry.PemberfoldTumbletoe" / "Crash Reports";
};

// The two names differ in their first character, so this one sorts before uuidB.
constexpr const char* uuidA = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
constexpr const char* uuidB = "1A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";

} // namespace

TEST_F(CrashReports, FatalSignalLeavesOneRecordFoundAtNextStart) {
    struct Case {
        const char* name;
        void (*crash)();
        int signal;
        const char* written;
    };
    // Covers real faults as well as signals sent with raise or kill, because a sent signal does
    // not recur by itself when its handler returns.
    const Case cases[] = {
        {"segmentation fault", segmentationFault, SIGSEGV, "SIGSEGV"},
        {"stack overflow", [] { overflowStack(0); }, SIGSEGV, "SIGSEGV"},
        {"bus error", busError, SIGBUS, "SIGBUS"},
        {"abort", [] { std::abort(); }, SIGABRT, "SIGABRT"},
        {"division by zero", divideByZero, SIGFPE, "SIGFPE"},
        {"illegal instruction", [] { __builtin_trap(); }, SIGILL, "SIGILL"},
        {"sent trap", [] { raise(SIGTRAP); }, SIGTRAP, "SIGTRAP"},
        {"sent segmentation fault", [] { kill(getpid(), SIGSEGV); }, SIGSEGV, "SIGSEGV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a folder, so the single record counted below is its own and
        // start has to create the folder.
        fs::remove_all(folder);
        const int status = inChild([&] {
            auto reports = VantryCrashReports::create(testProduct());
            reports->start();
            // An exit code instead of a signal makes the parent's WIFSIGNALED check fail, and the
            // printed status shows that setup went wrong.
            if (!reports->started()) _exit(3);
            reports->recordAction("Opening Settings");
            c.crash();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        // Recording must not swallow the crash: the process still has to end by the signal that
        // was raised.
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const auto records = recordsIn(folder);
        ASSERT_EQ(records.size(), 1u);
        const auto reports = VantryCrashReports::create(testProduct());
        const auto found = reports->pendingReportForManualCheck();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->file, records[0]);
        // The diagnostic handed back is the file's text without its closing line; the comparison
        // after this one adds that line again to obtain the exact bytes.
        EXPECT_EQ(found->diagnostic,
                  reports->header() + "\nSignal: " + c.written + "\nLast app action: Opening Settings");
        EXPECT_EQ(readFile(records[0]), found->diagnostic + "\nEnd of diagnostic\n");
        EXPECT_EQ(fs::status(records[0]).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    }
}

TEST_F(CrashReports, ThreadsFaultingTogetherLeaveOneCompleteRecordOfTheSignalThatEndsTheProcess) {
    // The race is narrow: repeat it. Each child has two threads fault on the same barrier step,
    // one with a segmentation fault and one with a division by zero.
    const auto header = VantryCrashReports::create(testProduct())->header();
    for (int run = 0; run < 100; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        fs::remove_all(folder);
        const int status = inChild([] {
            auto reports = VantryCrashReports::create(testProduct());
            reports->start();
            if (!reports->started()) _exit(3);
            // Both threads wait here until the other has arrived, which brings the two faults as
            // close together as possible.
            std::barrier together(2);
            std::thread segv([&] {
                together.arrive_and_wait();
                segmentationFault();
            });
            std::thread fpe([&] {
                together.arrive_and_wait();
                divideByZero();
            });
            segv.join();
            fpe.join();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        const int ended = WTERMSIG(status);
        // Either thread may win, so the record is checked against the signal that really ended the
        // process and not against a fixed one.
        ASSERT_TRUE(ended == SIGSEGV || ended == SIGFPE) << ended;
        const auto records = recordsIn(folder);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(readFile(records[0]),
                  header + "\nSignal: " + (ended == SIGSEGV ? "SIGSEGV" : "SIGFPE") + "\nEnd of diagnostic\n");
    }
}

// An alternate signal stack belongs to one thread. Once a worker has used up its own stack, the
// handler can run there only if that worker has such a stack too.
TEST_F(CrashReports, StackOverflowOnAStartedThreadLeavesARecord) {
    const int status = inChild([] {
        auto reports = VantryCrashReports::create(testProduct());
        reports->start();
        if (!reports->started()) _exit(3);
        auto worker = platform::startThread([] { overflowStack(0); });
        // Keeps the child from returning and exiting with 0 before the worker has overflowed.
        worker.join();
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const auto found = pending();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->diagnostic, VantryCrashReports::create(testProduct())->header() + "\nSignal: SIGSEGV");
}

TEST_F(CrashReports, UnreadableOrMalformedLastActionStillLeavesACompleteRecord) {
    // The breadcrumb pointer of a corrupted process: the record names the fault and quotes only
    // what of the text is readable and whole UTF-8, or leaves the action out.
    struct Case {
        const char* name;
        const char* (*action)(char* readable, char* guard); // run in the child just before the crash
        const char* quoted;                                 // null: no action line
    };
    const Case cases[] = {
        {"inaccessible page", [](char*, char* guard) -> const char* { return guard; }, nullptr},
        {"unmapped address",
         [](char*, char*) -> const char* {
             // Mapping a page and releasing it again gives an address known to be unmapped at that
             // moment, rather than a guessed one.
             void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (page == MAP_FAILED || munmap(page, 4096) != 0) _exit(4);
             return static_cast<const char*>(page);
         },
         nullptr},
        {"text running into an inaccessible page",
         [](char*, char* guard) -> const char* {
             // No NUL before the guard page, on purpose.
             std::memcpy(guard - 7, "Opening", 7); // NOLINT(bugprone-not-null-terminated-result)
             // The seven letters fill the last bytes before the guard page, so a reader that looks
             // for the NUL touches the guard at the eighth byte.
             return guard - 7;
         },
         "Opening"},
        {"text ending on the last readable byte",
         [](char*, char* guard) -> const char* {
             // Fifteen letters and the NUL make 16 bytes, which puts the NUL on the last readable
             // byte. The text must come back whole without a step into the guard page.
             std::memcpy(guard - 16, "Settings opened", 16);
             return guard - 16;
         },
         "Settings opened"},
        {"invalid UTF-8",
         [](char* readable, char*) -> const char* {
             // The 19 bytes are 18 of text and the NUL. Quoting stops before the 0xFF, so the
             // expected text keeps the space that precedes it.
             std::memcpy(readable, "Opening \xFF Settings", 19);
             return readable;
         },
         "Opening "},
    };
    const auto header = VantryCrashReports::create(testProduct())->header();
    // The second pass expects the same records although process_vm_readv fails, so the text must
    // be obtained without relying on that call.
    for (const bool readsRefused : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (readsRefused ? ", process_vm_readv refused" : ""));
            fs::remove_all(folder);
            const int status = inChild([&] {
                // One readable page, then one that faults on any access.
                auto* pages =
                    static_cast<char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
                if (pages == MAP_FAILED || mprotect(pages + 4096, 4096, PROT_NONE) != 0) _exit(4);
                auto reports = VantryCrashReports::create(testProduct());
                reports->start();
                if (!reports->started()) _exit(3);
                // Installed after start, so the setup itself runs unfiltered and only the handler
                // meets the refusal. Exit codes 3, 4 and 5 tell the failed setup steps apart.
                if (readsRefused && !refuseProcessVmReadv()) _exit(5);
                // Hands over the raw pointer directly instead of going through recordAction, so
                // the handler meets exactly the address under test.
                vantry_crash_last_action(c.action(pages, pages + 4096));
                segmentationFault();
            });
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), SIGSEGV);
            const auto records = recordsIn(folder);
            ASSERT_EQ(records.size(), 1u);
            const std::string action = c.quoted ? std::string("\nLast app action: ") + c.quoted : "";
            EXPECT_EQ(readFile(records[0]), header + "\nSignal: SIGSEGV" + action + "\nEnd of diagnostic\n");
            // A shortened or missing action must still leave a record that the lookup accepts.
            const auto found = pending();
            ASSERT_TRUE(found);
            EXPECT_EQ(found->file, records[0]);
        }
    }
}

TEST_F(CrashReports, ReviewMarkersHideARecord) {
    for (const char* marker : {".submitted", ".dismissed"}) {
        SCOPED_TRACE(marker);
        fs::remove_all(folder);
        const auto path = record(uuidA, validRecord);
        ASSERT_TRUE(pending());
        // A marker is the record's full file name with a suffix added, as in
        // "<uuid>.report.dismissed"; its content does not matter.
        writeFile(path.string() + marker, "anything");
        EXPECT_FALSE(pending());
        // A marked record hides just itself: the unmarked one is returned although its time is
        // 100,000,000 seconds earlier.
        const auto older = record(uuidB, validRecord, 1'600'000'000);
        ASSERT_TRUE(pending());
        EXPECT_EQ(pending()->file, older);
    }
}

TEST_F(CrashReports, StartsOncePerObjectAndOncePerProcess) {
    const int status = inChild([] {
        auto first = VantryCrashReports::create(testProduct());
        first->start();
        first->start();
        auto second = VantryCrashReports::create(testProduct());
        second->start();
        // Calling start again leaves the first object started, whereas a second object in the same
        // process stays not started.
        _exit(first->started() && !second->started() ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(recordsIn(folder).empty()); // nothing is written until a crash
}

TEST_F(CrashReports, UnpreparedFolderInstallsNothing) {
    const auto blocker = root / "not-a-folder";
    writeFile(blocker, "");
    // A regular file stands where the data home should be, so no report folder can be created
    // below it.
    setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    const int status = inChild([] {
        auto reports = VantryCrashReports::create(testProduct());
        reports->start();
        struct sigaction segv {};
        // With a null new action, sigaction only reads the current disposition; SIG_DFL shows that
        // no handler was put in place.
        sigaction(SIGSEGV, nullptr, &segv);
        _exit(!reports->started() && segv.sa_handler == SIG_DFL ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CrashReports, OversizedPathOrHeaderInstallsNothing) {
    const std::string inRoot = root.path().string() + "/";
    // Padded to exactly 1023 bytes, the longest path accepted; 639 is the longest header. The
    // first two cases go one byte over one limit each, and the last meets both limits at once.
    const std::string path1023 = inRoot + std::string(1023 - inRoot.size(), 'p');
    const std::string header639(639, 'h');
    struct Case {
        std::string path;
        std::string header;
        bool nullPath;
        // The number of signals hooked: 0 when the arguments are refused, 6 when none of the
        // handled signals is already taken.
        int expected;
    };
    const Case cases[] = {
        {path1023 + "p", "header", false, 0},
        {inRoot + "x", header639 + "h", false, 0},
        {"", "header", false, 0},
        {"", "header", true, 0},
        {path1023, header639, false, 6},
    };
    for (const auto& c : cases) {
        const int status = inChild([&] {
            const int hooked = vantry_crash_start(c.nullPath ? nullptr : c.path.c_str(), c.header.c_str());
            struct sigaction segv {};
            sigaction(SIGSEGV, nullptr, &segv);
            // The two handler fields of sigaction may share storage, so the flag is tested first
            // to know that sa_sigaction is the one in use.
            const bool installed = (segv.sa_flags & SA_SIGINFO) && segv.sa_sigaction == record_fatal;
            _exit(hooked == c.expected && installed == (c.expected > 0) ? 0 : 1);
        });
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.path.size() << "/" << c.header.size();
    }
}

namespace {
// The two handlers exit with different codes, so the parent can tell which of them ran.
void foreignHandler(int, siginfo_t*, void*) { _exit(42); }
void plainHandler(int) { _exit(43); }
} // namespace

TEST_F(CrashReports, HandlersOfOtherComponentsAreKept) {
    const int status = inChild([] {
        struct sigaction foreign {};
        foreign.sa_sigaction = foreignHandler;
        foreign.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &foreign, nullptr);
        signal(SIGFPE, plainHandler);
        // An ignored signal counts as taken as well. With SIGSEGV and SIGFPE handled elsewhere,
        // three of the six signals remain to be hooked.
        signal(SIGTRAP, SIG_IGN);
        auto reports = VantryCrashReports::create(testProduct());
        const auto path = (reports->directory().parent_path() / "x.report").string();
        fs::create_directories(reports->directory());
        if (vantry_crash_start(path.c_str(), "Vantry crash diagnostic") != 3) _exit(1); // ABRT, BUS, ILL
        // Must reach the foreign handler, which exits with 42; the recorder writes nothing for a
        // signal it did not hook.
        segmentationFault();
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_FALSE(fs::exists(folder.parent_path() / "x.report"));
}

TEST_F(CrashReports, ExistingRecordIsNotOverwrittenAndForkedChildrenWriteNothing) {
    fs::create_directories(folder);
    const auto path = folder / (std::string(uuidA) + ".report");
    writeFile(path, "kept");
    int status = inChild([&] {
        vantry_crash_start(path.c_str(), "Vantry crash diagnostic");
        // The record cannot be created because its name is in use, yet the process must still die
        // by SIGABRT and leave the old bytes as they were.
        std::abort();
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    EXPECT_EQ(readFile(path), "kept");

    const auto other = folder / (std::string(uuidB) + ".report");
    status = inChild([&] {
        vantry_crash_start(other.c_str(), "Vantry crash diagnostic");
        // The grandchild inherits the handlers through fork, but it is not the process that
        // started the recorder. It must die by its signal without creating the file.
        const int grandchild = inChild([] { std::abort(); });
        _exit(WIFSIGNALED(grandchild) && WTERMSIG(grandchild) == SIGABRT ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(CrashReports, LastActionLineIsOptionalAndCutAt96Bytes) {
    // The table below holds raw pointers into these strings, so they have to outlive it.
    static const std::string longAction(120, 'a');
    // The two bytes of the accented letter are bytes 96 and 97. A cut at 96 would leave half a
    // character, so the whole letter goes and 95 bytes remain.
    static const std::string splitAction = std::string(95, 'b') + "\xC3\xA9zz"; // é across the cut
    struct Case {
        const char* action;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, ""},
        {longAction.c_str(), "\nLast app action: " + std::string(96, 'a')},
        {splitAction.c_str(), "\nLast app action: " + std::string(95, 'b')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        fs::remove_all(folder);
        inChild([&] {
            auto reports = VantryCrashReports::create(testProduct());
            reports->start();
            vantry_crash_last_action(c.action);
            std::abort();
        });
        const auto found = pending();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->diagnostic,
                  VantryCrashReports::create(testProduct())->header() + "\nSignal: SIGABRT" + c.expected);
    }
}

TEST_F(CrashReports, MalformedOrUnsafeFilesAreNeverReturned) {
    // Well formed apart from its length: 24 bytes of heading, 1024 of filling and 35 of ending
    // make 1083, so size is the sole ground for refusing it.
    const std::string padded =
        "Vantry crash diagnostic\n" + std::string(1024, 'x') + "\nSignal: SIGSEGV\nEnd of diagnostic\n";
    struct Case {
        const char* name;
        std::function<void(CrashReports&)> make;
    };
    const Case cases[] = {
        {"empty", [](CrashReports& t) { t.record(uuidA, ""); }},
        {"over 1024 bytes", [&](CrashReports& t) { t.record(uuidA, padded); }},
        {"no signal line",
         [](CrashReports& t) { t.record(uuidA, "Vantry crash diagnostic\nApplication: x\nEnd of diagnostic\n"); }},
        {"no closing line", [](CrashReports& t) { t.record(uuidA, "Vantry crash diagnostic\nSignal: SIGSEGV\n"); }},
        {"wrong first line",
         [](CrashReports& t) { t.record(uuidA, "Other crash diagnostic\nSignal: SIGSEGV\nEnd of diagnostic\n"); }},
        {"not UTF-8",
         [](CrashReports& t) {
             t.record(uuidA, "Vantry crash diagnostic\n\xFF\nSignal: SIGSEGV\nEnd of diagnostic\n");
         }},
        {"name not a UUID", [](CrashReports& t) { t.record("crash", validRecord); }},
        {"other extension",
         [](CrashReports& t) {
             fs::create_directories(t.folder);
             writeFile(t.folder / (std::string(uuidA) + ".REPORT"), validRecord);
         }},
        {"symbolic link",
         [](CrashReports& t) {
             const auto target = t.root / "elsewhere";
             // The target holds a valid record, so what is refused is the link and not the content
             // behind it.
             writeFile(target, validRecord);
             fs::create_directories(t.folder);
             fs::create_symlink(target, t.folder / (std::string(uuidA) + ".report"));
         }},
        {"folder", [](CrashReports& t) { fs::create_directories(t.folder / (std::string(uuidA) + ".report")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        c.make(*this);
        EXPECT_FALSE(pending());
    }
}

TEST_F(CrashReports, NewestRecordWinsThenFileName) {
    // Lower-case digits are accepted in a record's name too.
    const std::string lowerB = "1a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";
    record(uuidA, validRecord, 1'600'000'000);
    const auto newer = record(lowerB, validRecord, 1'700'000'000);
    EXPECT_EQ(pending()->file, newer);
    // The date is the file's modification time in seconds since the Unix epoch.
    EXPECT_DOUBLE_EQ(pending()->date, 1'700'000'000.0);

    // Rewrites the older record with the same time as the newer one, which leaves the file name to
    // decide.
    const auto tie = record(uuidA, validRecord, 1'700'000'000); // "0A1B..." sorts before "1a1b..."
    EXPECT_EQ(pending()->file, tie);

    record("2A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3", "broken", 1'800'000'000); // newest, skipped
    EXPECT_EQ(pending()->file, tie);

    // The filling goes in after the first 24 bytes, the heading and its newline, so the required
    // lines stay intact. The record is exactly 1024 bytes long, which is still accepted.
    const std::string exact =
        validRecord.substr(0, 24) + std::string(1024 - validRecord.size(), 'x') + validRecord.substr(24);
    ASSERT_EQ(exact.size(), 1024u);
    const auto full = record("3A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3", exact, 1'900'000'000);
    EXPECT_EQ(pending()->file, full);
}

TEST_F(CrashReports, MissingFolderThrowsOnlyForTheManualCheck) {
    const auto reports = VantryCrashReports::create(testProduct());
    EXPECT_EQ(reports->directory(), folder);
    EXPECT_FALSE(reports->started());
    // The manual check reports a folder it cannot read as an error, while pendingReport treats the
    // same state as having no report.
    EXPECT_THROW(reports->pendingReportForManualCheck(), fs::filesystem_error);
    EXPECT_FALSE(reports->pendingReport());
    EXPECT_FALSE(fs::exists(folder)); // creating the object changes nothing on disk
}
