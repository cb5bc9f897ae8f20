// texturedump: writes every painted texture of the cat and dog coats and of the baby as PNG files
// into a folder, so that people can look at them.
//   texturedump --out DIR
#include "platform/scene/Image.h"
#include "tools/texturedump/TextureDump.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    std::filesystem::path folder;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--out" && i + 1 < argc) {
            folder = argv[++i];
        } else {
            folder.clear();
            break;
        }
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: texturedump --out DIR\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "texturedump: could not make the folder %s: %s\n", folder.c_str(),
                     error.message().c_str());
        return 1;
    }
    try {
        const int count = tumbletoe::dumpTextures([&](const std::string& file, const platform::RGBA8Image& image) {
            platform::writePng(folder / file, image);
        });
        std::printf("texturedump: %d images in %s\n", count, folder.c_str());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "texturedump: %s\n", failure.what());
        return 1;
    }
    return 0;
}
