// snapshot: renders a named scene offscreen to a PNG file with alpha; a moving scene can be stepped
// through time and drawn as a sheet of frames side by side. See usageText below.
#include "platform/gl/OffscreenContext.h"
#include "platform/gl/RenderTarget.h"
#include "platform/gl/Renderer.h"
#include "platform/scene/Image.h"
#include "tools/snapshot/DetailCheck.h"
#include "tools/snapshot/SnapshotScene.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

namespace {

// Printed to standard output for --help and to standard error when an argument cannot be used. The
// limits and defaults in it are plain text, so a changed check in main, such as the 64 frames or
// the 0.05 second step, must be changed here by hand too.
constexpr const char* usageText =
    "usage: snapshot --scene NAME [--size WIDTHxHEIGHT] [--action NAME]\n"
    "                [--delta SECONDS] [--skip STEPS] [--frames N] [--every STEPS] [--columns N]\n"
    "                [--follow] [--turn DEGREES] [--labels] [--levels [--level-error PIXELS]\n"
    "                [--level-span PIXELS]] [--no-edge-filter] --out FILE.png\n"
    "       snapshot --appearance ID [--size WIDTHxHEIGHT] [--levels [--level-error PIXELS]\n"
    "                [--level-span PIXELS]] --out FILE.png\n"
    "       snapshot [--level-error PIXELS] [--level-span PIXELS] [--no-edge-filter]\n"
    "                --detail-check SHEET.png\n"
    "       snapshot --list\n"
    "\n"
    "  --scene NAME      the scene to draw (--list names them, with the actions of the moving ones)\n"
    "  --size WxH        the size of one picture in pixels (default 400x400, at most 8192 each way)\n"
    "  --out FILE.png    where the picture (or the sheet of pictures) goes\n"
    "  --levels          draws each part at the level of detail the program would (once its levels\n"
    "                    are made), shaded as the program shades it; by default every mesh is drawn\n"
    "                    whole, as the model holds it, and shaded at each pixel\n"
    "  --level-error PIXELS  how far a level may stray from the whole part, above 0 and at most 10,\n"
    "                    where the drawn parts span --level-span pixels (default: the program's, 0.1)\n"
    "  --level-span PIXELS  the span that bound holds for; it grows and shrinks with the span\n"
    "                    (default: the program's, 130; 0 keeps it whatever the span); both come\n"
    "                    before --detail-check\n"
    "  --no-edge-filter  leaves the picture as drawn, its edges stepped (by default edges are\n"
    "                    smoothed as the program smooths them on a software rasteriser); comes\n"
    "                    before --detail-check\n"
    "\n"
    "Moving scenes only:\n"
    "  --action NAME     what the scene plays (default: its first action)\n"
    "  --delta SECONDS   the length of one step, above 0 and at most 0.05 (default 1/60)\n"
    "  --skip STEPS      steps taken before the first picture (default 0)\n"
    "  --frames N        pictures taken, 1 to 64 (default 1); more than one make a sheet, left to right\n"
    "  --every STEPS     steps from one picture to the next (default 1)\n"
    "  --columns N       pictures per row of the sheet (default: all in one row)\n"
    "  --labels          writes each picture's time in its top left corner: the seconds stepped since\n"
    "                    the scene was built (for cat-motion, the action's age)\n"
    "  --follow          keeps what the scene follows (for cat-motion the cat's standing point) in the\n"
    "                    same place in every picture, all at one scale (default: one view that holds\n"
    "                    every picture, so that travel shows)\n"
    "  --turn DEGREES    turns what the scene shows about the vertical before it is framed: 90\n"
    "                    shows the left side of a cat that faced the camera (default 0)\n"
    "\n"
    "  --appearance ID   draws the catalogue's look ID at rest as the settings' gallery shows it: the\n"
    "                    scene \"appearance\" with ID as its action\n"
    "\n"
    "  --detail-check SHEET.png  draws pets whole and at their levels of detail at the desktop's\n"
    "                    sizes 0.6, 1 and 1.8 and at the gallery's size, prints for each the PSNR of\n"
    "                    the levels over the pet's rectangle, the triangles and the CPU a frame, and\n"
    "                    writes a sheet of the pictures: whole, levels and their difference (x8)\n"
    "\n"
    "For example, --frames 8 --every 15 draws eight pictures a quarter of a second apart. The picture is\n"
    "written beside FILE.png and renamed to it, so FILE.png is never seen half written.\n";

// The result is main's exit status: 2 stands for a command line that cannot be carried out, while
// main returns 1 for an unknown scene and for a failure while drawing.
int usage() {
    std::fputs(usageText, stderr);
    return 2;
}

int refuse(const char* message) {
    std::fprintf(stderr, "snapshot: %s\n", message);
    return 2;
}

// Splits at the first x and demands that stoi consume each half whole: in "640x480" it must use 3
// characters before the x and 7 - 3 - 1 = 3 after it, so "400x400px" fails. An empty half or a
// number too large for int makes stoi throw, which counts as a bad size. width and height may
// already be overwritten when this returns false, so the caller must not go on with them.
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

// A whole decimal number from least to most, nothing before or after it.
bool parseCount(const char* text, int least, int most, int& value) {
    if (!text) return false;
    const char* end = text + std::strlen(text);
    int parsed = 0;
    const auto [stop, error] = std::from_chars(text, end, parsed);
    // from_chars takes no leading space or plus sign and reports a number too large for int as an
    // error; a stop short of end means trailing characters, as in "12a". value is written only
    // once the checks have passed, so a refused text leaves the default in place.
    if (error != std::errc() || stop != end || text == end) return false;
    if (parsed < least || parsed > most) return false;
    value = parsed;
    return true;
}

// A step length: a finite number above 0 and at most 0.05 s (what the behaviour and the rigs take
// in one step; a longer one would silently be cut short).
bool parseSeconds(const char* text, double& value) {
    if (!text || !*text) return false;
    char* stop = nullptr;
    const double parsed = std::strtod(text, &stop);
    // strtod also reads "nan", "inf" and a number followed by other text, so the end of the text
    // and finiteness are checked as well as the range. A step of 0.02 passes; 0.1 does not.
    if (*stop != '\0' || !std::isfinite(parsed) || !(parsed > 0) || parsed > 0.05) return false;
    value = parsed;
    return true;
}

// An angle in degrees from -360 to 360.
bool parseDegrees(const char* text, float& value) {
    if (!text || !*text) return false;
    char* stop = nullptr;
    const double parsed = std::strtod(text, &stop);
    if (*stop != '\0' || !std::isfinite(parsed) || parsed < -360 || parsed > 360) return false;
    value = static_cast<float>(parsed);
    return true;
}

// Writes text (digits, '.', '-' and spaces) into a premultiplied image with a 3 by 5 pixel font
// blown up `scale` times, dark grey and opaque, its top left corner at (x, y); what falls outside
// the image is left out.
void label(platform::RGBA8Image& image, int x, int y, const std::string& text, int scale) {
    // Rows top to bottom, three bits each, the high bit on the left.
    static constexpr unsigned char digits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
    static constexpr unsigned char point[5] = {0, 0, 0, 0, 2};
    static constexpr unsigned char minus[5] = {0, 0, 7, 0, 0};
    for (const char c : text) {
        // A character outside the font has no rows: nothing is drawn for it, yet x still moves on,
        // which is how a space works.
        const unsigned char* rows = c >= '0' && c <= '9' ? digits[c - '0']
                                    : c == '.'           ? point
                                    : c == '-'           ? minus
                                                         : nullptr;
        for (int row = 0; rows && row < 5 * scale; ++row)
            for (int column = 0; column < 3 * scale; ++column) {
                const int px = x + column, py = y + row;
                // Dividing by scale maps a blown-up pixel back to its font cell: at scale 4,
                // columns 0 to 3 test the high bit, 4 to 7 the middle one and 8 to 11 the low one.
                // The bounds are tested before the pixel is fetched, so a label may overhang the
                // image's edge.
                if (!(rows[row / scale] >> (2 - column / scale) & 1) || px < 0 || py < 0 || px >= image.width ||
                    py >= image.height)
                    continue;
                std::uint8_t* pixel = image.pixel(px, py);
                pixel[0] = pixel[1] = pixel[2] = 60;
                pixel[3] = 255;
            }
        x += 4 * scale;
    }
}

} // namespace

// Reads the arguments, checks them against the chosen scene, then draws. The checks that need no
// GL come first, so that a mistake is told without making a context. Drawing takes one path for
// still and moving scenes: a still one is a sheet of one picture reached in no steps. Standard
// exceptions from the drawing part end in the single catch at the end.
int main(int argc, char** argv) {
    std::string sceneName, output, action;
    int width = 400, height = 400;
    snapshot::SceneTimeline timeline;
    int columns = 0;
    float turn = 0.0f;
    // moving records that an option was given which needs a moving scene; it is tested once the
    // scene is known, so such an option may come before --scene. --columns and --labels do not set
    // it, so a still scene accepts them.
    bool list = false, moving = false, follow = false, labels = false, levels = false, edgeFilter = true;
    float levelError = platform::gl::kDefaultLevelErrorPixels;
    float levelSpan = platform::gl::kDefaultLevelErrorSpanPixels;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // Takes the next argument and moves i past it, or gives null at the end of the line. An
        // argument that begins with a dash is taken as it stands, which is what lets --turn have
        // -90.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (argument == "--help" || argument == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        } else if (argument == "--list") {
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
            if (!v || !parseSize(v, width, height))
                return refuse("the size must look like 400x400 (at most 8192 each way).");
        } else if (argument == "--appearance") {
            const char* v = value();
            if (!v || !*v) return usage();
            sceneName = "appearance";
            action = v;
        } else if (argument == "--action") {
            const char* v = value();
            if (!v || !*v) return usage();
            action = v;
            moving = true;
        } else if (argument == "--delta") {
            if (!parseSeconds(value(), timeline.delta))
                return refuse("--delta takes the seconds of one step, above 0 and at most 0.05.");
            moving = true;
        } else if (argument == "--skip") {
            if (!parseCount(value(), 0, 1000000, timeline.skip))
                return refuse("--skip takes a number of steps from 0 to 1000000.");
            moving = true;
        } else if (argument == "--frames") {
            if (!parseCount(value(), 1, 64, timeline.frames)) return refuse("--frames takes a number from 1 to 64.");
            moving = true;
        } else if (argument == "--every") {
            if (!parseCount(value(), 1, 100000, timeline.every))
                return refuse("--every takes a number of steps from 1 to 100000.");
            moving = true;
        } else if (argument == "--follow") {
            follow = true;
            moving = true;
        } else if (argument == "--turn") {
            if (!parseDegrees(value(), turn)) return refuse("--turn takes degrees from -360 to 360.");
            moving = true;
        } else if (argument == "--levels") {
            levels = true;
        } else if (argument == "--level-error") {
            const char* v = value();
            char* stop = nullptr;
            const double parsed = v ? std::strtod(v, &stop) : 0.0;
            // The order of the tests matters: without a value stop stays null, and !v ends the
            // expression before stop is read.
            if (!v || !*v || *stop != '\0' || !std::isfinite(parsed) || !(parsed > 0) || parsed > 10)
                return refuse("--level-error takes pixels above 0 and at most 10.");
            levelError = static_cast<float>(parsed);
        } else if (argument == "--level-span") {
            const char* v = value();
            char* stop = nullptr;
            const double parsed = v ? std::strtod(v, &stop) : 0.0;
            if (!v || !*v || *stop != '\0' || !std::isfinite(parsed) || parsed < 0 || parsed > 100000)
                return refuse("--level-span takes pixels from 0 to 100000.");
            levelSpan = static_cast<float>(parsed);
        } else if (argument == "--detail-check") {
            const char* v = value();
            if (!v || !*v) return usage();
            // Runs on the spot, and its result becomes the exit status. Arguments after it are not
            // read, so only level and filter options given earlier reach it.
            return snapshot::detailCheck(v, levelError, levelSpan, edgeFilter);
        } else if (argument == "--no-edge-filter") {
            edgeFilter = false;
        } else if (argument == "--labels") {
            labels = true;
        } else if (argument == "--columns") {
            if (!parseCount(value(), 1, 64, columns)) return refuse("--columns takes a number from 1 to 64.");
        } else {
            return usage();
        }
    }
    const auto& registry = snapshot::SceneRegistry::shared();
    // Acted on only after the whole line was read, so a bad argument beside --list is still
    // refused.
    if (list) {
        for (const auto* entry : registry.entries()) {
            std::printf("%s\t%s\n", entry->name.c_str(), entry->description.c_str());
            if (entry->buildMoving) {
                std::string names;
                for (const auto& name : entry->actions) names += (names.empty() ? "" : " ") + name;
                std::printf("\tactions: %s\n", names.c_str());
            }
        }
        return 0;
    }
    if (sceneName.empty() || output.empty()) return usage();
    const snapshot::SceneEntry* entry = registry.find(sceneName);
    if (!entry) {
        std::fprintf(stderr, "snapshot: there is no scene named \"%s\" (try --list).\n", sceneName.c_str());
        return 1;
    }
    if (moving && !entry->buildMoving) {
        std::fprintf(stderr,
                     "snapshot: \"%s\" is a still picture; --action, --delta, --skip, --frames, --every, --follow "
                     "and --turn need a moving scene (try --list).\n",
                     sceneName.c_str());
        return 2;
    }
    if (!action.empty() && std::find(entry->actions.begin(), entry->actions.end(), action) == entry->actions.end()) {
        std::fprintf(stderr, "snapshot: the scene \"%s\" has no action \"%s\" (try --list).\n", sceneName.c_str(),
                     action.c_str());
        return 2;
    }
    // The sheet: the pictures left to right, wrapped after `columns` of them.
    const int across = columns > 0 ? std::min(columns, timeline.frames) : timeline.frames;
    // Rounds up so that a partly filled last row gets its space: 8 frames in 3 columns make (8 +
    // 2) / 3 = 3 rows.
    const int down = (timeline.frames + across - 1) / across;
    if (static_cast<long long>(width) * across > 16384 || static_cast<long long>(height) * down > 16384)
        return refuse("the sheet would be larger than 16384 pixels each way: use fewer or smaller frames.");
    try {
        // Declared first and so destroyed last: the renderer and the render target below are made
        // from its functions and go before it.
        auto context = platform::gl::OffscreenContext::create();
        platform::gl::Renderer renderer(context->loader());
        snapshot::Scene scene;
        if (entry->buildMoving) {
            // The values follow the order of SceneOptions' fields. The timeline goes in as well
            // because a moving scene may rehearse it to set its camera and place each picture, so
            // the loop below must step by this same delta, skip and every.
            scene = entry->buildMoving(snapshot::SceneOptions{action, timeline, follow, turn, width, height});
        } else {
            scene = entry->build();
        }
        if (!scene.root || !scene.camera) throw std::runtime_error("the scene has no root or no camera");
        // lastStep counts the steps up to the last picture: --skip 30 --frames 8 --every 15 gives
        // 30 + 7 * 15 = 135. Above 0 the loop will call advance, which must therefore be set; at 0
        // it is not called, and a still scene passes.
        if (timeline.lastStep() > 0 && !scene.advance) throw std::runtime_error("the scene does not move");
        renderer.settings.environment = scene.environment;
        renderer.settings.environmentIntensityExponent = scene.environmentIntensityExponent;
        renderer.settings.levelsOfDetail = levels;
        renderer.settings.levelErrorPixels = levelError;
        renderer.settings.levelErrorSpanPixels = levelSpan;
        // Whole, as the model holds it, is shaded at each pixel; at its levels, as the program shades it.
        if (!levels) renderer.settings.vertexLitTrianglePixels = 0.0f;
        renderer.settings.edgeFilter = edgeFilter;
        platform::gl::RenderTarget target(context->functions(), width, height);
        platform::RGBA8Image sheet(width * across, height * down);
        sheet.premultiplied = true;
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
        // Counts on across the pictures instead of starting again for each, since advance only
        // moves the scene forwards. With --skip 10 --every 5 the pictures fall due at steps 10, 15
        // and 20, and each pass takes just the steps still missing.
        long long steps = 0;
        for (int frame = 0; frame < timeline.frames; ++frame) {
            for (const long long due = timeline.skip + static_cast<long long>(frame) * timeline.every; steps < due;
                 ++steps)
                scene.advance(timeline.delta);
            // Every texture complete before each picture (props appear as the scene moves on),
            // however many frames' budgets that takes.
            while (!renderer.uploadAhead(*scene.root)) {}
            renderer.render(*scene.root, *scene.camera, target);
            // The levels of the meshes this picture met, then the picture again with them.
            if (levels && renderer.cache()->levelsPending() > 0) {
                // The two minutes are counted afresh for each picture that has levels pending, and
                // running out of them ends the whole run before a file is written.
                if (!renderer.cache()->awaitLevels(std::chrono::steady_clock::now() + std::chrono::minutes(2)))
                    throw std::runtime_error("the levels of detail took more than two minutes");
                renderer.render(*scene.root, *scene.camera, target);
            }
            const platform::RGBA8Image picture = target.readPixels();
            // Frame 4 in a sheet of 3 columns goes to column 1 of row 1, counting from 0. Its rows
            // are copied one at a time because a row of the sheet is as wide as all its columns
            // together.
            const int left = (frame % across) * width, top = (frame / across) * height;
            for (int y = 0; y < height; ++y) std::memcpy(sheet.pixel(left, top + y), picture.pixel(0, y), rowBytes);
            if (labels) {
                char text[32];
                // The time is worked out from the step count rather than summed, so rounding
                // errors do not pile up: 30 steps of 1/60 show 0.50. The largest limits give
                // 7300000 steps of 0.05, or 365000.00, well within the 32 characters.
                std::snprintf(text, sizeof text, "%.2f", static_cast<double>(steps) * timeline.delta);
                const int scale = std::max(1, std::min(width, height) / 100);
                label(sheet, left + 2 * scale, top + 2 * scale, text, scale);
            }
        }
        // Through a rename, so that a build that stops half way leaves no truncated picture.
        const std::filesystem::path finished(output);
        // The suffix is appended to the whole name, giving FILE.png.partial in the same directory,
        // so that the rename can put it in place of an older FILE.png. If writing throws, the
        // rename is not reached and the older file stays as it was.
        std::filesystem::path partial = finished;
        partial += ".partial";
        platform::writePng(partial, platform::gl::unpremultiplied(sheet));
        std::filesystem::rename(partial, finished);
        if (timeline.frames == 1) {
            std::printf("%s: %d by %d pixels, %zu triangles in %zu draws\n", output.c_str(), width, height,
                        renderer.lastFrame().triangles, renderer.lastFrame().drawCalls);
        } else {
            // The interval is every * delta: 15 steps of 1/60 print as 0.25. Triangles and draws
            // are those of the last render, not a total over the sheet.
            std::printf("%s: %d frames of %d by %d pixels, %.4g s apart, in a %d by %d sheet; the last frame %zu "
                        "triangles in %zu draws\n",
                        output.c_str(), timeline.frames, width, height, timeline.every * timeline.delta, across, down,
                        renderer.lastFrame().triangles, renderer.lastFrame().drawCalls);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapshot: %s\n", error.what());
        return 1;
    }
    return 0;
}
