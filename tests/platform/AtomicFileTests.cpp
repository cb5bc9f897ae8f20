/*
 * Exercises writeFileAtomically on real files, with a fresh TempFolder for each scenario. The
 * tests put something at the target, write over it, and compare the target's content or mode, the
 * step and errno reported for a failure, and the temporary files left behind. Content comes as
 * bytes or from a callback that gets a descriptor and reports failure by returning an errno value
 * or by throwing. The rule under test is that the target holds either its old content or the whole
 * new one, whether a write succeeds, fails or races with others.
 */
#include "platform/core/AtomicFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace platform;
namespace fs = std::filesystem;
using test_support::TempFolder;

namespace {

// A file that is missing or cannot be opened gives an empty string, just like an empty file;
// snapshot() checks for existence first to tell them apart.
std::string contents(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Writes in place, so an existing file keeps its permissions. The stream is a temporary that
// closes at the end of the statement, so the bytes are out before the next step.
void put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Keeps the permission, set-id and sticky bits and drops the file type. A failed stat gives 0,
// which no test expects as a mode.
mode_t permissions(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// What is at path, to compare before and after a write: nothing, a file's bytes or a folder's entries.
std::string snapshot(const fs::path& path) {
    // With an error code these queries return false instead of throwing, as for a path that runs
    // through a plain file. The prefixes keep an empty file, an empty folder and a missing one
    // distinct.
    std::error_code error;
    if (fs::is_directory(path, error)) {
        std::string entries = "folder:";
        for (const auto& entry : fs::directory_iterator(path)) entries += entry.path().filename().string() + ";";
        return entries;
    }
    if (!fs::exists(path, error)) return "missing";
    return "file:" + contents(path);
}

// Temporary files anywhere below folder.
std::vector<fs::path> temporaries(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos) found.push_back(entry.path());
    }
    return found;
}

// Sets the process's umask for one scope.
class Umask {
public:
    // umask() returns the mask it replaces, which the destructor puts back. The mask belongs to
    // the whole process, so an instance should not live while other threads create files.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    ~Umask() { ::umask(previous_); }

private:
    mode_t previous_;
};

} // namespace

TEST(AtomicFile, ReplacesTheWholeContentWithTheAskedMode) {
    struct Case {
        const char* name;
        mode_t umask;
        AtomicWriteOptions options;
        mode_t expected;
    };
    // The umask takes bits away: 0666 less 022 is 0644, and 0666 less 077 is 0600. With exactMode,
    // 0644 stays 0644 even under 077.
    const Case cases[] = {
        {"private by default", 022, {}, 0600},
        {"shared less the umask", 022, {.mode = 0666}, 0644},
        {"a strict umask applies", 077, {.mode = 0666}, 0600},
        {"an exact mode ignores the umask", 077, {.mode = 0644, .exactMode = true}, 0644},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TempFolder folder("atomic");
        const auto target = folder / "file.bin";
        // Set after the TempFolder is made, and so undone before the folder goes.
        const Umask mask(testCase.umask);

        // The explicit length, 5 + 1 + 7 = 13, keeps the zero byte and what follows; otherwise the
        // string would end after "first".
        const std::string first("first\0content", 13);
        ASSERT_TRUE(writeFileAtomically(target, first, testCase.options));
        EXPECT_EQ(contents(target), first);
        EXPECT_EQ(permissions(target), testCase.expected);

        // A replacement of a file with other permissions and a longer content.
        ASSERT_EQ(::chmod(target.c_str(), 0400), 0);
        put(target, std::string(100'000, 'o'));
        const auto written = writeFileAtomically(
            target,
            [](int descriptor) {
                // Zero means success. The first error is handed on at once; otherwise the second
                // write carries on where the first ended.
                const int error = writeFully(descriptor, "in ");
                return error != 0 ? error : writeFully(descriptor, "two");
            },
            testCase.options);
        ASSERT_TRUE(written) << written.reason();
        EXPECT_EQ(contents(target), "in two");
        // The mode comes from the options again, not from the 0400 of the file being replaced.
        EXPECT_EQ(permissions(target), testCase.expected);

        ASSERT_TRUE(writeFileAtomically(target, "", testCase.options));
        EXPECT_TRUE(fs::is_regular_file(target));
        EXPECT_EQ(fs::file_size(target), 0u);
        EXPECT_EQ(temporaries(folder.path()), std::vector<fs::path>{});
    }
}

TEST(AtomicFile, NewContentIsCompleteInAHiddenFileBesideTheTargetBeforeTheRename) {
    TempFolder folder("atomic");
    const auto target = folder / "preferences.plist";
    put(target, "old");
    std::vector<fs::path> seen;
    const auto written = writeFileAtomically(target, "new content", {.beforeRename = [&] {
                                                 EXPECT_EQ(contents(target), "old");
                                                 seen = temporaries(folder.path());
                                             }});
    ASSERT_TRUE(written);
    // Also proves that the hook ran, since seen would otherwise be empty, and guards the seen[0]
    // below.
    ASSERT_EQ(seen.size(), 1u);
    // A rename cannot cross file systems, so the temporary file has to be in the target's own
    // folder.
    EXPECT_EQ(seen[0].parent_path(), folder.path());
    const auto name = seen[0].filename().string();
    EXPECT_EQ(atomicTemporaryPrefix(target), ".preferences.plist.tmp-");
    EXPECT_EQ(name.rfind(atomicTemporaryPrefix(target), 0), 0u) << name;
    EXPECT_EQ(name.size(), atomicTemporaryPrefix(target).size() + 12) << name;
    EXPECT_EQ(contents(target), "new content");
    EXPECT_FALSE(fs::exists(seen[0]));
}

TEST(AtomicFile, FailedWriteLeavesTheTargetAsItWasAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& folder)> target; // makes what is there beforehand
        AtomicFileContent content;
        AtomicWriteStep failedStep;
        int error;
    };
    const auto fine = [](int descriptor) { return writeFully(descriptor, "new"); };
    const Case cases[] = {
        {"missing folder", [](const fs::path& folder) { return folder / "absent" / "file"; }, fine,
         AtomicWriteStep::create, ENOENT},
        {"a file where the folder should be",
         [](const fs::path& folder) {
             put(folder / "plain", "x");
             return folder / "plain" / "file";
         },
         fine, AtomicWriteStep::create, ENOTDIR},
        {"content refused",
         [](const fs::path& folder) {
             put(folder / "file", "old");
             return folder / "file";
         },
         [](int descriptor) {
             // Leaves a partly written temporary file behind the error, so the case covers its
             // removal as well as the report of the callback's own errno.
             writeFully(descriptor, "half");
             return EIO;
         },
         AtomicWriteStep::write, EIO},
        {"a folder in the target's place",
         [](const fs::path& folder) {
             // Renaming a file onto a folder fails with EISDIR. The new content is complete by
             // then, so this covers cleaning up at the last step, and the entry "inside" lets
             // snapshot() notice if the folder was emptied.
             fs::create_directories(folder / "file" / "inside");
             return folder / "file";
         },
         fine, AtomicWriteStep::replace, EISDIR},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TempFolder folder("atomic");
        // Calling target() sets up the starting state, so it has to come before the first
        // snapshot.
        const auto target = testCase.target(folder.path());
        const auto before = snapshot(target);
        const auto written = writeFileAtomically(target, testCase.content);
        EXPECT_FALSE(written);
        EXPECT_EQ(written.failedStep, testCase.failedStep);
        EXPECT_EQ(written.error, testCase.error) << written.reason();
        EXPECT_EQ(snapshot(target), before);
        EXPECT_EQ(temporaries(folder.path()), std::vector<fs::path>{});
    }

    // Content that throws abandons the write the same way, and the exception comes through.
    TempFolder folder("atomic");
    const auto target = folder / "file";
    put(target, "old");
    EXPECT_THROW(writeFileAtomically(target,
                                     [](int descriptor) -> int {
                                         writeFully(descriptor, "half");
                                         throw std::runtime_error("the content failed");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(temporaries(folder.path()), std::vector<fs::path>{});
}

TEST(AtomicFile, WriteCutShortByTheFileSizeLimitFailsAndLeavesNothing) {
    TempFolder folder("atomic");
    const auto target = folder / "file";
    put(target, "old");
    // In a child, since the limit holds for the whole process: the first write stops at the limit
    // part-way and the next one is refused.
    const pid_t child = fork();
    if (child == 0) {
        // Going past the limit raises SIGXFSZ, which ends a process by default. With the signal
        // ignored, the write returns EFBIG instead and the child can report it.
        const rlimit limit{4096, 4096};
        ::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        const auto written = writeFileAtomically(target, std::string(1 << 20, 'x'));
        if (written) _exit(3);
        // _exit() runs no exit handlers and flushes no copied output buffers, and it keeps the
        // child from going on into the parent's checks.
        _exit(written.failedStep == AtomicWriteStep::write && written.error == EFBIG ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no limit, 3: the write passed, 4: another failure";
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(temporaries(folder.path()), std::vector<fs::path>{});
}

TEST(AtomicFile, ReaderHoldingTheOldFileKeepsReadingItWhole) {
    TempFolder folder("atomic");
    const auto target = folder / "file";
    const std::string old(200'000, 'o');
    put(target, old);
    // An open descriptor stays with the file it was opened on, even after a rename gives the name
    // to another one.
    const int reader = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    char first[10];
    ASSERT_EQ(::read(reader, first, sizeof first), 10);

    ASSERT_TRUE(writeFileAtomically(target, "new"));
    std::string rest;
    char buffer[65536];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
        rest.append(buffer, static_cast<std::size_t>(got));
    ::close(reader);
    // The remaining 199,990 bytes. Had the target been rewritten in place, it would be 3 bytes
    // long, and reading on from position 10 would give nothing.
    EXPECT_EQ(rest, old.substr(10));
    EXPECT_EQ(contents(target), "new");
}

TEST(AtomicFile, WritersAtTheSameTimeEachReplaceTheWholeFile) {
    TempFolder folder("atomic");
    const auto target = folder / "file";
    constexpr int kWriters = 8;
    constexpr int kWrites = 40;
    std::vector<std::thread> writers;
    // One counter for each writer: no two threads touch the same element and the vector keeps its
    // size, so no lock is needed.
    std::vector<int> failures(kWriters, 0);
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
            // Length and letter both name the writer: writer 3 writes 10,003 times 'd'. Any
            // mixture of two writes therefore shows.
            const std::string bytes(10'000 + writer, static_cast<char>('a' + writer));
            for (int write = 0; write < kWrites; ++write) {
                if (!writeFileAtomically(target, bytes)) ++failures[writer];
            }
        });
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
    const auto last = contents(target);
    ASSERT_GE(last.size(), 10'000u);
    // Which writer comes last is left open; the first letter tells, and the whole content must
    // then match that writer's.
    const int writer = last[0] - 'a';
    EXPECT_EQ(last, std::string(10'000 + writer, static_cast<char>('a' + writer)));
    EXPECT_EQ(temporaries(folder.path()), std::vector<fs::path>{});
}
