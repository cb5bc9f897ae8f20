// Writes every sound clip of the companion into the given folder. Deterministic: the same build
// always writes the same bytes.
#include "platform/core/AtomicFile.h"
#include "tools/soundgen/Recipes.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "cannot create %s: %s\n", folder.c_str(), error.message().c_str());
        return 1;
    }
    for (const auto& recipe : soundgen::recipes()) {
        const auto bytes = soundgen::wav(soundgen::render(recipe));
        // Replaced whole, so a reader never sees half a file; mode 0666 less the umask.
        const auto target = folder / recipe.filename;
        const auto written = platform::writeFileAtomically(
            target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), {.mode = 0666});
        if (!written) {
            std::fprintf(stderr, "cannot write %s: %s\n", target.c_str(), written.reason().c_str());
            return 1;
        }
    }
    return 0;
}
