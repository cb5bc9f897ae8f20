/*
 * Builds the texts that name the system from the os-release files and uname. The overloads that
 * take a text only parse it; those without arguments fetch the data first. A failed lookup becomes
 * empty text, which systemLine leaves out of its line and kernelVersion turns into 0.0.0.
 */
#include "framework/foundation/VantrySystemDescription.h"

#include <fstream>
#include <iterator>
#include <sys/utsname.h>

namespace VantrySystemDescription {

std::string distributionName(std::string_view contents) {
    constexpr std::string_view key = "PRETTY_NAME=";
    std::string pretty;
    while (!contents.empty()) {
        const auto end = contents.find('\n');
        std::string_view line = contents.substr(0, end);
        contents = end == std::string_view::npos ? std::string_view() : contents.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The key must open the line, so a commented or indented assignment is passed over.
        if (line.substr(0, key.size()) != key) continue;
        line.remove_prefix(key.size());
        // The length test stops a lone quote from serving as both the opening and the closing one.
        // Backslash escapes inside the value stay as written.
        if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front())
            line = line.substr(1, line.size() - 2);
        pretty = std::string(line);
    }
    return pretty;
}

std::string distributionName() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream input(file, std::ios::binary);
        // A file that cannot be opened reads as empty text, which leads on to the next path.
        const std::string contents{std::istreambuf_iterator<char>(input), {}};
        auto pretty = distributionName(contents);
        if (!pretty.empty()) return pretty;
    }
    return {};
}

std::string kernel() {
    utsname system{};
    if (uname(&system) != 0) return {};
    return std::string(system.sysname) + " " + system.release;
}

std::string systemLine() {
    const auto pretty = distributionName();
    const auto kernelText = kernel();
    if (pretty.empty()) return kernelText.empty() ? "Linux" : kernelText;
    return kernelText.empty() ? pretty : pretty + ", " + kernelText;
}

std::string kernelVersion(std::string_view release) {
    std::string version;
    std::size_t at = 0;
    bool running = true; // still inside the leading dotted digits
    // For "6.1-rc2" the first pass takes 6 and steps over the dot, the second takes 1 and stops at
    // "-", and the third finds no digits and adds 0, giving "6.1.0".
    for (int part = 0; part < 3; ++part) {
        std::string digits;
        if (running) {
            while (at < release.size() && release[at] >= '0' && release[at] <= '9') digits += release[at++];
            // A part continues the version only after a dot; anything else ends it.
            if (part < 2 && !(at < release.size() && release[at] == '.' && !digits.empty()))
                running = false;
            else
                ++at;
        }
        // Leading zeros go, so that the part reads as the number it is.
        const auto first = digits.find_first_not_of('0');
        // Both an empty part and one of zeros only become "0"; "05" becomes "5".
        digits = first == std::string::npos ? "0" : digits.substr(first);
        if (part > 0) version += '.';
        version += digits;
    }
    return version;
}

std::string kernelVersion() {
    utsname system{};
    if (uname(&system) != 0) return kernelVersion(std::string_view());
    return kernelVersion(std::string_view(system.release));
}

} // namespace VantrySystemDescription
