// snapshot: renders a named scene offscreen to a PNG file with alpha.
//   snapshot --scene NAME [--size WIDTHxHEIGHT] --out FILE.png
//   snapshot --list
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "platform/scene/Image.h"
#include "tools/snapshot/SnapshotScene.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: snapshot --scene NAME [--size WIDTHxHEIGHT] --out FILE.png\n       snapshot --list\n");
    return 2;
}

bool parseSize(const std::string& text, int& width, int& height) {
    auto x = text.find('x');
    if (x == std::string::npos) return false;
    try {
        std::size_t used = 0;
        width = std::stoi(text.substr(0, x), &used);
        if (used != x) return false;
        height = std::stoi(text.substr(x + 1), &used);
        if (used != text.size() - x - 1) return false;
    } catch (const std::exception&) {
        return false;
    }
    return width > 0 && height > 0 && width <= 8192 && height <= 8192;
}

} // namespace

int main(int argc, char** argv) {
    std::string sceneName, output;
    int width = 400, height = 400;
    bool list = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (argument == "--list") {
            list = true;
        } else if (argument == "--scene") {
            const char* v = value();
            if (!v) return usage();
            sceneName = v;
        } else if (argument == "--out") {
            const char* v = value();
            if (!v) return usage();
            output = v;
        } else if (argument == "--size") {
            const char* v = value();
            if (!v || !parseSize(v, width, height)) {
                std::fprintf(stderr, "snapshot: the size must look like 400x400 (at most 8192 each way).\n");
                return 2;
            }
        } else {
            return usage();
        }
    }
    const auto& registry = snapshot::SceneRegistry::shared();
    if (list) {
        for (const auto* entry : registry.entries())
            std::printf("%s\t%s\n", entry->name.c_str(), entry->description.c_str());
        return 0;
    }
    if (sceneName.empty() || output.empty()) return usage();
    const snapshot::SceneEntry* entry = registry.find(sceneName);
    if (!entry) {
        std::fprintf(stderr, "snapshot: there is no scene named \"%s\" (try --list).\n", sceneName.c_str());
        return 1;
    }
    try {
        auto context = platform::gl::OffscreenContext::create();
        platform::gl::Renderer renderer(context->loader());
        snapshot::Scene scene = entry->build();
        if (!scene.root || !scene.camera) throw std::runtime_error("the scene has no root or no camera");
        renderer.settings.environment = scene.environment;
        renderer.settings.environmentIntensityExponent = scene.environmentIntensityExponent;
        platform::gl::RenderTarget target(context->functions(), width, height);
        // One picture: every texture complete before it, however many frames' budgets that takes.
        while (!renderer.uploadAhead(*scene.root)) {}
        renderer.render(*scene.root, *scene.camera, target);
        platform::writePng(output, platform::gl::unpremultiplied(target.readPixels()));
        std::printf("%s: %d by %d pixels, %zu triangles in %zu draws\n", output.c_str(), width, height,
                    renderer.lastFrame().triangles, renderer.lastFrame().drawCalls);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapshot: %s\n", error.what());
        return 1;
    }
    return 0;
}
