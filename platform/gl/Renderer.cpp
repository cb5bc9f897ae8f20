#include "platform/gl/Renderer.h"

#include "platform/core/MemoryRetention.h"
#include "platform/gl/SceneSnapshot.h"
#include "platform/gl/SoftwareRendering.h"
#include "platform/gl/Shaders.h"
#include "platform/gl/SkyHarmonics.h"
#include "platform/scene/ModelEntity.h"

#include <glm/common.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::gl {

namespace {

// The texture unit each of the shader's samplers reads.
enum TextureUnit : int {
    baseColorUnit = 0,
    roughnessUnit,
    metallicUnit,
    specularUnit,
    normalUnit,
    opacityUnit,
    environmentUnit,
    textureUnitCount
};

// The sampler of each unit, in unit order.
constexpr const char* kSamplerNames[textureUnitCount] = {"uBaseTexture",     "uRoughnessTexture", "uMetallicTexture",
                                                         "uSpecularTexture", "uNormalTexture",    "uOpacityTexture",
                                                         "uEnvironment"};

// The uniform buffer binding point the joint matrices are read from.
constexpr GLuint kJointBlockBinding = 0;

// The opacity threshold the shader reads as "no cut-out".
constexpr float kNoOpacityThreshold = -1.0f;

// The environment's brightness at exponent 0, and the exponents honoured either side of it.
constexpr float kEnvironmentBaseScale = 0.5f;
constexpr float kEnvironmentExponentLimit = 20.0f;

// The environment's diffuse light: nine spherical-harmonic coefficients.
constexpr int kIrradianceCoefficients = 9;
static_assert(shaders::declaredLength(shaders::lighting, "uIrradiance") == kIrradianceCoefficients);

// The program a draw uses: a material variant, its bits saying which maps the material has, whether
// it cuts out and whether the mesh is skinned, with the frame's light counts; or the general
// shader. Either reads the sky's harmonics for reflections, or the sky picture itself.
namespace variant {
constexpr std::uint32_t lit = 1u << 0;
constexpr std::uint32_t baseTexture = 1u << 1;
constexpr std::uint32_t roughnessTexture = 1u << 2;
constexpr std::uint32_t metallicTexture = 1u << 3;
constexpr std::uint32_t specularTexture = 1u << 4;
constexpr std::uint32_t normalTexture = 1u << 5;
constexpr std::uint32_t opacityTexture = 1u << 6;
constexpr int directionalShift = 8; // 3 bits
constexpr int pointShift = 11;      // 4 bits
constexpr std::uint32_t general = 1u << 16;
constexpr std::uint32_t sampledReflections = 1u << 17;
constexpr std::uint32_t skinned = 1u << 18;
constexpr std::uint32_t cutout = 1u << 19;    // an opacity threshold
constexpr std::uint32_t thinLine = 1u << 20;  // drawn at least shaders::thinLinePixels wide
constexpr std::uint32_t vertexLit = 1u << 21; // shaded at the vertices (litAtVertices)
static_assert(shaders::maxDirectionalLights < 8 && shaders::maxPointLights < 16);
} // namespace variant

// A shader's source for a variant: its defines right after the version line.
std::string variantSource(const char* shader, std::uint32_t key) {
    std::string defines;
    if (key & variant::sampledReflections) defines += "#define SAMPLED_SPECULAR\n";
    if (key & variant::thinLine)
        defines += "#define THIN_LINE\n#define LINE_PIXELS " + std::to_string(shaders::thinLinePixels) + "\n";
    if (key & variant::vertexLit) defines += "#define VERTEX_LIT\n";
    if (!(key & variant::general)) {
        defines += "#define MATERIAL_VARIANT\n";
        const auto flag = [&](const char* name, std::uint32_t bit) {
            defines += std::string("#define ") + name + ((key & bit) ? " true\n" : " false\n");
        };
        flag("LIT", variant::lit);
        flag("HAS_BASE_TEXTURE", variant::baseTexture);
        flag("HAS_ROUGHNESS_TEXTURE", variant::roughnessTexture);
        flag("HAS_METALLIC_TEXTURE", variant::metallicTexture);
        flag("HAS_SPECULAR_TEXTURE", variant::specularTexture);
        flag("HAS_NORMAL_TEXTURE", variant::normalTexture);
        flag("HAS_OPACITY_TEXTURE", variant::opacityTexture);
        defines += "#define DIRECTIONAL_COUNT " + std::to_string((key >> variant::directionalShift) & 7u) + "\n";
        defines += "#define POINT_COUNT " + std::to_string((key >> variant::pointShift) & 15u) + "\n";
        flag("SKINNED", variant::skinned);
        defines += (key & variant::cutout) ? "#define CUTOUT 1\n" : "#define CUTOUT 0\n";
    }
    std::string source(shader);
    // The shading shared with the fragment shader goes to the vertex shader of a vertex-lit variant.
    if (shader == shaders::fragment || (key & variant::vertexLit)) defines += shaders::lighting;
    source.insert(source.find('\n') + 1, defines);
    return source;
}

// Room for the shader compiler's or linker's complaint.
constexpr GLsizei kShaderLogLength = 2048;

struct UniformLocations {
    // Transform and skinning.
    GLint model, normalMatrix, viewProjection, skinned;
    // Material.
    GLint lit, baseColor, hasBaseTexture, roughness, hasRoughnessTexture, metallic, hasMetallicTexture;
    GLint specular, hasSpecularTexture, hasNormalTexture, opacity, hasOpacityTexture, transparent;
    GLint opacityThreshold, toneMap, twoSided, premultiplied;
    // Camera and lights.
    GLint cameraPosition, directionalCount, directionalDirection, directionalColor;
    GLint pointCount, pointPosition, pointColor, pointRadius;
    // Environment.
    GLint irradiance, environmentScale, environmentMaxLod, reflection, reflectionAtRoughness;
    // Thin lines.
    GLint pixelScale;
};

// A linked program, the frame whose shared uniforms (camera, lights, environment) it holds and the
// roughness its reflection harmonics are mixed for (negative: none yet this frame).
struct Program {
    GLuint id = 0;
    UniformLocations u{};
    std::uint64_t frame = 0; // the frame whose shared uniforms it holds
    std::uint64_t used = 0;  // the last frame that drew with it
    float reflectionRoughness = -1.0f;
};

// The environment as every program of one frame reads it.
struct FrameEnvironment {
    glm::vec3 irradiance[kIrradianceCoefficients];
    float scale = 0.0f;
    float maxLod = 0.0f;
    std::vector<glm::vec3> reflection; // the harmonics of levels 0 to maxLod, scaled
};

// What the frame is seen from, worked out once from the camera and the target.
struct FrameView {
    glm::mat4 viewProjection;
    glm::vec3 cameraPosition;
    glm::vec3 viewForward; // unit length, the way the camera looks
    bool reversedDepth;    // depth runs from 1 at the near plane to 0 far away (clip control)
    DetailView detail;     // how lengths map to pixels, for the choice of levels
    float pixelScale;      // the pixels a unit spans a unit in front of the camera
    // The whole picture's viewport, moved so that the part of it drawn lands at the target's lower
    // left corner, and that part's size (the target may be larger): a part is drawn with the whole
    // picture's projection, so its pixels are the whole picture's there.
    glm::ivec2 viewportOrigin;
    glm::ivec2 pictureSize;
    glm::ivec2 drawnSize;
};

// A rectangle of a target's pixels in GL's rows (from the bottom), grown to hold the points added;
// whole when one of them could not be placed (at or behind the camera's plane, or not a number).
struct TargetBounds {
    float left = std::numeric_limits<float>::infinity(), bottom = std::numeric_limits<float>::infinity();
    float right = -std::numeric_limits<float>::infinity(), top = -std::numeric_limits<float>::infinity();
    bool whole = false;

    void add(glm::vec2 point) {
        left = std::min(left, point.x);
        right = std::max(right, point.x);
        bottom = std::min(bottom, point.y);
        top = std::max(top, point.y);
    }
};

struct DrawItem {
    const MeshResource::Part* part;
    const GpuCache::Part* gpu;
    const Material* material;
    std::uint32_t firstIndex; // the range of the part's index buffer drawn: its level of detail
    std::uint32_t indexCount;
    glm::mat4 model;
    float depth;        // distance along the view direction, for sorting transparent parts
    std::size_t order;  // position in the walk, so equal depths keep the tree's order
    int jointSet;       // index into the frame's joint matrix sets, or -1 (rigid or bind pose)
    std::uint64_t mesh; // the mesh resource's identifier
    bool thinLine;      // drawn as a thin line (with the transparent parts)
    // The mean area of its drawn triangles in this frame's picture, in pixels (infinity: unknown).
    float trianglePixels;
    float pixelsPerUnit;    // the most a unit of it spans in this frame's picture (pixelsPerUnitOf)
    TargetBounds footprint; // the pixels it may cover (addFootprint)
};

struct WalkItem {
    const Entity* entity;
    glm::mat4 world;
};

// Lists one frame fills and the next one reuses: cleared, never shrunk, so a steady scene draws
// without allocating.
struct FrameScratch {
    std::vector<glm::vec3> directionalDirections, directionalColors, pointPositions, pointColors;
    std::vector<float> pointRadii;
    std::vector<DrawItem> opaque, transparent;
    std::vector<WalkItem> stack;
    std::vector<std::vector<glm::mat4>> jointSets;
    std::size_t jointSetsUsed = 0;
    std::vector<glm::mat4> jointWorld;
    std::vector<const Entity*> trees;
    // Textures drawn this frame that are not complete on the GPU.
    std::vector<std::shared_ptr<TextureResource>> pending;
    std::size_t nextOrder = 0; // walk position of the next drawable part
    int boundJointSet = -1;    // the joint set in the joint buffer, or -1 before the first

    void clear() {
        directionalDirections.clear();
        directionalColors.clear();
        pointPositions.clear();
        pointColors.clear();
        pointRadii.clear();
        opaque.clear();
        transparent.clear();
        pending.clear();
        stack.clear();
        jointSetsUsed = 0;
        nextOrder = 0;
        boundJointSet = -1;
    }
};

const Material& fallbackMaterial() {
    static const Material grey = [] {
        PhysicallyBasedMaterial m;
        m.baseColor.tint = Color(0.6f, 0.6f, 0.6f);
        return Material(m);
    }();
    return grey;
}

RGBA8Image studioSky() {
    // A soft grey studio: brighter above, darker below the horizon.
    RGBA8Image image(64, 32);
    for (int y = 0; y < image.height; ++y) {
        float t = (y + 0.5f) / image.height; // 0 at the zenith
        float value = t < 0.5f ? 150.0f - 40.0f * t : 130.0f - 120.0f * (t - 0.5f);
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t* p = image.pixel(x, y);
            p[0] = p[1] = static_cast<std::uint8_t>(value);
            p[2] = static_cast<std::uint8_t>(std::min(255.0f, value + 4.0f));
            p[3] = 255;
        }
    }
    return image;
}

// One studio for every renderer of the process, so that renderers sharing a cache share its sky.
const std::shared_ptr<EnvironmentResource>& studio() {
    static const std::shared_ptr<EnvironmentResource> environment =
        EnvironmentResource::generate(studioSky(), "studio");
    return environment;
}

// The compiler's or linker's log of a shader or program.
template <typename GetLog> std::string infoLog(GetLog getLog, GLuint object) {
    char log[kShaderLogLength] = {};
    getLog(object, kShaderLogLength - 1, nullptr, log);
    return log;
}

// The colour a target is cleared to: sRGB-encoded with premultiplied alpha.
glm::vec4 premultipliedSrgb(const Color& color) {
    const glm::vec3 linear = color.linear();
    const float alpha = std::clamp(color.alpha, 0.0f, 1.0f);
    return {linearToSrgb(linear.r) * alpha, linearToSrgb(linear.g) * alpha, linearToSrgb(linear.b) * alpha, alpha};
}

// The material a part is drawn with: its own, the model's last when it names one past the end,
// or none (the fallback) when the model has none.
const Material* materialOf(const MeshResource::Part& part, const std::vector<Material>& materials) {
    if (materials.empty()) return nullptr;
    return part.materialIndex < materials.size() ? &materials[part.materialIndex] : &materials.back();
}

// Calls f with each texture slot of the material (empty ones too).
template <typename F> void forEachTexture(const Material& material, F f) {
    if (auto* lit = std::get_if<PhysicallyBasedMaterial>(&material)) {
        for (const auto* texture : {&lit->baseColor.texture, &lit->roughness.texture, &lit->metallic.texture,
                                    &lit->specular.texture, &lit->normal.texture, &lit->blending.opacity.texture})
            f(*texture);
    } else {
        const auto& unlit = std::get<UnlitMaterial>(material);
        f(unlit.color.texture);
        f(unlit.blending.opacity.texture);
    }
}

// The mean area in pixels of the triangles drawn of a part, from its surface's area and their
// count, or infinity when it is not known (a skinned part before its joint spheres are in).
float trianglePixels(const GpuCache::Part& gpu, std::uint32_t indexCount, float pixelsPerUnit) {
    const bool spheresKnown = !gpu.skinned || !gpu.joints.empty();
    if (!spheresKnown || pixelsPerUnit < 0.0f || indexCount < 3) return std::numeric_limits<float>::infinity();
    return gpu.surfaceArea / static_cast<float>(indexCount / 3) * pixelsPerUnit * pixelsPerUnit;
}

bool isTransparent(const Material* material) {
    if (!material) return false;
    return std::visit([](const auto& m) { return m.blending.mode == Blending::Mode::transparent; }, *material);
}

bool isThinLine(const Material* material) {
    return material && std::visit([](const auto& m) { return m.thinLine; }, *material);
}

// Joint matrices of a skinned model in its own space (joint pose times inverse bind), or none
// when the pose does not match the skeleton.
bool skinMatrices(const MeshResource& mesh, const std::vector<Transform>& joints, std::vector<glm::mat4>& world,
                  std::vector<glm::mat4>& out) {
    const auto& skeleton = mesh.skeleton();
    if (!skeleton) return false;
    const std::size_t count = skeleton->jointNames.size();
    if (count == 0 || count > static_cast<std::size_t>(shaders::maxJoints) || joints.size() != count) return false;
    world.resize(count);
    out.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
        glm::mat4 local = joints[j].matrix();
        int parent = skeleton->parentIndices[j];
        world[j] = parent >= 0 ? world[static_cast<std::size_t>(parent)] * local : local;
        out[j] = world[j] * skeleton->inverseBindPoseMatrices[j];
    }
    return true;
}

// An opaque draw as a layer of still parts remembers it: what its pixels depend on beyond what
// the whole frame shares. A posed skinned part is never still (its pose is not kept).
struct StillDraw {
    bool candidate = false;
    std::uint64_t mesh = 0;
    const MeshResource::Part* part = nullptr;
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    glm::mat4 model{1.0f};
    bool hasMaterial = false;
    Material material;
};

bool isCandidate(const DrawItem& item) { return !(item.gpu->skinned && item.jointSet >= 0); }

// Whether the draw is as it was remembered (a matrix that is not a number never is).
bool drawsAsBefore(const StillDraw& before, const DrawItem& item) {
    return before.candidate && isCandidate(item) && before.mesh == item.mesh && before.part == item.part &&
           before.firstIndex == item.firstIndex && before.indexCount == item.indexCount && before.model == item.model &&
           before.hasMaterial == (item.material != nullptr) &&
           (!item.material || drawsSame(before.material, *item.material));
}

void remember(StillDraw& into, const DrawItem& item) {
    into.candidate = isCandidate(item);
    into.mesh = item.mesh;
    into.part = item.part;
    into.firstIndex = item.firstIndex;
    into.indexCount = item.indexCount;
    into.model = item.model;
    into.hasMaterial = item.material != nullptr;
    if (item.material) into.material = *item.material; // the same alternative: assigned in place
}

// What every draw of a frame shares that its pixels depend on: the view and viewport, the target's
// size and samples, the background, the lights, the sky and the shader settings.
struct StillFrame {
    glm::mat4 viewProjection{1.0f};
    glm::vec3 cameraPosition{0.0f};
    glm::ivec2 viewportOrigin{0}, pictureSize{0}, targetSize{0};
    int samples = -1;
    bool reversedDepth = false;
    glm::vec4 clear{0.0f};
    std::uint64_t sky = 0;
    float environmentScale = 0.0f;
    bool materialShaders = false;
    bool sampledReflections = false;
    float vertexLitTrianglePixels = 0.0f;
    std::vector<glm::vec3> directionalDirections, directionalColors, pointPositions, pointColors;
    std::vector<float> pointRadii;

    bool operator==(const StillFrame&) const = default;
};

// Of a few slots that each keep something of the last frames drawn into one target (its serial in
// `target`, 0 for none; the frame number it last served in `used`): the target's, or the one used
// longest ago.
template <typename Slot, std::size_t count> Slot& slotFor(std::array<Slot, count>& slots, std::uint64_t target) {
    Slot* chosen = &slots[0];
    for (Slot& slot : slots) {
        if (slot.target == target) return slot;
        if (slot.used < chosen->used) chosen = &slot;
    }
    return *chosen;
}

// The layer of still parts kept for one target: the last frame drawn into it, which of its opaque
// draws the layer's picture holds, and that picture (colour and depth, the target's size).
struct StillLayer {
    std::uint64_t target = 0;            // the serial of the target it serves; 0: none
    std::uint64_t used = 0;              // the frame number it last served
    std::optional<RenderTarget> picture; // held in place: making one allocates nothing of ours
    bool valid = false;                  // the picture holds the layered draws of the last frame
    StillFrame frame;
    std::vector<StillDraw> last;
    std::vector<char> layered;
    std::vector<std::uint32_t> stillFor; // the frames each draw has been as it is
    std::vector<std::uint32_t> programs; // the variants the picture was drawn with

    void forget() {
        valid = false;
        last.clear();
        layered.clear();
        stillFor.clear();
        programs.clear();
        picture.reset();
    }
};

// Lines the layer's memory of the last frame's opaque draws up with this frame's when draws came
// or went (a mouth that opens, a prop that shows): the draws before the first change and after the
// last keep what was remembered of them, those between start afresh. Gives false when the layer's
// picture held one of the draws that went.
bool realign(StillLayer& layer, const std::vector<DrawItem>& opaque) {
    const std::size_t before = layer.last.size(), now = opaque.size();
    const auto sameDraw = [&](std::size_t old, std::size_t i) {
        return layer.last[old].mesh == opaque[i].mesh && layer.last[old].part == opaque[i].part;
    };
    std::size_t head = 0, tail = 0;
    while (head < before && head < now && sameDraw(head, head)) ++head;
    while (tail < before - head && tail < now - head && sameDraw(before - 1 - tail, now - 1 - tail)) ++tail;
    bool kept = true;
    for (std::size_t old = head; old < before - tail; ++old)
        if (layer.layered[old]) kept = false;
    const auto move = [&](std::size_t from, std::size_t to) {
        layer.last[to] = layer.last[from];
        layer.layered[to] = layer.layered[from];
        layer.stillFor[to] = layer.stillFor[from];
    };
    if (now > before) {
        layer.last.resize(now);
        layer.layered.resize(now);
        layer.stillFor.resize(now);
        for (std::size_t k = 0; k < tail; ++k) move(before - 1 - k, now - 1 - k);
    } else {
        for (std::size_t k = 0; k < tail; ++k) move(before - tail + k, now - tail + k);
        layer.last.resize(now);
        layer.layered.resize(now);
        layer.stillFor.resize(now);
    }
    for (std::size_t i = head; i < now - tail; ++i) {
        layer.last[i] = StillDraw{};
        layer.layered[i] = 0;
        layer.stillFor[i] = 0;
    }
    return kept;
}

// Targets whose layers are kept at once (a view each), and the largest target given a layer: its
// picture costs 8 bytes a pixel.
constexpr std::size_t kStillLayers = 4;
constexpr long long kStillLayerMostPixels = 1024 * 1024;

// A layer is drawn from the parts that have been still for a few frames (a part that moves now and
// then would make it drawn again and again) when they hold at least a quarter of the frame's opaque
// triangles, and drawn again with more of them when such parts outside it hold a fifth.
constexpr std::uint32_t kSettledFrames = 4;
constexpr std::size_t kStillLayerShare = 4;
constexpr std::size_t kStillOutsideShare = 5;

enum class StillPlan { none, reuse, redraw };

// Frames a linked program may go unused, once the cache has let copies go, before it is deleted.
// llvmpipe holds some 3.7 MB of compiled code and state for each program (a desktop cat draws with
// 7), so the programs of a species, coat or theme that is no longer shown go with its meshes and
// textures; one needed again is linked again (tens of milliseconds on the drawing thread).
constexpr std::uint64_t kProgramIdleFrames = 60;

// Frames the renderer may draw into other targets before a layer whose target drew none lets go of
// its picture and of its copies of the draws (their materials hold textures): a preview closed or
// a window of a theme that ended would keep them until another target took the layer.
constexpr std::uint64_t kStillLayerIdleFrames = 60;

// How far the edge filter walks along an edge each way: runs of up to twice as many pixels, edges
// as shallow as one step in 20, are ramped whole.
constexpr int kEdgeSteps = 10;
// The filter goes over the tiles of this many pixels square that something was drawn over, grown
// by kEdgeMargin pixels: a pixel whose own colour and its four neighbours' are the background's
// comes out as it is, so only those within a pixel of a drawn one may change (the margin also
// holds the rounding of projected bounds and thin lines widened past their tubes). The rest holds
// nothing drawn, and is cleared to the background.
constexpr int kEdgeTile = 16;
constexpr int kEdgeMargin = 3;

} // namespace

struct Renderer::Impl {
    Impl(const ProcAddressLoader& loader, std::shared_ptr<GpuCache> given)
        : gl(loader), cache(given ? std::move(given) : std::make_shared<GpuCache>(gl)) {}

    Functions gl;
    const bool softwareRasteriser = isSoftwareRenderer(gl.renderer);
    std::shared_ptr<GpuCache> cache;
    std::unordered_map<std::uint32_t, GLuint> vertexShaders; // by their bits of the variant
    std::unordered_map<std::uint32_t, Program> programs;
    Program* current = nullptr;
    UniformLocations u{}; // the current program's
    std::uint64_t frameNumber = 0;
    std::uint64_t releasesSeen = 0;      // the cache's releases() when last looked at
    std::uint64_t programSweepFrame = 0; // when to drop the programs left idle, or 0
    FrameView frameView{};
    FrameEnvironment environment;
    // The sky whose harmonics levelHarmonics holds (its identifier), unscaled.
    std::uint64_t harmonicsSky = 0;
    std::vector<glm::vec3> levelHarmonics;
    bool materialShaders = true;
    bool sampledReflections = false;
    float vertexLitTrianglePixels = 0.0f;               // the frame's
    GpuCache::Detail detail = GpuCache::Detail::levels; // the frame's
    float levelErrorPixels = kDefaultLevelErrorPixels;  // the frame's
    // The bound's step of the last frames drawn into a few targets (chooseLevels).
    struct LevelStepMemo {
        std::uint64_t target = 0; // its serial; 0: none
        int step = 0;
        std::uint64_t used = 0;
    };
    std::array<LevelStepMemo, 4> levelSteps{};
    GLuint jointBuffer = 0;
    GLuint whiteTexture = 0;
    // The edge filter's program (linked when first used) and the vertex array of the corners it
    // draws.
    GLuint edgeProgram = 0;
    GLuint edgeVertexArray = 0;
    GLuint edgeBuffer = 0;                         // the corners of what the filter goes over, in clip space
    std::size_t edgeBufferBytes = 0;               // its room
    std::vector<std::uint8_t> edgeTiles;           // the tiles of the drawn part that something was drawn over
    mutable std::vector<TargetBounds> jointBounds; // a skinned draw's joints' boxes (forEachFootprintBox)
    std::vector<glm::vec2> edgeCorners;
    GLint edgeTexel = -1, edgeLast = -1;
    int premultipliedUnits = 0; // a bit for each texture unit whose bound texture is premultiplied
    FrameScratch scratch;
    std::array<StillLayer, kStillLayers> stillLayers;
    StillFrame stillFrame;        // the frame being drawn, as a layer compares it
    Statistics stats;             // of the frame being drawn
    GpuCache::Uploads uploads{0}; // of the frame being drawn

    // Set-up: the vertex shader, the joint buffer and the stand-ins for missing things; programs
    // are linked when a draw first needs them.
    void build();
    GLuint compile(GLenum type, const char* source);
    Program linkProgram(std::uint32_t key);
    void dropIdlePrograms();
    UniformLocations locateUniforms(GLuint program);
    void connectSamplersAndJoints(GLuint program);
    void makeJointBuffer();
    void makeWhiteTexture();

    // Textures the frame draws that are not complete on the GPU, and their uploads.
    void notePending(const std::shared_ptr<TextureResource>& texture);
    void notePendingTextures(const Material& material);
    void uploadPending();
    void bindTexture(TextureUnit unit, GLint flag, const std::shared_ptr<TextureResource>& resource);
    void markPremultiplied(TextureUnit unit, bool premultiplied);
    void releaseAll();

    // One frame, in the order Renderer::renderTrees runs the steps.
    void beginFrame(std::size_t uploadBudget);
    // The view of a picture of pictureSize of which the part `drawn` (from its top left corner)
    // goes into the target.
    FrameView viewOf(const glm::mat4& cameraWorld, const PerspectiveCamera& camera, glm::ivec2 pictureSize,
                     const PixelRect& drawn, const RenderTarget& target) const;
    void gather(const Entity* const* roots, std::size_t rootCount, const FrameView& view, const Settings& settings);
    void gather(const SceneSnapshot& snapshot, const FrameView& view, const Settings& settings);
    void gatherDirectionalLight(const DirectionalLight::Component& light, const glm::mat4& world, float exposure);
    void gatherPointLight(const PointLight::Component& light, const glm::mat4& world, float exposure);
    void gatherModel(const std::shared_ptr<MeshResource>& mesh, const std::vector<Material>& materials,
                     const std::vector<Transform>& joints, const glm::mat4& world, const FrameView& view);
    int poseJoints(const MeshResource& mesh, const std::vector<Transform>& joints);
    float pixelsPerUnitOf(const GpuCache::Part& gpu, const MeshResource::Part& part, const glm::mat4& world,
                          int jointSet, const FrameView& view) const;
    const DetailLevel* levelOf(const GpuCache::Part& gpu, float pixelsPerUnit) const;
    void sortTransparentFarToNear();
    void draw(const Settings& settings, const FrameView& view, RenderTarget& target, Statistics& lastFrame);
    void prepareTarget(RenderTarget& target, const FrameView& view, const Color& background, bool whole, bool clear);
    StillLayer& stillLayerFor(const RenderTarget& target);
    StillPlan planStill(StillLayer& layer, const RenderTarget& target, const FrameView& view, const Settings& settings);
    void drawStillLayer(StillLayer& layer, const RenderTarget& target, const FrameView& view, const Color& background);
    void copyStillLayer(const StillLayer& layer, RenderTarget& target, const FrameView& view);
    void prepareEnvironment(const Settings& settings);
    std::uint32_t variantOf(const DrawItem& item, const Material& material, bool transparent) const;
    bool litAtVertices(const DrawItem& item, const PhysicallyBasedMaterial& material) const;
    void useProgram(std::uint32_t key);
    void setSharedUniforms();
    void setReflectionAtRoughness(float roughness);
    void setLightUniforms();
    void drawOpaquePass(const std::vector<char>* layered, bool copied);
    void drawTransparentPass();
    void filterEdges(RenderTarget& target, const FrameView& view, glm::vec4 clearColor);
    bool markDrawnTiles(const FrameView& view);
    void chooseLevels(const FrameView& view, const Settings& settings, const RenderTarget& target);
    void addFootprint(const DrawItem& item, const FrameView& view, TargetBounds& bounds) const;
    template <typename Box> bool forEachFootprintBox(const DrawItem& item, const FrameView& view, Box&& box) const;
    std::uint32_t drawPart(const DrawItem& item, bool transparent);
    void setTransformUniforms(const glm::mat4& model);
    void setSkinning(const DrawItem& item);
    FaceCulling setMaterialUniforms(const Material& material, bool transparent);
    FaceCulling setLitMaterial(const PhysicallyBasedMaterial& material, bool transparent);
    FaceCulling setUnlitMaterial(const UnlitMaterial& material, bool transparent);
    void setBaseColor(const Color& tint, const std::shared_ptr<TextureResource>& texture);
    void setOpacity(const Blending& blending, const std::optional<float>& threshold, bool transparent);
    void setCulling(FaceCulling culling, const glm::mat4& model);
    void restoreState(const FrameView& view);
    void finishFrame();
    void throwOnDriverError(const char* doing);
};

// ---- Set-up -------------------------------------------------------------------------------------

void Renderer::Impl::build() {
    makeJointBuffer();
    makeWhiteTexture();
}

GLuint Renderer::Impl::compile(GLenum type, const char* source) {
    GLuint shader = gl.CreateShader(type);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        const std::string log = infoLog(gl.GetShaderInfoLog, shader);
        gl.DeleteShader(shader);
        throw RenderError("The renderer's shader could not be compiled: " + log);
    }
    return shader;
}

namespace {

// The bits of a variant its vertex shader is compiled for: a vertex-lit variant's vertex shader
// shades with the material's constants too.
std::uint32_t vertexKeyOf(std::uint32_t key) {
    return (key & variant::vertexLit) ? key : key & (variant::general | variant::skinned | variant::thinLine);
}

} // namespace

// Links the variant's program, leaving it in use. Variants that differ only in their fragment
// shader share a vertex shader.
Program Renderer::Impl::linkProgram(std::uint32_t key) {
    const std::uint32_t vertexKey = vertexKeyOf(key);
    auto found = vertexShaders.find(vertexKey);
    if (found == vertexShaders.end())
        found = vertexShaders
                    .emplace(vertexKey, compile(GL_VERTEX_SHADER, variantSource(shaders::vertex, vertexKey).c_str()))
                    .first;
    const GLuint vertexShader = found->second;
    const GLuint fragmentShader = compile(GL_FRAGMENT_SHADER, variantSource(shaders::fragment, key).c_str());
    Program result;
    result.id = gl.CreateProgram();
    gl.AttachShader(result.id, vertexShader);
    gl.AttachShader(result.id, fragmentShader);
    gl.BindFragDataLocation(result.id, 0, "fragColor");
    gl.LinkProgram(result.id);
    gl.DetachShader(result.id, fragmentShader);
    gl.DetachShader(result.id, vertexShader);
    gl.DeleteShader(fragmentShader);
    GLint ok = 0;
    gl.GetProgramiv(result.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        const std::string log = infoLog(gl.GetProgramInfoLog, result.id);
        gl.DeleteProgram(result.id);
        throw RenderError("The renderer's shaders could not be linked: " + log);
    }
    gl.UseProgram(result.id);
    result.u = locateUniforms(result.id);
    connectSamplersAndJoints(result.id);
    return result;
}

// A variant's program has no uniforms for what its constants fix: their locations are -1, which
// GL ignores.
UniformLocations Renderer::Impl::locateUniforms(GLuint program) {
    auto at = [&](const char* name) { return gl.GetUniformLocation(program, name); };
    return {.model = at("uModel"),
            .normalMatrix = at("uNormalMatrix"),
            .viewProjection = at("uViewProjection"),
            .skinned = at("uSkinned"),
            .lit = at("uLit"),
            .baseColor = at("uBaseColor"),
            .hasBaseTexture = at("uHasBaseTexture"),
            .roughness = at("uRoughness"),
            .hasRoughnessTexture = at("uHasRoughnessTexture"),
            .metallic = at("uMetallic"),
            .hasMetallicTexture = at("uHasMetallicTexture"),
            .specular = at("uSpecular"),
            .hasSpecularTexture = at("uHasSpecularTexture"),
            .hasNormalTexture = at("uHasNormalTexture"),
            .opacity = at("uOpacity"),
            .hasOpacityTexture = at("uHasOpacityTexture"),
            .transparent = at("uTransparent"),
            .opacityThreshold = at("uOpacityThreshold"),
            .toneMap = at("uToneMap"),
            .twoSided = at("uTwoSided"),
            .premultiplied = at("uPremultiplied"),
            .cameraPosition = at("uCameraPosition"),
            .directionalCount = at("uDirectionalCount"),
            .directionalDirection = at("uDirectionalDirection"),
            .directionalColor = at("uDirectionalColor"),
            .pointCount = at("uPointCount"),
            .pointPosition = at("uPointPosition"),
            .pointColor = at("uPointColor"),
            .pointRadius = at("uPointRadius"),
            .irradiance = at("uIrradiance"),
            .environmentScale = at("uEnvironmentScale"),
            .environmentMaxLod = at("uEnvironmentMaxLod"),
            .reflection = at("uReflection"),
            .reflectionAtRoughness = at("uReflectionAtRoughness"),
            .pixelScale = at("uPixelScale")};
}

void Renderer::Impl::connectSamplersAndJoints(GLuint program) {
    for (int unit = 0; unit < textureUnitCount; ++unit)
        gl.Uniform1i(gl.GetUniformLocation(program, kSamplerNames[unit]), unit);
    GLuint block = gl.GetUniformBlockIndex(program, "Joints");
    if (block != GL_INVALID_INDEX) gl.UniformBlockBinding(program, block, kJointBlockBinding);
}

void Renderer::Impl::makeJointBuffer() {
    gl.GenBuffers(1, &jointBuffer);
    gl.BindBuffer(GL_UNIFORM_BUFFER, jointBuffer);
    gl.BufferData(GL_UNIFORM_BUFFER, sizeof(glm::mat4) * shaders::maxJoints, nullptr, GL_DYNAMIC_DRAW);
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
}

// Bound in place of a missing map, so every sampler always has a texture.
void Renderer::Impl::makeWhiteTexture() {
    const std::uint8_t white[4] = {255, 255, 255, 255};
    gl.GenTextures(1, &whiteTexture);
    gl.BindTexture(GL_TEXTURE_2D, whiteTexture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// ---- GPU copies ---------------------------------------------------------------------------------

// Textures only go up with the frame's budget before drawing, so the list holds those not yet
// complete; a steady scene adds nothing to it.
void Renderer::Impl::notePending(const std::shared_ptr<TextureResource>& texture) {
    if (!texture) return;
    const GpuCache::Texture* entry = cache->find(texture->identifier());
    if (!entry || !entry->complete()) scratch.pending.push_back(texture);
}

void Renderer::Impl::notePendingTextures(const Material& material) {
    forEachTexture(material, [&](const std::shared_ptr<TextureResource>& texture) { notePending(texture); });
}

// Each texture once, coarse levels of all of them before the fine ones of any.
void Renderer::Impl::uploadPending() {
    auto& pending = scratch.pending;
    std::sort(pending.begin(), pending.end());
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
    cache->upload(pending, uploads);
    stats.texturesIncomplete =
        static_cast<std::size_t>(std::count_if(pending.begin(), pending.end(), [&](const auto& texture) {
            return !cache->find(texture->identifier())->complete();
        }));
    pending.clear(); // holds no resource past the frame
}

// Binds the resource's texture to the unit and sets its flag, or binds white and clears the flag.
void Renderer::Impl::bindTexture(TextureUnit unit, GLint flag, const std::shared_ptr<TextureResource>& resource) {
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    bool premultiplied = false;
    if (resource) {
        const GpuCache::Texture& entry = cache->texture(resource, uploads);
        gl.BindTexture(GL_TEXTURE_2D, entry.texture);
        gl.Uniform1i(flag, 1);
        premultiplied = entry.premultiplied;
    } else {
        gl.BindTexture(GL_TEXTURE_2D, whiteTexture);
        gl.Uniform1i(flag, 0);
    }
    markPremultiplied(unit, premultiplied);
}

void Renderer::Impl::markPremultiplied(TextureUnit unit, bool premultiplied) {
    if (premultiplied)
        premultipliedUnits |= 1 << unit;
    else
        premultipliedUnits &= ~(1 << unit);
}

// The renderer's own GL objects (the cache frees its copies when the last renderer lets it go);
// the context must be current.
void Renderer::Impl::releaseAll() {
    if (whiteTexture) gl.DeleteTextures(1, &whiteTexture);
    if (jointBuffer) gl.DeleteBuffers(1, &jointBuffer);
    if (edgeProgram) gl.DeleteProgram(edgeProgram);
    if (edgeVertexArray) gl.DeleteVertexArrays(1, &edgeVertexArray);
    if (edgeBuffer) gl.DeleteBuffers(1, &edgeBuffer);
    edgeProgram = edgeVertexArray = edgeBuffer = 0;
    edgeBufferBytes = 0;
    for (StillLayer& layer : stillLayers) layer.forget();
    for (const auto& [key, program] : programs) gl.DeleteProgram(program.id);
    programs.clear();
    current = nullptr;
    for (const auto& [key, shader] : vertexShaders) gl.DeleteShader(shader);
    vertexShaders.clear();
    whiteTexture = jointBuffer = 0;
}

// ---- One frame ----------------------------------------------------------------------------------

void Renderer::Impl::beginFrame(std::size_t uploadBudget) {
    gl.GetError(); // an error left by whoever drew before is not this frame's
    stats = {};
    uploads = GpuCache::Uploads(uploadBudget);
    scratch.clear();
    ++frameNumber;
    current = nullptr; // whoever drew since may have changed the program
}

FrameView Renderer::Impl::viewOf(const glm::mat4& cameraWorld, const PerspectiveCamera& camera, glm::ivec2 pictureSize,
                                 const PixelRect& drawn, const RenderTarget& target) const {
    if (drawn.width > target.width() || drawn.height > target.height())
        throw RenderError("A part of " + std::to_string(drawn.width) + " by " + std::to_string(drawn.height) +
                          " pixels does not fit a render target of " + std::to_string(target.width()) + " by " +
                          std::to_string(target.height()) + ".");
    const glm::mat4 view = glm::inverse(cameraWorld);
    const float aspect = static_cast<float>(pictureSize.x) / static_cast<float>(pictureSize.y);
    const bool reversed = gl.ClipControl != nullptr;
    const glm::mat4 projection = camera.projectionMatrix(aspect, reversed);
    return {.viewProjection = projection * view,
            .cameraPosition = glm::vec3(cameraWorld[3]),
            .viewForward = -glm::normalize(glm::vec3(cameraWorld[2])),
            .reversedDepth = reversed,
            // Levels are chosen by the whole picture's pixels, whatever part of it is drawn.
            .detail = DetailView::of(cameraWorld, projection, pictureSize.y, camera.camera.near),
            .pixelScale = 0.5f * projection[1][1] * static_cast<float>(pictureSize.y),
            // GL counts rows from the bottom.
            .viewportOrigin = {-drawn.x, -(pictureSize.y - drawn.y - drawn.height)},
            .pictureSize = pictureSize,
            .drawnSize = {drawn.width, drawn.height}};
}

// Walks the trees depth first in child order, collecting lights and drawable parts; a disabled
// entity hides its whole subtree.
void Renderer::Impl::gather(const Entity* const* roots, std::size_t rootCount, const FrameView& view,
                            const Settings& settings) {
    detail = settings.levelsOfDetail ? GpuCache::Detail::levels : GpuCache::Detail::whole;
    std::vector<WalkItem>& stack = scratch.stack;
    for (std::size_t i = rootCount; i-- > 0;)
        if (roots[i]->isActive()) stack.push_back({roots[i], roots[i]->transformMatrix(nullptr)});
    while (!stack.empty()) {
        const WalkItem item = stack.back();
        stack.pop_back();
        const Entity* e = item.entity;
        if (auto* light = dynamic_cast<const DirectionalLight*>(e))
            gatherDirectionalLight(light->light, item.world, settings.exposure);
        else if (auto* point = dynamic_cast<const PointLight*>(e))
            gatherPointLight(point->light, item.world, settings.exposure);
        else if (auto* model = dynamic_cast<const ModelEntity*>(e); model && model->model)
            gatherModel(model->model->mesh, model->model->materials, model->jointTransforms, item.world, view);
        const auto& children = e->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if ((*it)->isEnabled) stack.push_back({it->get(), item.world * (*it)->transform.matrix()});
    }
}

// The same from a snapshot, which holds what the walk would find in the order it would find it.
void Renderer::Impl::gather(const SceneSnapshot& snapshot, const FrameView& view, const Settings& settings) {
    detail = settings.levelsOfDetail ? GpuCache::Detail::levels : GpuCache::Detail::whole;
    for (const auto& light : snapshot.directionalLights())
        gatherDirectionalLight(light.light, light.world, settings.exposure);
    for (const auto& light : snapshot.pointLights()) gatherPointLight(light.light, light.world, settings.exposure);
    for (const auto& model : snapshot.models())
        gatherModel(model.mesh, model.materials, model.joints, model.world, view);
}

// The light shines along its local -z; beyond the shader's room for lights, the rest are left out.
void Renderer::Impl::gatherDirectionalLight(const DirectionalLight::Component& light, const glm::mat4& world,
                                            float exposure) {
    if (scratch.directionalDirections.size() >= static_cast<std::size_t>(shaders::maxDirectionalLights)) return;
    const glm::vec3 direction = glm::vec3(world * glm::vec4(0, 0, -1, 0));
    if (glm::dot(direction, direction) > 0.0f) {
        scratch.directionalDirections.push_back(glm::normalize(direction));
        scratch.directionalColors.push_back(light.color.linear() * light.intensity * exposure);
    }
}

// The light's lumens spread over the whole sphere give its candela; one that reaches no distance, or
// beyond the shader's room for lights, is left out.
void Renderer::Impl::gatherPointLight(const PointLight::Component& light, const glm::mat4& world, float exposure) {
    if (scratch.pointPositions.size() < static_cast<std::size_t>(shaders::maxPointLights) &&
        light.attenuationRadius > 0.0f) {
        scratch.pointPositions.push_back(glm::vec3(world[3]));
        scratch.pointColors.push_back(light.color.linear() * (light.intensity / (4.0f * std::numbers::pi_v<float>)) *
                                      exposure);
        scratch.pointRadii.push_back(light.attenuationRadius);
    }
}

// One draw per part of the model's mesh, into the opaque or the transparent list by its material.
void Renderer::Impl::gatherModel(const std::shared_ptr<MeshResource>& resource, const std::vector<Material>& materials,
                                 const std::vector<Transform>& joints, const glm::mat4& world, const FrameView& view) {
    if (!resource) return;
    const GpuCache::Mesh& gpu = cache->mesh(resource, uploads, detail);
    const int jointSet = resource->skeleton() ? poseJoints(*resource, joints) : -1;
    for (std::size_t i = 0; i < resource->parts().size(); ++i) {
        const MeshResource::Part& part = resource->parts()[i];
        const GpuCache::Part& gpuPart = gpu.parts[i];
        const Material* material = materialOf(part, materials);
        if (material) notePendingTextures(*material);
        const glm::vec3 centre(world * glm::vec4(part.bounds.center(), 1.0f));
        const float pixelsPerUnit = pixelsPerUnitOf(gpuPart, part, world, jointSet, view);
        const bool thinLine = isThinLine(material);
        if (thinLine && !gpuPart.lineBuffer) cache->prepareLine(*resource, i);
        // Whole for now: chooseLevels picks the level once the frame's parts are all in.
        const DrawItem draw{.part = &part,
                            .gpu = &gpuPart,
                            .material = material,
                            .firstIndex = 0,
                            .indexCount = static_cast<std::uint32_t>(gpuPart.indexCount),
                            .model = world,
                            .depth = glm::dot(centre - view.cameraPosition, view.viewForward),
                            .order = scratch.nextOrder++,
                            .jointSet = jointSet,
                            .mesh = resource->identifier(),
                            .thinLine = thinLine,
                            .trianglePixels = 0.0f,
                            .pixelsPerUnit = pixelsPerUnit,
                            .footprint = {}};
        (isTransparent(material) || thinLine ? scratch.transparent : scratch.opaque).push_back(draw);
    }
}

// The most pixels a unit of the part spans in this frame, or a negative number when that is not
// known (a skinned part posed beyond its joint spheres). A rigid part's world matrix stretches it
// by at most its largest scale, at the pixels a unit spans within the part's bounding sphere. A
// posed skinned vertex is a weighted mean of its joints' transforms of it, so it lies within the
// joint spheres as posed, and is stretched by at most the largest scale of those transforms.
float Renderer::Impl::pixelsPerUnitOf(const GpuCache::Part& gpu, const MeshResource::Part& part, const glm::mat4& world,
                                      int jointSet, const FrameView& view) const {
    if (gpu.skinned && jointSet >= 0) {
        const std::vector<glm::mat4>& pose = scratch.jointSets[static_cast<std::size_t>(jointSet)];
        float scale = 0.0f, pixels = 0.0f;
        for (const JointSphere& sphere : gpu.joints) {
            if (sphere.joint >= pose.size()) return -1.0f;
            const glm::mat4 posed = world * pose[sphere.joint];
            const float stretch = largestScale(posed);
            scale = std::max(scale, stretch);
            pixels = std::max(pixels, view.detail.pixelsPerUnit(glm::vec3(posed * glm::vec4(sphere.centre, 1.0f)),
                                                                sphere.radius * stretch));
        }
        return scale * pixels;
    }
    const float scale = largestScale(world);
    const glm::vec3 centre(world * glm::vec4(part.bounds.center(), 1.0f));
    return scale * view.detail.pixelsPerUnit(centre, part.bounds.boundingRadius() * scale);
}

// The part's level for this frame, or null to draw it whole (no levels, or none asked for). The
// error of a level is in the part's bind-pose units, drawn at most pixelsPerUnit pixels a unit.
const DetailLevel* Renderer::Impl::levelOf(const GpuCache::Part& gpu, float pixelsPerUnit) const {
    if (detail == GpuCache::Detail::whole || gpu.levels.empty() || pixelsPerUnit < 0.0f) return nullptr;
    return &gpu.levels[chooseLevel(gpu.levels, pixelsPerUnit, levelErrorPixels)];
}

// Finds each draw's footprint, and from them all the frame's bound on a level's error (it grows
// with the span of what the picture shows, LevelErrorStep), then each part's level under that
// bound. A thin line's level strays from the tube as modelled, but the tube is drawn widened to a
// line's pixels, where a coarser ring shows as a narrower, flatter line: it is drawn whole.
void Renderer::Impl::chooseLevels(const FrameView& view, const Settings& settings, const RenderTarget& target) {
    TargetBounds shown;
    for (std::vector<DrawItem>* list : {&scratch.opaque, &scratch.transparent})
        for (DrawItem& item : *list) {
            item.footprint = {};
            addFootprint(item, view, item.footprint);
            const TargetBounds& f = item.footprint;
            shown.whole = shown.whole || f.whole;
            if (f.whole) continue;
            // Only what lies in the drawn part of the picture.
            const glm::vec2 low = glm::max(glm::vec2(f.left, f.bottom), glm::vec2(0.0f));
            const glm::vec2 high = glm::min(glm::vec2(f.right, f.top), glm::vec2(view.drawnSize));
            if (!(high.x >= low.x && high.y >= low.y)) continue;
            shown.add(low);
            shown.add(high);
        }
    int step = 0;
    if (!shown.whole && shown.right > shown.left && shown.top > shown.bottom) {
        LevelStepMemo& memo = slotFor(levelSteps, target.serial());
        const std::optional<int> last = memo.target == target.serial() ? std::optional<int>(memo.step) : std::nullopt;
        step =
            LevelErrorStep::of(settings.levelErrorSpanPixels, shown.right - shown.left, shown.top - shown.bottom, last);
        memo = {.target = target.serial(), .step = step, .used = frameNumber};
    }
    levelErrorPixels = LevelErrorStep::bound(settings.levelErrorPixels, step);
    stats.levelErrorPixels = levelErrorPixels;
    for (std::vector<DrawItem>* list : {&scratch.opaque, &scratch.transparent})
        for (DrawItem& item : *list) {
            const DetailLevel* level = item.thinLine ? nullptr : levelOf(*item.gpu, item.pixelsPerUnit);
            if (level) {
                item.firstIndex = level->firstIndex;
                item.indexCount = level->indexCount;
            }
            item.trianglePixels = trianglePixels(*item.gpu, item.indexCount, item.pixelsPerUnit);
        }
}

// Fills the next free joint set with the model's pose; gives its index, or -1 when the pose does
// not fit the skeleton (the mesh is then drawn in its bind pose).
int Renderer::Impl::poseJoints(const MeshResource& mesh, const std::vector<Transform>& joints) {
    if (scratch.jointSetsUsed == scratch.jointSets.size()) scratch.jointSets.emplace_back();
    if (!skinMatrices(mesh, joints, scratch.jointWorld, scratch.jointSets[scratch.jointSetsUsed])) return -1;
    return static_cast<int>(scratch.jointSetsUsed++);
}

// Far to near; std::sort with the walk order as tie-break needs no temporary buffer.
void Renderer::Impl::sortTransparentFarToNear() {
    std::sort(scratch.transparent.begin(), scratch.transparent.end(), [](const DrawItem& a, const DrawItem& b) {
        return a.depth != b.depth ? a.depth > b.depth : a.order < b.order;
    });
}

// A target drawn whole is cleared and drawn beyond the drawn part too; one not cleared has its
// colour and depth copied in from a layer.
void Renderer::Impl::prepareTarget(RenderTarget& target, const FrameView& view, const Color& background, bool whole,
                                   bool clear) {
    const bool reversed = view.reversedDepth;
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.drawFramebuffer());
    gl.Viewport(view.viewportOrigin.x, view.viewportOrigin.y, view.pictureSize.x, view.pictureSize.y);
    if (reversed) gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    // What lies beyond the drawn part in a larger target is neither cleared nor drawn.
    if (!whole && (view.drawnSize.x < target.width() || view.drawnSize.y < target.height())) {
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(0, 0, view.drawnSize.x, view.drawnSize.y);
    } else {
        gl.Disable(GL_SCISSOR_TEST);
    }
    gl.Disable(GL_STENCIL_TEST);
    gl.Enable(GL_MULTISAMPLE);
    gl.DepthMask(GL_TRUE);
    const glm::vec4 clearColor = premultipliedSrgb(background);
    gl.ClearColor(clearColor.r, clearColor.g, clearColor.b, clearColor.a);
    gl.ClearDepth(reversed ? 0.0 : 1.0);
    if (clear) gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(reversed ? GL_GEQUAL : GL_LEQUAL);
}

// Which program draws the material: its variant, unless settings ask for the general shader.
std::uint32_t Renderer::Impl::variantOf(const DrawItem& item, const Material& material, bool transparent) const {
    std::uint32_t key = sampledReflections ? variant::sampledReflections : 0u;
    if (item.thinLine) key |= variant::thinLine;
    if (!materialShaders) return key | variant::general;
    if (item.gpu->skinned && item.jointSet >= 0) key |= variant::skinned;
    const auto has = [](const std::shared_ptr<TextureResource>& texture, std::uint32_t bit) {
        return texture ? bit : 0u;
    };
    if (auto* lit = std::get_if<PhysicallyBasedMaterial>(&material)) {
        key |= variant::lit | has(lit->baseColor.texture, variant::baseTexture) |
               has(lit->roughness.texture, variant::roughnessTexture) |
               has(lit->metallic.texture, variant::metallicTexture) |
               has(lit->specular.texture, variant::specularTexture) | has(lit->normal.texture, variant::normalTexture);
        if (transparent) key |= has(lit->blending.opacity.texture, variant::opacityTexture);
        if (lit->opacityThreshold) key |= variant::cutout;
        if (litAtVertices(item, *lit)) key |= variant::vertexLit;
        key |= static_cast<std::uint32_t>(scratch.directionalDirections.size()) << variant::directionalShift;
        key |= static_cast<std::uint32_t>(scratch.pointPositions.size()) << variant::pointShift;
    } else {
        const auto& unlit = std::get<UnlitMaterial>(material);
        key |= has(unlit.color.texture, variant::baseTexture);
        if (transparent) key |= has(unlit.blending.opacity.texture, variant::opacityTexture);
        if (unlit.opacityThreshold) key |= variant::cutout;
    }
    return key;
}

// Whether a part is shaded at its vertices: a lit, one-sided dielectric (a metal's reflections take
// its base colour of each pixel, a two-sided part turns its normal for the back faces) drawn with
// triangles no larger on average than the settings allow, but for a thin line.
bool Renderer::Impl::litAtVertices(const DrawItem& item, const PhysicallyBasedMaterial& material) const {
    return !item.thinLine && item.trianglePixels <= vertexLitTrianglePixels && !material.metallic.texture &&
           material.metallic.scale <= 0.0f && material.faceCulling != FaceCulling::none;
}

// Makes the variant's program current (linking it the first time), with the frame's shared
// uniforms set once a frame.
void Renderer::Impl::useProgram(std::uint32_t key) {
    auto found = programs.find(key);
    if (found == programs.end()) {
        found = programs.emplace(key, linkProgram(key)).first;
        current = nullptr;
    }
    Program& program = found->second;
    program.used = frameNumber;
    if (current != &program) {
        gl.UseProgram(program.id);
        current = &program;
        u = program.u;
    }
    if (program.frame != frameNumber) {
        setSharedUniforms();
        program.frame = frameNumber;
        program.reflectionRoughness = -1.0f;
    }
}

// What every draw of the frame shares: camera, lights and environment.
void Renderer::Impl::setSharedUniforms() {
    gl.UniformMatrix4fv(u.viewProjection, 1, GL_FALSE, glm::value_ptr(frameView.viewProjection));
    gl.Uniform3fv(u.cameraPosition, 1, glm::value_ptr(frameView.cameraPosition));
    gl.Uniform1f(u.pixelScale, frameView.pixelScale);
    setLightUniforms();
    gl.Uniform3fv(u.irradiance, kIrradianceCoefficients, glm::value_ptr(environment.irradiance[0]));
    gl.Uniform1f(u.environmentScale, environment.scale);
    gl.Uniform1f(u.environmentMaxLod, environment.maxLod);
    if (!environment.reflection.empty())
        gl.Uniform3fv(u.reflection, static_cast<GLsizei>(environment.reflection.size()),
                      glm::value_ptr(environment.reflection[0]));
}

void Renderer::Impl::setLightUniforms() {
    const auto& directions = scratch.directionalDirections;
    gl.Uniform1i(u.directionalCount, static_cast<GLint>(directions.size()));
    if (!directions.empty()) {
        gl.Uniform3fv(u.directionalDirection, static_cast<GLsizei>(directions.size()), glm::value_ptr(directions[0]));
        gl.Uniform3fv(u.directionalColor, static_cast<GLsizei>(scratch.directionalColors.size()),
                      glm::value_ptr(scratch.directionalColors[0]));
    }
    gl.Uniform1i(u.pointCount, static_cast<GLint>(scratch.pointPositions.size()));
    if (!scratch.pointPositions.empty()) {
        const auto count = static_cast<GLsizei>(scratch.pointPositions.size());
        gl.Uniform3fv(u.pointPosition, count, glm::value_ptr(scratch.pointPositions[0]));
        gl.Uniform3fv(u.pointColor, count, glm::value_ptr(scratch.pointColors[0]));
        gl.Uniform1fv(u.pointRadius, count, scratch.pointRadii.data());
    }
}

// The reflection harmonics at a material's roughness (clamped as the shader clamps it), mixed from
// the two mip levels either side as the sampler would mix the levels.
void Renderer::Impl::setReflectionAtRoughness(float roughness) {
    if (environment.reflection.empty() || u.reflectionAtRoughness < 0) return;
    const float clamped = std::clamp(roughness, 0.03f, 1.0f);
    if (current->reflectionRoughness == clamped) return;
    current->reflectionRoughness = clamped;
    const float lod = clamped * environment.maxLod;
    const int lower = static_cast<int>(lod);
    const int upper = std::min(lower + 1, static_cast<int>(environment.maxLod));
    const float t = lod - static_cast<float>(lower);
    glm::vec3 mixed[kIrradianceCoefficients];
    for (int k = 0; k < kIrradianceCoefficients; ++k)
        mixed[k] =
            glm::mix(environment.reflection[static_cast<std::size_t>(lower) * 9 + static_cast<std::size_t>(k)],
                     environment.reflection[static_cast<std::size_t>(upper) * 9 + static_cast<std::size_t>(k)], t);
    gl.Uniform3fv(u.reflectionAtRoughness, kIrradianceCoefficients, glm::value_ptr(mixed[0]));
}

// The settings' environment, or the built-in studio: its diffuse harmonics, and for reflections
// either its sky picture, whose mipmaps the shader reads for rough reflections down to the level
// above the last, or the harmonics of those same levels (worked out once per sky).
void Renderer::Impl::prepareEnvironment(const Settings& settings) {
    const auto& resource = settings.environment ? settings.environment : studio();
    environment.scale =
        kEnvironmentBaseScale * std::exp2(std::clamp(settings.environmentIntensityExponent, -kEnvironmentExponentLimit,
                                                     kEnvironmentExponentLimit));
    for (int i = 0; i < kIrradianceCoefficients; ++i)
        environment.irradiance[i] = resource->irradiance()[i] * environment.scale;
    const GpuCache::Texture& sky = cache->texture(resource->skybox(), uploads);
    gl.ActiveTexture(GL_TEXTURE0 + environmentUnit);
    gl.BindTexture(GL_TEXTURE_2D, sky.texture);
    markPremultiplied(environmentUnit, sky.premultiplied);
    int maxLod = std::max(0, sky.levels - 2);
    environment.reflection.clear();
    if (!sampledReflections) {
        maxLod = std::min(maxLod, shaders::maxReflectionLevels - 1);
        const TextureResource& picture = *resource->skybox();
        if (harmonicsSky != picture.identifier()) {
            levelHarmonics = skyLevelHarmonics(picture, shaders::maxReflectionLevels);
            harmonicsSky = picture.identifier();
        }
        const std::size_t count = std::min(levelHarmonics.size(), static_cast<std::size_t>(maxLod + 1) * 9);
        maxLod = std::max(0, static_cast<int>(count / 9) - 1);
        for (std::size_t i = 0; i < count; ++i) environment.reflection.push_back(levelHarmonics[i] * environment.scale);
    }
    environment.maxLod = static_cast<float>(maxLod);
}

// Back faces are culled as the materials say, and there is no depth pre-pass: on llvmpipe both
// drawing back faces and laying depth down first measured slower for a cat. The draws a layer
// holds are left out (counted as the layer's when it was copied rather than drawn this frame).
void Renderer::Impl::drawOpaquePass(const std::vector<char>* layered, bool copied) {
    gl.Disable(GL_BLEND);
    for (std::size_t i = 0; i < scratch.opaque.size(); ++i) {
        const DrawItem& item = scratch.opaque[i];
        if (!layered || !(*layered)[i]) {
            drawPart(item, false);
        } else if (copied) {
            ++stats.drawCalls;
            stats.triangles += item.indexCount / 3;
            stats.wholeTriangles += static_cast<std::size_t>(item.gpu->indexCount / 3);
            ++stats.stillParts;
            stats.stillTriangles += item.indexCount / 3;
        }
    }
}

// The layer kept for the target, or the one used longest ago, made the target's.
StillLayer& Renderer::Impl::stillLayerFor(const RenderTarget& target) {
    StillLayer& chosen = slotFor(stillLayers, target.serial());
    if (chosen.target != target.serial()) {
        chosen.forget();
        chosen.target = target.serial();
    }
    chosen.used = frameNumber;
    return chosen;
}

// Compares the frame with the last one drawn into the target, draw by draw (a frame of another
// view, lights or camera makes none of them still; draws that came or went leave the others as
// they were), and remembers it. The layer is copied when every draw it holds is as it was, drawn
// again from the settled draws when it is not (or would gain a fifth of the triangles), and let go
// when too little is settled or a texture is incomplete (the layer would keep its coarse levels).
StillPlan Renderer::Impl::planStill(StillLayer& layer, const RenderTarget& target, const FrameView& view,
                                    const Settings& settings) {
    StillFrame& frame = stillFrame;
    frame.viewProjection = view.viewProjection;
    frame.cameraPosition = view.cameraPosition;
    frame.viewportOrigin = view.viewportOrigin;
    frame.pictureSize = view.pictureSize;
    frame.targetSize = {target.width(), target.height()};
    frame.samples = target.samples();
    frame.reversedDepth = view.reversedDepth;
    frame.clear = premultipliedSrgb(settings.background);
    frame.sky = (settings.environment ? settings.environment : studio())->skybox()->identifier();
    frame.environmentScale = environment.scale;
    frame.materialShaders = settings.materialShaders;
    frame.sampledReflections = settings.sampledReflections;
    frame.vertexLitTrianglePixels = settings.vertexLitTrianglePixels;
    frame.directionalDirections = scratch.directionalDirections;
    frame.directionalColors = scratch.directionalColors;
    frame.pointPositions = scratch.pointPositions;
    frame.pointColors = scratch.pointColors;
    frame.pointRadii = scratch.pointRadii;

    const auto& opaque = scratch.opaque;
    const std::size_t count = opaque.size();
    const bool sameFrame = layer.frame == frame;
    if (layer.last.size() != count) {
        if (!realign(layer, opaque)) layer.valid = false;
        layer.programs.reserve(count);
    }
    std::size_t total = 0, settled = 0, settledOutside = 0;
    bool layerHolds = layer.valid && sameFrame;
    for (std::size_t i = 0; i < count; ++i) {
        const DrawItem& item = opaque[i];
        const bool same = sameFrame && drawsAsBefore(layer.last[i], item);
        std::uint32_t& stillFor = layer.stillFor[i];
        stillFor = same ? std::min(stillFor + 1, kSettledFrames) : 0;
        total += item.indexCount;
        if (stillFor >= kSettledFrames) settled += item.indexCount;
        if (layer.layered[i] && !same) layerHolds = false;
        if (stillFor >= kSettledFrames && !layer.layered[i]) settledOutside += item.indexCount;
        remember(layer.last[i], item);
    }
    layer.frame = frame;

    const bool small = static_cast<long long>(target.width()) * target.height() <= kStillLayerMostPixels;
    const bool complete = stats.texturesIncomplete == 0;
    if (complete && layerHolds && settledOutside * kStillOutsideShare <= total) return StillPlan::reuse;
    if (complete && small && settled > 0 && settled * kStillLayerShare >= total) {
        for (std::size_t i = 0; i < count; ++i) layer.layered[i] = layer.stillFor[i] >= kSettledFrames ? 1 : 0;
        layer.valid = true;
        return StillPlan::redraw;
    }
    layer.valid = false;
    std::fill(layer.layered.begin(), layer.layered.end(), 0);
    layer.picture.reset();
    return StillPlan::none;
}

// Draws the layered draws into the layer's picture, cleared and drawn whole, so that a later
// frame's drawn part may grow within the target.
void Renderer::Impl::drawStillLayer(StillLayer& layer, const RenderTarget& target, const FrameView& view,
                                    const Color& background) {
    if (!layer.picture || layer.picture->width() != target.width() || layer.picture->height() != target.height() ||
        layer.picture->samples() != target.samples()) {
        layer.picture.reset();
        layer.picture.emplace(gl, target.width(), target.height(), target.samples());
    }
    prepareTarget(*layer.picture, view, background, true, true);
    gl.Disable(GL_BLEND);
    layer.programs.clear();
    for (std::size_t i = 0; i < scratch.opaque.size(); ++i) {
        if (!layer.layered[i]) continue;
        const std::uint32_t key = drawPart(scratch.opaque[i], false);
        if (std::find(layer.programs.begin(), layer.programs.end(), key) == layer.programs.end())
            layer.programs.push_back(key);
    }
}

// The layer's colour and depth into the drawn part of the target (whose framebuffer is bound for
// drawing), copied exactly.
void Renderer::Impl::copyStillLayer(const StillLayer& layer, RenderTarget& target, const FrameView& view) {
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, layer.picture->drawFramebuffer());
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target.drawFramebuffer());
    gl.BlitFramebuffer(0, 0, view.drawnSize.x, view.drawnSize.y, 0, 0, view.drawnSize.x, view.drawnSize.y,
                       GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
}

// Far to near, blended over what is behind with premultiplied alpha, testing depth but not
// writing it.
void Renderer::Impl::drawTransparentPass() {
    if (scratch.transparent.empty()) return;
    gl.Enable(GL_BLEND);
    gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.DepthMask(GL_FALSE);
    for (const DrawItem& item : scratch.transparent) drawPart(item, true);
    gl.DepthMask(GL_TRUE);
    gl.Disable(GL_BLEND);
}

// The drawn part of the target's colour, through the edge filter, into its resolved texture: over
// the tiles parts were drawn over, the rest cleared to clearColor (the background as drawn), or
// over all of it.
void Renderer::Impl::filterEdges(RenderTarget& target, const FrameView& view, glm::vec4 clearColor) {
    if (!edgeProgram) {
        const GLuint vertexShader = compile(GL_VERTEX_SHADER, shaders::edgeVertex);
        const GLuint fragmentShader = compile(GL_FRAGMENT_SHADER, shaders::edgeFragment);
        edgeProgram = gl.CreateProgram();
        gl.AttachShader(edgeProgram, vertexShader);
        gl.AttachShader(edgeProgram, fragmentShader);
        gl.BindFragDataLocation(edgeProgram, 0, "fragColor");
        gl.LinkProgram(edgeProgram);
        gl.DeleteShader(vertexShader);
        gl.DeleteShader(fragmentShader);
        GLint ok = 0;
        gl.GetProgramiv(edgeProgram, GL_LINK_STATUS, &ok);
        if (!ok) {
            const std::string log = infoLog(gl.GetProgramInfoLog, edgeProgram);
            gl.DeleteProgram(edgeProgram);
            edgeProgram = 0;
            throw RenderError("The edge filter's shaders could not be linked: " + log);
        }
        gl.UseProgram(edgeProgram);
        gl.Uniform1i(gl.GetUniformLocation(edgeProgram, "uPicture"), 0);
        edgeTexel = gl.GetUniformLocation(edgeProgram, "uTexel");
        edgeLast = gl.GetUniformLocation(edgeProgram, "uLast");
        gl.Uniform1i(gl.GetUniformLocation(edgeProgram, "uSteps"), kEdgeSteps);
        gl.GenVertexArrays(1, &edgeVertexArray);
        gl.GenBuffers(1, &edgeBuffer);
        gl.BindVertexArray(edgeVertexArray);
        gl.BindBuffer(GL_ARRAY_BUFFER, edgeBuffer);
        gl.EnableVertexAttribArray(0);
        gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(glm::vec2), nullptr);
    }
    const glm::ivec2 drawn = view.drawnSize;
    // Two triangles a rectangle of pixels: each row's runs of tiles drawn over, or the whole part.
    edgeCorners.clear();
    const auto addRectangle = [&](int x0, int y0, int x1, int y1) {
        const glm::vec2 low = glm::vec2(x0, y0) / glm::vec2(drawn) * 2.0f - 1.0f;
        const glm::vec2 high = glm::vec2(x1, y1) / glm::vec2(drawn) * 2.0f - 1.0f;
        for (const glm::vec2 corner : {low, glm::vec2(high.x, low.y), high, low, high, glm::vec2(low.x, high.y)})
            edgeCorners.push_back(corner);
    };
    const bool tiled = markDrawnTiles(view);
    std::size_t pixels = 0;
    if (tiled) {
        const int columns = (drawn.x + kEdgeTile - 1) / kEdgeTile, rows = (drawn.y + kEdgeTile - 1) / kEdgeTile;
        const auto marked = [&](int row, int column) {
            return edgeTiles[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                             static_cast<std::size_t>(column)] != 0;
        };
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < columns;) {
                if (!marked(row, column)) {
                    ++column;
                    continue;
                }
                const int first = column;
                while (column < columns && marked(row, column)) ++column;
                const int x1 = std::min(column * kEdgeTile, drawn.x), y1 = std::min((row + 1) * kEdgeTile, drawn.y);
                addRectangle(first * kEdgeTile, row * kEdgeTile, x1, y1);
                pixels +=
                    static_cast<std::size_t>(x1 - first * kEdgeTile) * static_cast<std::size_t>(y1 - row * kEdgeTile);
            }
        // What the filter leaves holds nothing drawn: the background it was cleared to.
        gl.BindFramebuffer(GL_FRAMEBUFFER, target.resolvedFramebuffer());
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(0, 0, drawn.x, drawn.y);
        gl.ClearColor(clearColor.r, clearColor.g, clearColor.b, clearColor.a);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    } else {
        addRectangle(0, 0, drawn.x, drawn.y);
        pixels = static_cast<std::size_t>(drawn.x) * static_cast<std::size_t>(drawn.y);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.resolvedFramebuffer());
    gl.Viewport(0, 0, drawn.x, drawn.y);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_CULL_FACE);
    gl.UseProgram(edgeProgram);
    current = nullptr;
    gl.Uniform2f(edgeTexel, 1.0f / static_cast<float>(target.width()), 1.0f / static_cast<float>(target.height()));
    gl.Uniform2f(edgeLast, static_cast<float>(drawn.x - 1), static_cast<float>(drawn.y - 1));
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, target.drawTexture());
    gl.BindVertexArray(edgeVertexArray);
    gl.BindBuffer(GL_ARRAY_BUFFER, edgeBuffer);
    const std::size_t bytes = edgeCorners.size() * sizeof(glm::vec2);
    if (bytes > edgeBufferBytes) {
        edgeBufferBytes = std::max(bytes, 2 * edgeBufferBytes);
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(edgeBufferBytes), nullptr, GL_DYNAMIC_DRAW);
    }
    gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(bytes), edgeCorners.data());
    gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(edgeCorners.size()));
    target.setFinishedInResolved(true);
    stats.edgesFiltered = true;
    stats.edgeFilteredPixels = pixels;
}

// Marks the tiles of the drawn part that a part of the frame may cover, grown by the margin; gives
// false when the filter is to go over the whole part (a part that could not be placed, or every
// tile marked).
bool Renderer::Impl::markDrawnTiles(const FrameView& view) {
    const glm::ivec2 drawn = view.drawnSize;
    const int columns = (drawn.x + kEdgeTile - 1) / kEdgeTile, rows = (drawn.y + kEdgeTile - 1) / kEdgeTile;
    edgeTiles.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
    std::size_t marked = 0;
    const auto mark = [&](const TargetBounds& bounds) {
        if (!(bounds.right >= bounds.left && bounds.top >= bounds.bottom)) return;
        const auto tile = [&](float at, int limit) {
            return std::clamp(static_cast<int>(std::floor(at)), 0, limit - 1) / kEdgeTile;
        };
        if (bounds.right + kEdgeMargin < 0.0f || bounds.top + kEdgeMargin < 0.0f ||
            bounds.left - kEdgeMargin >= static_cast<float>(drawn.x) ||
            bounds.bottom - kEdgeMargin >= static_cast<float>(drawn.y))
            return;
        const int x0 = tile(bounds.left - kEdgeMargin, drawn.x), x1 = tile(bounds.right + kEdgeMargin, drawn.x);
        const int y0 = tile(bounds.bottom - kEdgeMargin, drawn.y), y1 = tile(bounds.top + kEdgeMargin, drawn.y);
        for (int row = y0; row <= y1; ++row)
            for (int column = x0; column <= x1; ++column) {
                std::uint8_t& tileMarked = edgeTiles[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                                                     static_cast<std::size_t>(column)];
                marked += tileMarked == 0;
                tileMarked = 1;
            }
    };
    for (const std::vector<DrawItem>* list : {&scratch.opaque, &scratch.transparent})
        for (const DrawItem& item : *list) {
            if (item.footprint.whole) return false;
            // A rigid part's footprint is its one box. A skinned part marks round each set of its
            // joints that moves a vertex: a galloping or outstretched pose leaves most of the box
            // round it all empty.
            if (!item.gpu->skinned || item.jointSet < 0)
                mark(item.footprint);
            else if (!forEachFootprintBox(item, view, mark))
                return false;
        }
    return marked < edgeTiles.size();
}

// Calls box with the bounds of each box a draw may cover pixels within: its bounding box as placed,
// or for a skinned part, for each set of joints that moves a vertex, the bounds round those joints'
// boxes as posed (a posed vertex is a weighted mean of its joints' transforms of it, each within
// that joint's box, and the mean of points in front of the camera lies, in the picture, within
// the bounds round theirs). Gives false, having stopped, when that is not known (a box that
// reaches behind the camera, or a skinned part before its levels, which find its joints' boxes,
// are made).
template <typename Box>
bool Renderer::Impl::forEachFootprintBox(const DrawItem& item, const FrameView& view, Box&& box) const {
    const auto project = [&](const glm::mat4& toWorld, glm::vec3 low, glm::vec3 high, TargetBounds& bounds) {
        const std::optional<DeviceRect> device = projectedBox(view.viewProjection * toWorld, low, high);
        if (!device) return false;
        for (const glm::vec2 corner : {device->low, device->high}) {
            const glm::vec2 at = glm::vec2(view.viewportOrigin) + (corner * 0.5f + 0.5f) * glm::vec2(view.pictureSize);
            if (!std::isfinite(at.x) || !std::isfinite(at.y)) return false;
            bounds.add(at);
        }
        return true;
    };
    if (item.gpu->skinned && item.jointSet >= 0) {
        const std::vector<glm::mat4>& pose = scratch.jointSets[static_cast<std::size_t>(item.jointSet)];
        const std::vector<JointSphere>& joints = item.gpu->joints;
        if (joints.empty()) return false;
        jointBounds.assign(joints.size(), TargetBounds{});
        for (std::size_t i = 0; i < joints.size(); ++i)
            if (joints[i].joint >= pose.size() ||
                !project(item.model * pose[joints[i].joint], joints[i].low, joints[i].high, jointBounds[i]))
                return false;
        const auto add = [](TargetBounds& to, const TargetBounds& from) {
            to.add({from.left, from.bottom});
            to.add({from.right, from.top});
        };
        if (item.gpu->jointGroups.empty()) {
            TargetBounds all;
            for (const TargetBounds& bounds : jointBounds) add(all, bounds);
            box(all);
            return true;
        }
        for (const JointGroup& group : item.gpu->jointGroups) {
            TargetBounds bounds;
            for (std::uint8_t k = 0; k < group.count; ++k) add(bounds, jointBounds[group.spheres[k]]);
            box(bounds);
        }
        return true;
    }
    TargetBounds bounds;
    if (!project(item.model, item.part->bounds.min, item.part->bounds.max, bounds)) return false;
    box(bounds);
    return true;
}

// Grows the bounds by the pixels the draw may cover (forEachFootprintBox), or makes them whole.
void Renderer::Impl::addFootprint(const DrawItem& item, const FrameView& view, TargetBounds& bounds) const {
    const bool known = forEachFootprintBox(item, view, [&](const TargetBounds& box) {
        bounds.add({box.left, box.bottom});
        bounds.add({box.right, box.top});
    });
    if (!known) bounds.whole = true;
}

// Gives the variant it drew with.
std::uint32_t Renderer::Impl::drawPart(const DrawItem& item, bool transparent) {
    const Material& material = item.material ? *item.material : fallbackMaterial();
    const std::uint32_t key = variantOf(item, material, transparent);
    useProgram(key);
    if (key & variant::vertexLit) ++stats.vertexLitParts;
    setTransformUniforms(item.model);
    setSkinning(item);
    const FaceCulling culling = setMaterialUniforms(material, transparent);
    gl.Uniform1i(u.premultiplied, premultipliedUnits);
    gl.Uniform1i(u.transparent, transparent ? 1 : 0);
    setCulling(culling, item.model);
    gl.BindVertexArray(item.gpu->vertexArray);
    gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(item.indexCount), GL_UNSIGNED_INT,
                    reinterpret_cast<const void*>(std::uintptr_t{item.firstIndex} * sizeof(std::uint32_t)));
    ++stats.drawCalls;
    stats.triangles += item.indexCount / 3;
    stats.wholeTriangles += static_cast<std::size_t>(item.gpu->indexCount / 3);
    return key;
}

void Renderer::Impl::setTransformUniforms(const glm::mat4& model) {
    gl.UniformMatrix4fv(u.model, 1, GL_FALSE, glm::value_ptr(model));
    const glm::mat3 normalMatrix = glm::inverseTranspose(glm::mat3(model));
    gl.UniformMatrix3fv(u.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
}

// A posed skinned part loads its joint set into the joint buffer unless it is there already.
void Renderer::Impl::setSkinning(const DrawItem& item) {
    const bool skinned = item.gpu->skinned && item.jointSet >= 0;
    gl.Uniform1i(u.skinned, skinned ? 1 : 0);
    if (!skinned || scratch.boundJointSet == item.jointSet) return;
    const std::vector<glm::mat4>& joints = scratch.jointSets[static_cast<std::size_t>(item.jointSet)];
    gl.BindBuffer(GL_UNIFORM_BUFFER, jointBuffer);
    gl.BufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(joints.size() * sizeof(glm::mat4)), joints.data());
    scratch.boundJointSet = item.jointSet;
}

// Sets the material's uniforms and textures; gives the faces it culls.
FaceCulling Renderer::Impl::setMaterialUniforms(const Material& material, bool transparent) {
    if (auto* lit = std::get_if<PhysicallyBasedMaterial>(&material)) return setLitMaterial(*lit, transparent);
    return setUnlitMaterial(std::get<UnlitMaterial>(material), transparent);
}

FaceCulling Renderer::Impl::setLitMaterial(const PhysicallyBasedMaterial& material, bool transparent) {
    gl.Uniform1i(u.lit, 1);
    setBaseColor(material.baseColor.tint, material.baseColor.texture);
    gl.Uniform1f(u.roughness, material.roughness.scale);
    if (!material.roughness.texture) setReflectionAtRoughness(material.roughness.scale);
    bindTexture(roughnessUnit, u.hasRoughnessTexture, material.roughness.texture);
    gl.Uniform1f(u.metallic, material.metallic.scale);
    bindTexture(metallicUnit, u.hasMetallicTexture, material.metallic.texture);
    gl.Uniform1f(u.specular, material.specular.scale);
    bindTexture(specularUnit, u.hasSpecularTexture, material.specular.texture);
    bindTexture(normalUnit, u.hasNormalTexture, material.normal.texture);
    setOpacity(material.blending, material.opacityThreshold, transparent);
    gl.Uniform1i(u.toneMap, 1);
    return material.faceCulling;
}

// Unlit materials read no maps but colour and opacity.
FaceCulling Renderer::Impl::setUnlitMaterial(const UnlitMaterial& material, bool transparent) {
    gl.Uniform1i(u.lit, 0);
    setBaseColor(material.color.tint, material.color.texture);
    gl.Uniform1i(u.hasRoughnessTexture, 0);
    gl.Uniform1i(u.hasMetallicTexture, 0);
    gl.Uniform1i(u.hasSpecularTexture, 0);
    gl.Uniform1i(u.hasNormalTexture, 0);
    setOpacity(material.blending, material.opacityThreshold, transparent);
    gl.Uniform1i(u.toneMap, material.applyPostProcessToneMap ? 1 : 0);
    return material.faceCulling;
}

void Renderer::Impl::setBaseColor(const Color& tint, const std::shared_ptr<TextureResource>& texture) {
    const glm::vec3 linear = tint.linear();
    gl.Uniform4f(u.baseColor, linear.r, linear.g, linear.b, std::clamp(tint.alpha, 0.0f, 1.0f));
    bindTexture(baseColorUnit, u.hasBaseTexture, texture);
}

// Opacity counts only in the transparent pass; the threshold cuts out in either.
void Renderer::Impl::setOpacity(const Blending& blending, const std::optional<float>& threshold, bool transparent) {
    gl.Uniform1f(u.opacity, transparent ? blending.opacity.scale : 1.0f);
    bindTexture(opacityUnit, u.hasOpacityTexture, transparent ? blending.opacity.texture : nullptr);
    gl.Uniform1f(u.opacityThreshold, threshold ? *threshold : kNoOpacityThreshold);
}

// Two-sided parts are lit from whichever side faces the camera; a mirroring transform turns the
// winding round.
void Renderer::Impl::setCulling(FaceCulling culling, const glm::mat4& model) {
    gl.Uniform1i(u.twoSided, culling == FaceCulling::none ? 1 : 0);
    if (culling == FaceCulling::none) {
        gl.Disable(GL_CULL_FACE);
    } else {
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(culling == FaceCulling::back ? GL_BACK : GL_FRONT);
    }
    gl.FrontFace(glm::determinant(glm::mat3(model)) < 0.0f ? GL_CW : GL_CCW);
}

// Leaves the context as the next user of it expects: GL's defaults, the default framebuffer.
void Renderer::Impl::restoreState(const FrameView& view) {
    gl.BindVertexArray(0);
    gl.FrontFace(GL_CCW);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_SCISSOR_TEST);
    if (view.reversedDepth) gl.ClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The frame's figures, the layers no target drew with for a while let go, and now and then a sweep
// of the copies whose resources are gone.
void Renderer::Impl::finishFrame() {
    stats.meshUploads = uploads.meshes;
    stats.textureUploads = uploads.textures;
    stats.textureBytesUploaded = uploads.textureBytes;
    cache->purgeNowAndThen();
    for (StillLayer& layer : stillLayers)
        if (layer.target && frameNumber - layer.used > kStillLayerIdleFrames) {
            layer.forget();
            layer.target = 0;
        }
    if (cache->releases() != releasesSeen) {
        releasesSeen = cache->releases();
        programSweepFrame = frameNumber + kProgramIdleFrames;
    }
    if (programSweepFrame != 0 && frameNumber >= programSweepFrame) {
        programSweepFrame = 0;
        dropIdlePrograms();
    }
    stats.programs = programs.size();
}

// Deletes the programs no frame has used for kProgramIdleFrames, but for those a layer of still
// parts was drawn with (its parts are copied, not drawn, until it is drawn again), and the vertex
// shaders no program left is linked with; the driver's memory for them goes back to the system.
void Renderer::Impl::dropIdlePrograms() {
    const auto layered = [&](std::uint32_t key) {
        return std::any_of(stillLayers.begin(), stillLayers.end(), [&](const StillLayer& layer) {
            return layer.valid && std::find(layer.programs.begin(), layer.programs.end(), key) != layer.programs.end();
        });
    };
    const std::size_t before = programs.size();
    for (auto it = programs.begin(); it != programs.end();) {
        if (frameNumber - it->second.used >= kProgramIdleFrames && !layered(it->first)) {
            gl.DeleteProgram(it->second.id);
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
    if (programs.size() == before) return;
    current = nullptr;
    for (auto it = vertexShaders.begin(); it != vertexShaders.end();) {
        const bool linked = std::any_of(programs.begin(), programs.end(),
                                        [&](const auto& program) { return vertexKeyOf(program.first) == it->first; });
        if (linked) {
            ++it;
        } else {
            gl.DeleteShader(it->second);
            it = vertexShaders.erase(it);
        }
    }
    askToGiveBackFreedMemory();
}

void Renderer::Impl::throwOnDriverError(const char* doing) {
    const GLenum error = gl.GetError();
    if (error == GL_OUT_OF_MEMORY)
        throw RenderError(std::string("The graphics driver ran out of memory while ") + doing + ".");
    if (error != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", error);
        throw RenderError(std::string("The graphics driver reported error ") + code + " while " + doing + ".");
    }
}

// ---- Renderer -----------------------------------------------------------------------------------

Renderer::Renderer(const ProcAddressLoader& loader, std::shared_ptr<GpuCache> cache)
    : impl_(std::make_unique<Impl>(loader, std::move(cache))) {
    try {
        impl_->build();
    } catch (...) {
        // The destructor does not run for a constructor that throws: free what build() made.
        impl_->releaseAll();
        throw;
    }
}

Renderer::~Renderer() {
    if (impl_) impl_->releaseAll();
}

bool Renderer::reversedDepth() const { return impl_->gl.ClipControl != nullptr; }

const Functions& Renderer::functions() const { return impl_->gl; }

const std::shared_ptr<GpuCache>& Renderer::cache() const { return impl_->cache; }

bool Renderer::uploadAhead(const std::vector<std::shared_ptr<TextureResource>>& textures,
                           const std::vector<std::shared_ptr<MeshResource>>& meshes) {
    Impl& d = *impl_;
    d.gl.GetError(); // not ours
    GpuCache::Uploads uploads(settings.textureUploadBudget);
    for (const auto& mesh : meshes)
        if (mesh) d.cache->mesh(mesh, uploads);
    const bool complete = d.cache->upload(textures, uploads);
    d.throwOnDriverError("uploading textures");
    return complete;
}

bool Renderer::uploadAhead(const Entity& root) {
    std::vector<std::shared_ptr<TextureResource>> textures;
    std::vector<std::shared_ptr<MeshResource>> meshes;
    collectResources(root, textures, meshes);
    textures.push_back((settings.environment ? settings.environment : studio())->skybox());
    return uploadAhead(textures, meshes);
}

void collectResources(const Entity& root, std::vector<std::shared_ptr<TextureResource>>& textures,
                      std::vector<std::shared_ptr<MeshResource>>& meshes) {
    std::vector<const Entity*> stack{&root};
    while (!stack.empty()) {
        const Entity* entity = stack.back();
        stack.pop_back();
        if (auto* model = dynamic_cast<const ModelEntity*>(entity); model && model->model) {
            if (model->model->mesh) meshes.push_back(model->model->mesh);
            for (const Material& material : model->model->materials)
                forEachTexture(material, [&](const std::shared_ptr<TextureResource>& texture) {
                    if (texture) textures.push_back(texture);
                });
        }
        for (const auto& child : entity->children()) stack.push_back(child.get());
    }
}

void Renderer::render(const Entity& root, const PerspectiveCamera& camera, RenderTarget& target) {
    const Entity* roots[] = {&root};
    renderTrees(roots, 1, camera, target);
}

void Renderer::render(const std::vector<std::shared_ptr<Entity>>& roots, const PerspectiveCamera& camera,
                      RenderTarget& target) {
    std::vector<const Entity*>& trees = impl_->scratch.trees;
    trees.clear();
    for (const auto& root : roots)
        if (root) trees.push_back(root.get());
    renderTrees(trees.data(), trees.size(), camera, target);
}

void Renderer::renderTrees(const Entity* const* roots, std::size_t rootCount, const PerspectiveCamera& camera,
                           RenderTarget& target) {
    Impl& d = *impl_;
    d.beginFrame(settings.textureUploadBudget);
    const FrameView view = d.viewOf(camera.transformMatrix(nullptr), camera, {target.width(), target.height()},
                                    {0, 0, target.width(), target.height()}, target);
    d.gather(roots, rootCount, view, settings);
    d.chooseLevels(view, settings, target);
    d.draw(settings, view, target, lastFrame_);
}

void Renderer::render(const SceneSnapshot& snapshot, RenderTarget& target) {
    Impl& d = *impl_;
    Settings frame = settings;
    frame.background = snapshot.background();
    frame.environment = snapshot.environment;
    frame.environmentIntensityExponent = snapshot.environmentIntensityExponent;
    PerspectiveCamera projection;
    projection.camera = snapshot.camera();
    d.beginFrame(frame.textureUploadBudget);
    const FrameView view =
        d.viewOf(snapshot.cameraWorld(), projection, {snapshot.width(), snapshot.height()}, snapshot.region(), target);
    d.gather(snapshot, view, frame);
    d.chooseLevels(view, frame, target);
    d.draw(frame, view, target, lastFrame_);
}

// What follows the gathering of a frame: its uploads, the transparent parts' order, the target,
// both passes and the context left as it was.
void Renderer::Impl::draw(const Settings& settings, const FrameView& view, RenderTarget& target,
                          Statistics& lastFrame) {
    notePending((settings.environment ? settings.environment : studio())->skybox());
    uploadPending();
    sortTransparentFarToNear();
    frameView = view;
    materialShaders = settings.materialShaders;
    sampledReflections = settings.sampledReflections;
    // Hardware shades each pixel once whatever the triangles' size.
    vertexLitTrianglePixels = softwareRasteriser ? settings.vertexLitTrianglePixels : 0.0f;
    prepareEnvironment(settings);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, kJointBlockBinding, jointBuffer);
    StillLayer* layer = settings.stillLayers ? &stillLayerFor(target) : nullptr;
    const StillPlan plan = layer ? planStill(*layer, target, view, settings) : StillPlan::none;
    if (plan == StillPlan::redraw) drawStillLayer(*layer, target, view, settings.background);
    prepareTarget(target, view, settings.background, false, plan == StillPlan::none);
    if (plan != StillPlan::none) copyStillLayer(*layer, target, view);
    drawOpaquePass(plan != StillPlan::none ? &layer->layered : nullptr, plan == StillPlan::reuse);
    drawTransparentPass();
    const bool filter = settings.edgeFilter && target.samples() == 0 && view.drawnSize.x > 0 && view.drawnSize.y > 0;
    if (filter)
        filterEdges(target, view, premultipliedSrgb(settings.background));
    else
        target.setFinishedInResolved(false);
    restoreState(view);
    finishFrame();
    lastFrame = stats;
    throwOnDriverError("drawing the scene");
}

} // namespace platform::gl
