#include "framework/foundation/VantryCrashReports.h"

#include "framework/foundation/VantrySystemDescription.h"

#include "platform/core/SystemLog.h"
#include "platform/core/XdgPaths.h"
#include "platform/core/Utf8.h"
#include "platform/core/Uuid.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <system_error>
#include <time.h>
#include <unistd.h>
#include <vector>

// ---------------------------------------------------------------------------------------------
// The fatal-signal recorder. All of its state is fixed-size and set once by vantry_crash_start;
// record_fatal touches nothing else and calls only async-signal-safe functions. One record per
// process: when several threads fault at once, the first writes it and the others wait.

namespace {

constexpr int signalSlots = 32;
constexpr std::size_t actionLimit = 96;

char report_path[1024];
char report_header[640];
std::atomic<pid_t> owner{0};
char record_text[1024]; // assembled only by the thread that won `recording`
struct sigaction default_action;
alignas(16) char alternate_stack[65536];
struct sigaction runtime_actions[signalSlots];
bool runtime_remembered[signalSlots];
std::atomic<const char*> last_action{nullptr};

// The first faulting thread records; any other waits for it. `recorder` is that thread's id, so
// that a nested signal on the recording thread itself does not wait for itself.
enum Recording : int { recordingIdle, recordingBusy, recordingDone };
std::atomic<int> recording{recordingIdle};
std::atomic<pid_t> recorder{0};

static_assert(std::atomic<pid_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<const char*>::is_always_lock_free);

// The C++ runtime's core library. It installs no fatal-signal handlers of its own today; should a
// build ever link one that does, the recorder takes the handler over and chains to it.
constexpr const char* runtimeLibraries[] = {"libstdc++.so.6", "libc++.so.1", "libc++.1.dylib"};

const char* signalName(int signal) {
    switch (signal) {
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGBUS: return "SIGBUS";
    case SIGSEGV: return "SIGSEGV";
    default: return "unknown";
    }
}

// Appends `text` up to its NUL or the room left.
std::size_t append(char* buffer, std::size_t used, std::size_t capacity, const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    if (length > capacity - used) length = capacity - used;
    std::memcpy(buffer + used, text, length);
    return used + length;
}

// The length of the longest prefix of `text` made of whole, valid UTF-8 characters.
std::size_t validUTF8Prefix(const unsigned char* text, std::size_t length) {
    std::size_t at = 0;
    while (at < length) {
        const unsigned lead = text[at];
        std::size_t size = 1;
        unsigned low = 0x80, high = 0xBF; // the range of the second byte
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            size = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            size = 3;
            if (lead == 0xE0) low = 0xA0;  // no overlong forms
            if (lead == 0xED) high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            size = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F; // nothing above U+10FFFF
        } else {
            break;
        }
        if (size > length - at || text[at + 1] < low || text[at + 1] > high) break;
        bool whole = true;
        for (std::size_t k = 2; k < size; ++k) whole = whole && (text[at + k] & 0xC0) == 0x80;
        if (!whole) break;
        at += size;
    }
    return at;
}

// Copies one span of our own memory that lies within a single page, without touching it: the
// kernel reads it and answers EFAULT where the span is not readable, so that a stray pointer costs
// the quote rather than the record. process_vm_readv on our own process needs no permission, but
// a sandbox's system-call filter may refuse it; then the bytes go through a pipe, whose write reads
// the memory in the kernel likewise. Both are plain system calls, safe in a signal handler.
bool copyWithinPage(char* target, std::uintptr_t source, std::size_t length, int (&pipeEnds)[2]) {
    iovec local{target, length};
    iovec remote{reinterpret_cast<void*>(source), length};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got >= 0 || errno == EFAULT) return got == static_cast<ssize_t>(length);
    if (pipeEnds[0] < 0 && pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    if (::write(pipeEnds[1], reinterpret_cast<const void*>(source), length) != static_cast<ssize_t>(length))
        return false;
    return ::read(pipeEnds[0], target, length) == static_cast<ssize_t>(length);
}

// Copies up to `capacity` bytes from `source` into `target`, stopping before the first span that
// cannot be read; returns how many were copied. The spans never cross a 4,096-byte boundary, so
// that each lies within one page whatever the page size.
std::size_t copyReadable(char* target, const char* source, std::size_t capacity) {
    constexpr std::uintptr_t span = 4096;
    int pipeEnds[2] = {-1, -1};
    const auto start = reinterpret_cast<std::uintptr_t>(source);
    std::size_t copied = 0;
    while (copied < capacity) {
        const std::uintptr_t at = start + copied;
        const std::size_t length = std::min<std::size_t>(capacity - copied, span - at % span);
        if (at < start || !copyWithinPage(target + copied, at, length, pipeEnds)) break;
        copied += length;
    }
    if (pipeEnds[0] >= 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
    }
    return copied;
}

void writeAll(int descriptor, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(descriptor, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (written == 0) return;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

bool isRuntimeImage(const void* address) {
    Dl_info image{};
    if (dladdr(address, &image) == 0 || !image.dli_fname) return false;
    const char* name = std::strrchr(image.dli_fname, '/');
    name = name ? name + 1 : image.dli_fname;
    return std::any_of(std::begin(runtimeLibraries), std::end(runtimeLibraries),
                       [name](const char* library) { return std::strcmp(name, library) == 0; });
}

} // namespace

extern "C" void vantry_crash_last_action(const char* text) { last_action.store(text, std::memory_order_release); }

extern "C" int vantry_crash_start(const char* path, const char* header) {
    if (!path || !header || owner.load() != 0) return 0;
    const std::size_t pathLength = std::strlen(path);
    const std::size_t headerLength = std::strlen(header);
    if (pathLength == 0 || pathLength >= sizeof report_path || headerLength >= sizeof report_header) return 0;

    std::memcpy(report_path, path, pathLength + 1);
    std::memcpy(report_header, header, headerLength + 1);
    owner.store(getpid());
    std::memset(&default_action, 0, sizeof default_action);
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);

    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t stack{};
        stack.ss_sp = alternate_stack;
        stack.ss_size = sizeof alternate_stack;
        stack.ss_flags = 0;
        sigaltstack(&stack, nullptr);
    }

    int hooked = 0;
    for (const int signal : {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP}) {
        struct sigaction existing {};
        if (sigaction(signal, nullptr, &existing) != 0) continue;
        struct sigaction ours {};
        ours.sa_sigaction = record_fatal;
        if (!(existing.sa_flags & SA_SIGINFO) && existing.sa_handler == SIG_DFL) {
            ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigfillset(&ours.sa_mask);
        } else if ((existing.sa_flags & SA_SIGINFO) &&
                   isRuntimeImage(reinterpret_cast<const void*>(existing.sa_sigaction)) && signal < signalSlots) {
            runtime_actions[signal] = existing;
            runtime_remembered[signal] = true;
            ours.sa_flags = existing.sa_flags | SA_SIGINFO;
            ours.sa_mask = existing.sa_mask;
        } else {
            // Ignored, a one-argument handler, or another component's handler (a crash reporter,
            // a host): left alone.
            continue;
        }
        if (sigaction(signal, &ours, nullptr) == 0) {
            ++hooked;
        } else if (signal < signalSlots) {
            runtime_remembered[signal] = false;
        }
    }
    return hooked;
}

namespace {

// Assembles the whole record, then creates the file. The breadcrumb is the one thing it quotes
// from outside its own buffers, and it is copied without being touched (copyReadable): a pointer
// into unreadable memory, or text that is not UTF-8, shortens or drops the quote, never the record.
void writeRecord(int signal) {
    const pid_t installer = owner.load();
    if (installer == 0 || installer != getpid()) return; // a forked child never writes

    constexpr std::size_t capacity = sizeof record_text;
    std::size_t used = 0;
    used = append(record_text, used, capacity, report_header);
    used = append(record_text, used, capacity, "\nSignal: ");
    used = append(record_text, used, capacity, signalName(signal));
    if (const char* action = last_action.load(std::memory_order_acquire)) {
        // One byte past the limit tells a character cut by it from one that ends there.
        char quoted[actionLimit + 1];
        const std::size_t readable = copyReadable(quoted, action, sizeof quoted);
        if (readable > 0) {
            std::size_t length = 0;
            while (length < readable && length < actionLimit && quoted[length] != '\0') ++length;
            length = validUTF8Prefix(reinterpret_cast<const unsigned char*>(quoted), length);
            quoted[length] = '\0';
            used = append(record_text, used, capacity, "\nLast app action: ");
            used = append(record_text, used, capacity, quoted);
        }
    }
    used = append(record_text, used, capacity, "\nEnd of diagnostic\n");

    const int descriptor = open(report_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) return; // a record of this launch exists already, or the folder is gone
    writeAll(descriptor, record_text, used);
    close(descriptor);
}

// Another thread's fault is being recorded: wait until its record is complete, then give its
// signal a moment to end the process. Both waits are bounded, so a write stuck on a dead file
// system or a chained handler that lets the process live on does not hold this thread for ever.
void awaitFirstFault() {
    const timespec pause{0, 1'000'000};
    for (int step = 0; step < 10'000 && recording.load() != recordingDone; ++step) nanosleep(&pause, nullptr);
    for (int step = 0; step < 1'000; ++step) nanosleep(&pause, nullptr);
}

} // namespace

extern "C" void record_fatal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const bool chained = signal > 0 && signal < signalSlots && runtime_remembered[signal];

    const pid_t thread = gettid();
    int idle = recordingIdle;
    if (recording.compare_exchange_strong(idle, recordingBusy)) {
        recorder.store(thread);
        writeRecord(signal);
        recording.store(recordingDone);
    } else if (recorder.load() != thread) {
        awaitFirstFault();
    }

    // The previous disposition comes back only now: until the record is complete, a fault on any
    // other thread lands in this handler and waits rather than ending the process half-written.
    // A fault of the handler itself is safe meanwhile, since its own signal is blocked here and
    // the system then ends the process with the default action.
    if (chained && !(runtime_actions[signal].sa_flags & SA_RESETHAND))
        sigaction(signal, &runtime_actions[signal], nullptr);
    else
        sigaction(signal, &default_action, nullptr);

    if (chained) {
        errno = savedErrno;
        runtime_actions[signal].sa_sigaction(signal, info, context);
        return;
    }
    // A signal that was sent, or one whose instruction would not fault again, is raised anew; it
    // acts with the restored disposition once this handler returns. A fault runs again instead.
    if (!info || signal == SIGTRAP || signal == SIGABRT || info->si_code <= 0) raise(signal);
    errno = savedErrno;
}

// ---------------------------------------------------------------------------------------------
// The report folder and its records.

namespace {

constexpr const char* closingLine = "\nEnd of diagnostic\n";

bool isUTF8(const std::string& text) { return platform::isValidUTF8(text); }

bool entryExists(const std::filesystem::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Creates each missing folder of `path` with owner-only permissions.
bool makeFolders(const std::filesystem::path& path) {
    std::filesystem::path partial;
    for (const auto& component : path) {
        partial /= component;
        if (mkdir(partial.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return false;
    }
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

std::unique_ptr<VantryCrashReports> VantryCrashReports::create(const VantryProduct& product) {
    const auto data = platform::XdgPaths::dataHome();
    if (data.empty() || !data.is_absolute()) return nullptr;
    return std::unique_ptr<VantryCrashReports>(
        new VantryCrashReports(product, data / product.bundleIdentifier() / "Crash Reports"));
}

VantryCrashReports::VantryCrashReports(VantryProduct product, std::filesystem::path directory)
    : product_(std::move(product)), directory_(std::move(directory)) {}

std::string VantryCrashReports::header() const {
    return "Vantry crash diagnostic\nApplication: " + product_.displayName() + " " + product_.version() + " (" +
           product_.buildNumber() + ")\nSystem: " + VantrySystemDescription::systemLine();
}

void VantryCrashReports::start() {
    if (started_) return;
    if (!makeFolders(directory_)) {
        platform::SystemLog::write(platform::SystemLog::Level::error, "crash-recorder",
                                   "The local crash-report folder could not be prepared.");
        return;
    }
    std::string name;
    try {
        name = platform::Uuid::random().text();
    } catch (const std::system_error&) {
        platform::SystemLog::write(platform::SystemLog::Level::error, "crash-recorder",
                                   "The crash report could not be given a name.");
        return;
    }
    const auto path = (directory_ / (name + ".report")).string();
    const auto text = header();
    started_ = vantry_crash_start(path.c_str(), text.c_str()) != 0;
    if (!started_)
        platform::SystemLog::write(platform::SystemLog::Level::error, "crash-recorder",
                                   "Crash diagnostics could not install a fatal-signal observer.");
}

std::optional<VantryPendingCrashReport> VantryCrashReports::pendingReport() const {
    try {
        return pendingReportForManualCheck();
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<VantryPendingCrashReport> VantryCrashReports::pendingReportForManualCheck() const {
    struct Candidate {
        std::filesystem::path file;
        std::string name;
        timespec modified;
    };
    std::vector<Candidate> candidates;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
        const auto& file = entry.path();
        const auto name = file.filename().string();
        if (name.empty() || name.front() == '.') continue;
        if (file.extension() != ".report") continue;
        if (!platform::Uuid::parse(file.stem().string())) continue;
        if (entryExists(directory_ / (name + ".submitted")) || entryExists(directory_ / (name + ".dismissed")))
            continue;
        struct stat status {};
        if (lstat(file.c_str(), &status) != 0) continue;
        if (!S_ISREG(status.st_mode)) continue; // also refuses symbolic links
        if (status.st_size < 1 || status.st_size > 1024) continue;
        candidates.push_back({file, name, status.st_mtim});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
        return a.name < b.name;
    });
    for (const auto& candidate : candidates) {
        const int descriptor = open(candidate.file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (descriptor < 0) continue;
        std::string text;
        char chunk[1025];
        bool failed = false;
        while (text.size() <= 1024) {
            const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) failed = true;
            if (got <= 0) break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
        close(descriptor);
        if (failed || text.size() > 1024 || !isUTF8(text)) continue;
        if (text.rfind("Vantry crash diagnostic\n", 0) != 0 || !endsWith(text, closingLine) ||
            text.find("\nSignal: SIG") == std::string::npos)
            continue;
        text.resize(text.size() - std::strlen(closingLine));
        const double date =
            static_cast<double>(candidate.modified.tv_sec) + static_cast<double>(candidate.modified.tv_nsec) / 1e9;
        return VantryPendingCrashReport{candidate.file, date, std::move(text)};
    }
    return std::nullopt;
}
