// Writes every sound clip of the companion into the given folder. Deterministic: the same build
// always writes the same bytes.
#include "tools/soundgen/Recipes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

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
        const auto bytes = soundgen::wav(recipe.make());
        // Write beside the target and rename, so a reader never sees half a file.
        const auto target = folder / recipe.filename;
        const auto partial = folder / (recipe.filename + ".partial");
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out) {
                std::fprintf(stderr, "cannot write %s\n", partial.c_str());
                return 1;
            }
        }
        std::filesystem::rename(partial, target, error);
        if (error) {
            std::fprintf(stderr, "cannot write %s: %s\n", target.c_str(), error.message().c_str());
            return 1;
        }
    }
    return 0;
}
