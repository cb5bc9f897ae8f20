/*
 * Lists the sources under the layer folders and reports each quoted include that reaches into a
 * higher layer or into a module the including file's own module does not link. The layer of a path
 * comes from its first component alone, and its module from climbing its folders until the module
 * map knows one. Both are plain string comparisons, so map keys, includes and file names must all
 * be relative to the source root and use forward slashes. The map has to be read before check
 * runs, as checkFile takes the allowed modules of each file from it.
 */
#include "tools/layercheck/LayerCheck.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace layercheck {

namespace {

namespace fs = std::filesystem;

// sourceFiles looks only in these folders. layerOf must know each of them, since checkFile uses
// its result for a listed file without testing it.
constexpr std::array<std::string_view, 6> layerFolders = {"platform", "framework", "app", "tools", "tests", "bench"};

// 0 platform, 1 framework, 2 app, 3 the programs (tools, tests, bench); none outside the layers.
std::optional<int> layerOf(std::string_view path) {
    // Without a slash, find gives npos and substr keeps the whole path, so "app" and "app/cat/X.h"
    // both give layer 2.
    const std::string_view top = path.substr(0, path.find('/'));
    if (top == "platform") return 0;
    if (top == "framework") return 1;
    if (top == "app") return 2;
    if (top == "tools" || top == "tests" || top == "bench") return 3;
    return std::nullopt;
}

bool isSource(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".cpp" || extension == ".cc" || extension == ".c";
}

// The nearest folder at or above `folder` that holds a module, or none.
std::optional<std::string> moduleOf(std::string folder, const ModuleMap& modules) {
    while (!folder.empty()) {
        if (modules.contains(folder)) return folder;
        const auto slash = folder.rfind('/');
        if (slash == std::string::npos) break;
        // Drops the last component: "platform/gl/x" becomes "platform/gl", then "platform", where
        // the search ends if the map has no such key.
        folder.resize(slash);
    }
    return std::nullopt;
}

std::string parentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The path between the quotes of an `#include "..."` line, or none.
std::optional<std::string> quotedInclude(const std::string& line) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return std::nullopt;
    // Blanks between the # and the word are allowed, so indented directives count too.
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return std::nullopt;
    const auto open = line.find('"', at + 7);
    if (open == std::string::npos) return std::nullopt;
    const auto close = line.find('"', open + 1);
    if (close == std::string::npos) return std::nullopt;
    return line.substr(open + 1, close - open - 1);
}

void checkFile(const fs::path& root, const std::string& relative, const ModuleMap& modules,
               std::vector<Violation>& out) {
    std::ifstream in(root / relative);
    const int layer = *layerOf(relative);
    const std::string folder = parentFolder(relative);
    const auto module = moduleOf(folder, modules);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto include = quotedInclude(line);
        if (!include || include->find('/') == std::string::npos) continue; // a file of the same folder
        const auto includedLayer = layerOf(*include);
        // Includes that start outside the layer folders, such as those of a library, are not
        // judged.
        if (!includedLayer) continue;
        if (*includedLayer > layer) {
            out.push_back({relative, number, *include, "a lower layer includes a higher one"});
            continue;
        }
        // A file in no module is held to the layer rule only.
        if (!module) continue;
        const std::string includedFolder = parentFolder(*include);
        // A folder that belongs to no module stands for itself, so it passes only when the map
        // lists that very folder for this module.
        const std::string target = moduleOf(includedFolder, modules).value_or(includedFolder);
        if (target == *module || modules.at(*module).contains(target)) continue;
        out.push_back({relative, number, *include, "\"" + *module + "\" does not link \"" + target + "\""});
    }
}

} // namespace

ModuleMap readModuleMap(const fs::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read the module map " + file.string());
    ModuleMap modules;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string folder, seen;
        if (!std::getline(fields, folder, '\t') || folder.empty()) continue;
        // Makes the entry even when no other folder follows on the line, so such a folder still
        // counts as a module. A folder named on two lines gets the union of both.
        auto& visible = modules[folder];
        while (std::getline(fields, seen, '\t')) {
            if (!seen.empty()) visible.insert(seen);
        }
    }
    return modules;
}

std::vector<std::string> sourceFiles(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto top : layerFolders) {
        const fs::path base = root / top;
        if (!fs::is_directory(base)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(base)) {
            if (entry.is_regular_file() && isSource(entry.path())) {
                files.push_back(fs::relative(entry.path(), root).generic_string());
            }
        }
    }
    // Directory iteration has no fixed order; sorting makes the list, and so the order of the
    // violations, the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Violation> check(const fs::path& root, const ModuleMap& modules) {
    std::vector<Violation> violations;
    for (const auto& file : sourceFiles(root)) checkFile(root, file, modules, violations);
    return violations;
}

} // namespace layercheck
