// layercheck SOURCE_ROOT MODULE_MAP: lists every include that breaks the layering and every
// temporary made inside a co_await expression that g++ 12 would destroy twice, and exits 1 when
// there is one.
#include "tools/layercheck/CoroutineCheck.h"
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
        const auto temporaries = layercheck::checkCoroutineTemporaries(argv[1]);
        for (const auto& v : temporaries) std::printf("%s:%d: %s\n", v.file.c_str(), v.line, v.reason.c_str());
        if (violations.empty()) std::printf("layercheck: every include keeps to the layers\n");
        if (temporaries.empty())
            std::printf("layercheck: no co_await expression makes a temporary g++ 12 frees twice\n");
        return violations.empty() && temporaries.empty() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "layercheck: %s\n", error.what());
        return 2;
    }
}
