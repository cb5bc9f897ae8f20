#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The process-wide, in-memory diagnostics log: one line per thing that went wrong that the
// user need not see. Never written to disk by itself; empty at every launch.
class VantryDiagnostics {
public:
    static constexpr std::size_t maximumLines = 10'000;
    static constexpr std::size_t maximumMessageCharacters = 8'192;

    // The log the whole program shares, created on first use.
    static VantryDiagnostics& shared();

    VantryDiagnostics() = default;
    VantryDiagnostics(const VantryDiagnostics&) = delete;
    VantryDiagnostics& operator=(const VantryDiagnostics&) = delete;

    // Appends "<ISO 8601 UTC time stamp>  <message cut to 8,192 grapheme clusters>".
    void record(std::string_view message);
    void clear();
    // Every line, oldest first, joined by single line feeds (none after the last).
    std::string text() const;
    std::vector<std::string> lineList() const;

private:
    mutable std::mutex lock;
    std::deque<std::string> lines; // a full log drops its oldest line in constant time
};
