#pragma once

#include "framework/foundation/VantryProduct.h"

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The fatal-signal recorder: three plain functions over fixed static buffers. Everything is
// prepared by vantry_crash_start; at the moment of the crash the handler only copies bytes into a
// static buffer and writes them with async-signal-safe calls. The breadcrumb is copied through the
// kernel, so that a stray pointer drops its quote but never the record. The first thread to fault
// writes the one record; a thread that faults meanwhile waits for it, and the first signal ends
// the process.
extern "C" {
// Installs the recorder once per process for SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV and SIGTRAP.
// `path` (under 1,024 bytes) is the record file to create; `header` (under 640 bytes) its first
// lines. Returns the number of signals hooked; 0 when refused or installed already.
int vantry_crash_start(const char* path, const char* header);
// The three-argument signal handler.
void record_fatal(int signal, siginfo_t* info, void* context);
// Stores `text` (a NUL-terminated UTF-8 text that lives for the whole run) as the last app action,
// without copying it. The record quotes at most 96 bytes of it: the readable, whole UTF-8 part.
void vantry_crash_last_action(const char* text);
}

// A crash record that the user has neither submitted nor dismissed.
struct VantryPendingCrashReport {
    std::filesystem::path file;
    double date;            // content modification time, seconds since 1970-01-01 00:00:00 UTC
    std::string diagnostic; // the record without its closing "\nEnd of diagnostic\n"

    friend bool operator==(const VantryPendingCrashReport&, const VantryPendingCrashReport&) = default;
};

// Owns the crash-report folder ($XDG_DATA_HOME/<bundle identifier>/Crash Reports), starts the
// recorder once per launch and finds the newest pending record. Main thread only.
class VantryCrashReports {
public:
    // Absent when the user has no data folder. Changes nothing on disk.
    static std::unique_ptr<VantryCrashReports> create(const VantryProduct& product);

    const VantryProduct& product() const noexcept { return product_; }
    const std::filesystem::path& directory() const noexcept { return directory_; }
    bool started() const noexcept { return started_; }

    // Creates the folder (0700) and installs the recorder with a fresh record file name; does
    // nothing once started. Failures go to the system log.
    void start();

    // Notes a breadcrumb: a string literal, kept by pointer without copying (the handler may read
    // it at any moment, so it must live for the whole run).
    template <std::size_t N> void recordAction(const char (&action)[N]) { vantry_crash_last_action(action); }

    // The newest pending record; every error counts as no record.
    std::optional<VantryPendingCrashReport> pendingReport() const;
    // The newest pending record; throws std::filesystem::filesystem_error when the folder cannot
    // be listed.
    std::optional<VantryPendingCrashReport> pendingReportForManualCheck() const;

    // The header written at the top of every record of this product.
    std::string header() const;

    VantryCrashReports(const VantryCrashReports&) = delete;
    VantryCrashReports& operator=(const VantryCrashReports&) = delete;

private:
    VantryCrashReports(VantryProduct product, std::filesystem::path directory);

    VantryProduct product_;
    std::filesystem::path directory_;
    bool started_ = false;
};
