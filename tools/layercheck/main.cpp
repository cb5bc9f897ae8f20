// layercheck SOURCE_ROOT MODULE_MAP: lists every include that breaks the layering and exits 1 when
// there is one.
#include "tools/layercheck/LayerCheck.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: layercheck SOURCE_ROOT MODULE_MAP\n");
        return 2;
    }
    try {
        const auto violations = layercheck::check(argv[1], layercheck::readModuleMap(argv[2]));
        for (const auto& v : violations) {
            std::printf("%s:%d: includes \"%s\": %s\n", v.file.c_str(), v.line, v.include.c_str(), v.reason.c_str());
        }
        if (!violations.empty()) return 1;
        std::printf("layercheck: every include keeps to the layers\n");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "layercheck: %s\n", error.what());
        return 2;
    }
}
