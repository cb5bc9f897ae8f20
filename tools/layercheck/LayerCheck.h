#pragma once

// The include rules of the tree, checked from the sources themselves.
//
// Layers, lowest first: platform, framework, app, then tools, tests and bench (the programs).
// A file never includes a header of a higher layer. Beyond that, each folder that holds a build
// target sees only its own headers and those of the modules its targets link, directly or through
// a module's public links; the build writes that map (module-map.txt in the build folder).
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layercheck {

// Folder (relative to the source root, "platform/core") -> the folders whose headers it may include.
using ModuleMap = std::map<std::string, std::set<std::string>>;

// Reads the build's map: one line per folder, the folder and then the folders it sees, separated by
// tabs. Throws std::runtime_error when the file cannot be read.
ModuleMap readModuleMap(const std::filesystem::path& file);

struct Violation {
    std::string file; // relative to the source root
    int line = 0;
    std::string include; // the included path as written
    std::string reason;
};

// Every C and C++ source under the layer folders of `root`, relative to it, in order.
std::vector<std::string> sourceFiles(const std::filesystem::path& root);

// Every quoted include of every C and C++ source under the layer folders of `root` that breaks a rule.
std::vector<Violation> check(const std::filesystem::path& root, const ModuleMap& modules);

} // namespace layercheck
