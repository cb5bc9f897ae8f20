#include "platform/gl/Renderer.h"

#include "platform/gl/Shaders.h"
#include "platform/scene/ModelEntity.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::gl {

namespace {

// Where the vertex shader reads each attribute (its layout locations).
enum VertexAttribute : GLuint {
    positionAttribute = 0,
    normalAttribute = 1,
    textureCoordinateAttribute = 2,
    jointIndicesAttribute = 3,
    jointWeightsAttribute = 4,
};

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
static_assert(shaders::declaredLength(shaders::fragment, "uIrradiance") == kIrradianceCoefficients);

// Frames between sweeps that drop the GPU copies of resources that are gone.
constexpr std::uint64_t kPurgeInterval = 120;

// Room for the shader compiler's or linker's complaint.
constexpr GLsizei kShaderLogLength = 2048;

struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 textureCoordinate;
};

struct GpuPart {
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint skinBuffer = 0;
    GLuint indexBuffer = 0;
    GLsizei indexCount = 0;
    bool skinned = false;
};

struct GpuMesh {
    std::weak_ptr<MeshResource> owner;
    std::vector<GpuPart> parts;
};

struct GpuTexture {
    std::weak_ptr<TextureResource> owner;
    GLuint texture = 0;
    int levels = 1;
    bool premultiplied = false; // the shader divides its texels by their alpha
};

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
    GLint irradiance, environmentScale, environmentMaxLod;
};

// What the frame is seen from, worked out once from the camera and the target.
struct FrameView {
    glm::mat4 viewProjection;
    glm::vec3 cameraPosition;
    glm::vec3 viewForward; // unit length, the way the camera looks
    bool reversedDepth;    // depth runs from 1 at the near plane to 0 far away (clip control)
};

struct DrawItem {
    const ModelEntity* entity;
    const MeshResource::Part* part;
    const GpuPart* gpu;
    const Material* material;
    glm::mat4 model;
    float depth;       // distance along the view direction, for sorting transparent parts
    std::size_t order; // position in the walk, so equal depths keep the tree's order
    int jointSet;      // index into the frame's joint matrix sets, or -1 (rigid or bind pose)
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

// The compiler's or linker's log of a shader or program.
template <typename GetLog> std::string infoLog(GetLog getLog, GLuint object) {
    char log[kShaderLogLength] = {};
    getLog(object, kShaderLogLength - 1, nullptr, log);
    return log;
}

// A premultiplied colour picture as the GPU keeps it: premultiplied in linear light, so that the
// sRGB decoding before filtering gives linear colour times alpha and filtering (mipmaps included)
// averages premultiplied colours. The painter multiplies the sRGB-encoded components instead;
// opaque pixels are the same either way.
void premultiplyInLinearLight(std::vector<std::uint8_t>& pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        if (a == 255) continue;
        const float alpha = static_cast<float>(a) / 255.0f;
        for (int c = 0; c < 3; ++c) {
            if (a == 0) {
                pixels[i + c] = 0;
                continue;
            }
            const float encoded = std::min(1.0f, static_cast<float>(pixels[i + c]) / static_cast<float>(a));
            const float linear = srgbToLinear(encoded) * alpha;
            pixels[i + c] = static_cast<std::uint8_t>(std::lround(linearToSrgb(linear) * 255.0f));
        }
    }
}

// The picture's rows bottom first: texture coordinate (0, 0) is its bottom-left corner.
std::vector<std::uint8_t> bottomRowFirst(const RGBA8Image& image) {
    std::vector<std::uint8_t> flipped(image.pixels.size());
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(flipped.data() + static_cast<std::size_t>(y) * stride, image.pixel(0, image.height - 1 - y),
                    stride);
    return flipped;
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

bool isTransparent(const Material* material) {
    if (!material) return false;
    return std::visit([](const auto& m) { return m.blending.mode == Blending::Mode::transparent; }, *material);
}

// Joint matrices of a skinned model in its own space (joint pose times inverse bind), or none
// when the pose does not match the skeleton.
bool skinMatrices(const ModelEntity& entity, std::vector<glm::mat4>& world, std::vector<glm::mat4>& out) {
    const auto& skeleton = entity.model->mesh->skeleton();
    if (!skeleton) return false;
    const std::size_t count = skeleton->jointNames.size();
    if (count == 0 || count > static_cast<std::size_t>(shaders::maxJoints) || entity.jointTransforms.size() != count)
        return false;
    world.resize(count);
    out.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
        glm::mat4 local = entity.jointTransforms[j].matrix();
        int parent = skeleton->parentIndices[j];
        world[j] = parent >= 0 ? world[static_cast<std::size_t>(parent)] * local : local;
        out[j] = world[j] * skeleton->inverseBindPoseMatrices[j];
    }
    return true;
}

} // namespace

struct Renderer::Impl {
    explicit Impl(const ProcAddressLoader& loader) : gl(loader) {}

    Functions gl;
    GLuint program = 0;
    UniformLocations u{};
    GLuint jointBuffer = 0;
    GLuint whiteTexture = 0;
    std::shared_ptr<EnvironmentResource> defaultEnvironment;
    std::unordered_map<std::uint64_t, GpuMesh> meshes;
    std::unordered_map<std::uint64_t, GpuTexture> textures;
    std::uint64_t frames = 0;
    int premultipliedUnits = 0; // a bit for each texture unit whose bound texture is premultiplied
    FrameScratch scratch;
    Statistics stats; // of the frame being drawn

    // Set-up: the program, its uniforms, the joint buffer and the stand-ins for missing things.
    void build();
    GLuint compile(GLenum type, const char* source);
    void linkProgram();
    void locateUniforms();
    void connectSamplersAndJoints();
    void makeJointBuffer();
    void makeWhiteTexture();

    // GPU copies of meshes and textures, made on first use.
    const GpuMesh& mesh(const std::shared_ptr<MeshResource>& resource);
    GpuPart uploadPart(const MeshResource::Part& part);
    void uploadVertices(const MeshResource::Part& part, GpuPart& gpu);
    void uploadSkin(const MeshResource::Part& part, GpuPart& gpu);
    void uploadIndices(const MeshResource::Part& part, GpuPart& gpu);
    const GpuTexture& texture(const std::shared_ptr<TextureResource>& resource);
    GpuTexture uploadTexture(const TextureResource& resource);
    void bindTexture(TextureUnit unit, GLint flag, const std::shared_ptr<TextureResource>& resource);
    void markPremultiplied(TextureUnit unit, bool premultiplied);
    void release(GpuMesh& entry);
    void releaseAll();
    void purge();

    // One frame, in the order Renderer::renderTrees runs the steps.
    void beginFrame();
    FrameView viewOf(const PerspectiveCamera& camera, const RenderTarget& target) const;
    void gather(const Entity* const* roots, std::size_t rootCount, const FrameView& view, const Settings& settings);
    void gatherDirectionalLight(const DirectionalLight& light, const glm::mat4& world, float exposure);
    void gatherPointLight(const PointLight& light, const glm::mat4& world, float exposure);
    void gatherModel(const ModelEntity& model, const glm::mat4& world, const FrameView& view);
    int poseJoints(const ModelEntity& model);
    void sortTransparentFarToNear();
    void prepareTarget(RenderTarget& target, const FrameView& view, const Color& background);
    void setFrameUniforms(const FrameView& view, const Settings& settings);
    void setLightUniforms();
    void setEnvironmentUniforms(const Settings& settings);
    void drawOpaquePass();
    void drawTransparentPass();
    void drawPart(const DrawItem& item, bool transparent);
    void setTransformUniforms(const glm::mat4& model);
    void setSkinning(const DrawItem& item);
    FaceCulling setMaterialUniforms(const Material& material, bool transparent);
    FaceCulling setLitMaterial(const PhysicallyBasedMaterial& material, bool transparent);
    FaceCulling setUnlitMaterial(const UnlitMaterial& material, bool transparent);
    void setBaseColor(const Color& tint, const std::shared_ptr<TextureResource>& texture);
    void setOpacity(const Blending& blending, const std::optional<float>& threshold, bool transparent);
    void setCulling(FaceCulling culling, const glm::mat4& model);
    void restoreState(const FrameView& view);
    void purgeNowAndThen();
    void throwOnDriverError();
};

// ---- Set-up -------------------------------------------------------------------------------------

void Renderer::Impl::build() {
    linkProgram();
    gl.UseProgram(program);
    locateUniforms();
    connectSamplersAndJoints();
    makeJointBuffer();
    makeWhiteTexture();
    defaultEnvironment = EnvironmentResource::generate(studioSky(), "studio");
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

void Renderer::Impl::linkProgram() {
    const GLuint vertexShader = compile(GL_VERTEX_SHADER, shaders::vertex);
    GLuint fragmentShader = 0;
    try {
        fragmentShader = compile(GL_FRAGMENT_SHADER, shaders::fragment);
    } catch (...) {
        gl.DeleteShader(vertexShader);
        throw;
    }
    program = gl.CreateProgram();
    gl.AttachShader(program, vertexShader);
    gl.AttachShader(program, fragmentShader);
    gl.BindFragDataLocation(program, 0, "fragColor");
    gl.LinkProgram(program);
    gl.DeleteShader(vertexShader);
    gl.DeleteShader(fragmentShader);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) throw RenderError("The renderer's shaders could not be linked: " + infoLog(gl.GetProgramInfoLog, program));
}

void Renderer::Impl::locateUniforms() {
    auto at = [&](const char* name) { return gl.GetUniformLocation(program, name); };
    u = {.model = at("uModel"),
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
         .environmentMaxLod = at("uEnvironmentMaxLod")};
}

void Renderer::Impl::connectSamplersAndJoints() {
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

const GpuMesh& Renderer::Impl::mesh(const std::shared_ptr<MeshResource>& resource) {
    auto it = meshes.find(resource->identifier());
    if (it != meshes.end()) return it->second;
    GpuMesh entry;
    entry.owner = resource;
    for (const MeshResource::Part& part : resource->parts()) entry.parts.push_back(uploadPart(part));
    ++stats.meshUploads;
    return meshes.emplace(resource->identifier(), std::move(entry)).first->second;
}

GpuPart Renderer::Impl::uploadPart(const MeshResource::Part& part) {
    GpuPart gpu;
    gl.GenVertexArrays(1, &gpu.vertexArray);
    gl.BindVertexArray(gpu.vertexArray);
    uploadVertices(part, gpu);
    if (!part.jointIndices.empty()) uploadSkin(part, gpu);
    uploadIndices(part, gpu);
    gl.BindVertexArray(0);
    return gpu;
}

// Positions, normals and texture coordinates interleaved in one buffer.
void Renderer::Impl::uploadVertices(const MeshResource::Part& part, GpuPart& gpu) {
    std::vector<Vertex> vertices(part.positions.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = {part.positions[i], part.normals[i], part.textureCoordinates[i]};
    gl.GenBuffers(1, &gpu.vertexBuffer);
    gl.BindBuffer(GL_ARRAY_BUFFER, gpu.vertexBuffer);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                  GL_STATIC_DRAW);
    auto attribute = [&](VertexAttribute location, GLint size, std::size_t offset) {
        gl.EnableVertexAttribArray(location);
        gl.VertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offset));
    };
    attribute(positionAttribute, 3, offsetof(Vertex, position));
    attribute(normalAttribute, 3, offsetof(Vertex, normal));
    attribute(textureCoordinateAttribute, 2, offsetof(Vertex, textureCoordinate));
}

// Joint indices, then joint weights, in one buffer of their own.
void Renderer::Impl::uploadSkin(const MeshResource::Part& part, GpuPart& gpu) {
    gpu.skinned = true;
    const std::size_t n = part.jointIndices.size();
    const std::size_t indexBytes = n * sizeof(glm::u16vec4);
    const std::size_t weightBytes = n * sizeof(glm::vec4);
    gl.GenBuffers(1, &gpu.skinBuffer);
    gl.BindBuffer(GL_ARRAY_BUFFER, gpu.skinBuffer);
    gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexBytes + weightBytes), nullptr, GL_STATIC_DRAW);
    gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indexBytes), part.jointIndices.data());
    gl.BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(indexBytes), static_cast<GLsizeiptr>(weightBytes),
                     part.jointWeights.data());
    gl.EnableVertexAttribArray(jointIndicesAttribute);
    gl.VertexAttribIPointer(jointIndicesAttribute, 4, GL_UNSIGNED_SHORT, 0, nullptr);
    gl.EnableVertexAttribArray(jointWeightsAttribute);
    gl.VertexAttribPointer(jointWeightsAttribute, 4, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(indexBytes));
}

void Renderer::Impl::uploadIndices(const MeshResource::Part& part, GpuPart& gpu) {
    gl.GenBuffers(1, &gpu.indexBuffer);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                  static_cast<GLsizeiptr>(part.triangleIndices.size() * sizeof(part.triangleIndices[0])),
                  part.triangleIndices.data(), GL_STATIC_DRAW);
    gpu.indexCount = static_cast<GLsizei>(part.triangleIndices.size());
}

const GpuTexture& Renderer::Impl::texture(const std::shared_ptr<TextureResource>& resource) {
    auto it = textures.find(resource->identifier());
    if (it != textures.end()) return it->second;
    GpuTexture entry = uploadTexture(*resource);
    entry.owner = resource;
    ++stats.textureUploads;
    return textures.emplace(resource->identifier(), std::move(entry)).first->second;
}

// Colour pictures are stored as sRGB so that filtering averages linear light. Premultiplied
// pictures stay premultiplied on the GPU, so that filtering does not spread the colour of
// transparent pixels, and the shader divides by alpha after sampling.
GpuTexture Renderer::Impl::uploadTexture(const TextureResource& resource) {
    GpuTexture entry;
    const RGBA8Image& image = resource.image();
    const bool color = resource.semantic() == TextureResource::Semantic::color;
    std::vector<std::uint8_t> rows = bottomRowFirst(image);
    if (image.premultiplied && color) premultiplyInLinearLight(rows);
    entry.premultiplied = image.premultiplied;
    gl.GenTextures(1, &entry.texture);
    gl.BindTexture(GL_TEXTURE_2D, entry.texture);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLint format = color ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    gl.TexImage2D(GL_TEXTURE_2D, 0, format, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4); // the default, for whoever shares the context
    const bool mipmaps = resource.mipmapsMode() == TextureResource::MipmapsMode::allocateAndGenerateAll;
    if (mipmaps) {
        gl.GenerateMipmap(GL_TEXTURE_2D);
        entry.levels = 1 + static_cast<int>(std::floor(std::log2(std::max(image.width, image.height))));
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return entry;
}

// Binds the resource's texture to the unit and sets its flag, or binds white and clears the flag.
void Renderer::Impl::bindTexture(TextureUnit unit, GLint flag, const std::shared_ptr<TextureResource>& resource) {
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    bool premultiplied = false;
    if (resource) {
        const GpuTexture& entry = texture(resource);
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

void Renderer::Impl::release(GpuMesh& entry) {
    for (GpuPart& part : entry.parts) {
        gl.DeleteVertexArrays(1, &part.vertexArray);
        gl.DeleteBuffers(1, &part.vertexBuffer);
        if (part.skinBuffer) gl.DeleteBuffers(1, &part.skinBuffer);
        gl.DeleteBuffers(1, &part.indexBuffer);
    }
    entry.parts.clear();
}

// Every GL object of the renderer; the context must be current.
void Renderer::Impl::releaseAll() {
    for (auto& [id, entry] : meshes) release(entry);
    meshes.clear();
    for (auto& [id, entry] : textures) gl.DeleteTextures(1, &entry.texture);
    textures.clear();
    if (whiteTexture) gl.DeleteTextures(1, &whiteTexture);
    if (jointBuffer) gl.DeleteBuffers(1, &jointBuffer);
    if (program) gl.DeleteProgram(program);
    whiteTexture = jointBuffer = program = 0;
}

// Drops the copies whose resource is gone.
void Renderer::Impl::purge() {
    for (auto it = meshes.begin(); it != meshes.end();) {
        if (it->second.owner.expired()) {
            release(it->second);
            it = meshes.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = textures.begin(); it != textures.end();) {
        if (it->second.owner.expired()) {
            gl.DeleteTextures(1, &it->second.texture);
            it = textures.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- One frame ----------------------------------------------------------------------------------

void Renderer::Impl::beginFrame() {
    gl.GetError(); // an error left by whoever drew before is not this frame's
    stats = {};
    scratch.clear();
}

FrameView Renderer::Impl::viewOf(const PerspectiveCamera& camera, const RenderTarget& target) const {
    const glm::mat4 cameraWorld = camera.transformMatrix(nullptr);
    const glm::mat4 view = glm::inverse(cameraWorld);
    const float aspect = static_cast<float>(target.width()) / static_cast<float>(target.height());
    const bool reversed = gl.ClipControl != nullptr;
    const glm::mat4 projection = camera.projectionMatrix(aspect, reversed);
    return {.viewProjection = projection * view,
            .cameraPosition = glm::vec3(cameraWorld[3]),
            .viewForward = -glm::normalize(glm::vec3(cameraWorld[2])),
            .reversedDepth = reversed};
}

// Walks the trees depth first in child order, collecting lights and drawable parts; a disabled
// entity hides its whole subtree.
void Renderer::Impl::gather(const Entity* const* roots, std::size_t rootCount, const FrameView& view,
                            const Settings& settings) {
    std::vector<WalkItem>& stack = scratch.stack;
    for (std::size_t i = rootCount; i-- > 0;)
        if (roots[i]->isActive()) stack.push_back({roots[i], roots[i]->transformMatrix(nullptr)});
    while (!stack.empty()) {
        const WalkItem item = stack.back();
        stack.pop_back();
        const Entity* e = item.entity;
        if (auto* light = dynamic_cast<const DirectionalLight*>(e))
            gatherDirectionalLight(*light, item.world, settings.exposure);
        else if (auto* point = dynamic_cast<const PointLight*>(e))
            gatherPointLight(*point, item.world, settings.exposure);
        else if (auto* model = dynamic_cast<const ModelEntity*>(e))
            gatherModel(*model, item.world, view);
        const auto& children = e->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if ((*it)->isEnabled) stack.push_back({it->get(), item.world * (*it)->transform.matrix()});
    }
}

// The light shines along its local -z; beyond the shader's room for lights, the rest are left out.
void Renderer::Impl::gatherDirectionalLight(const DirectionalLight& light, const glm::mat4& world, float exposure) {
    if (scratch.directionalDirections.size() >= static_cast<std::size_t>(shaders::maxDirectionalLights)) return;
    const glm::vec3 direction = glm::vec3(world * glm::vec4(0, 0, -1, 0));
    if (glm::dot(direction, direction) > 0.0f) {
        scratch.directionalDirections.push_back(glm::normalize(direction));
        scratch.directionalColors.push_back(light.light.color.linear() * light.light.intensity * exposure);
    }
}

// The light's lumens spread over the whole sphere give its candela; one that reaches no distance, or
// beyond the shader's room for lights, is left out.
void Renderer::Impl::gatherPointLight(const PointLight& light, const glm::mat4& world, float exposure) {
    if (scratch.pointPositions.size() < static_cast<std::size_t>(shaders::maxPointLights) &&
        light.light.attenuationRadius > 0.0f) {
        scratch.pointPositions.push_back(glm::vec3(world[3]));
        scratch.pointColors.push_back(light.light.color.linear() *
                                      (light.light.intensity / (4.0f * std::numbers::pi_v<float>)) * exposure);
        scratch.pointRadii.push_back(light.light.attenuationRadius);
    }
}

// One draw per part of the model's mesh, into the opaque or the transparent list by its material.
void Renderer::Impl::gatherModel(const ModelEntity& model, const glm::mat4& world, const FrameView& view) {
    if (!model.model || !model.model->mesh) return;
    const auto& resource = model.model->mesh;
    const GpuMesh& gpu = mesh(resource);
    const int jointSet = resource->skeleton() ? poseJoints(model) : -1;
    const auto& materials = model.model->materials;
    for (std::size_t i = 0; i < resource->parts().size(); ++i) {
        const MeshResource::Part& part = resource->parts()[i];
        const Material* material = materialOf(part, materials);
        const glm::vec3 centre(world * glm::vec4(part.bounds.center(), 1.0f));
        const DrawItem draw{.entity = &model,
                            .part = &part,
                            .gpu = &gpu.parts[i],
                            .material = material,
                            .model = world,
                            .depth = glm::dot(centre - view.cameraPosition, view.viewForward),
                            .order = scratch.nextOrder++,
                            .jointSet = jointSet};
        (isTransparent(material) ? scratch.transparent : scratch.opaque).push_back(draw);
    }
}

// Fills the next free joint set with the model's pose; gives its index, or -1 when the pose does
// not fit the skeleton (the mesh is then drawn in its bind pose).
int Renderer::Impl::poseJoints(const ModelEntity& model) {
    if (scratch.jointSetsUsed == scratch.jointSets.size()) scratch.jointSets.emplace_back();
    if (!skinMatrices(model, scratch.jointWorld, scratch.jointSets[scratch.jointSetsUsed])) return -1;
    return static_cast<int>(scratch.jointSetsUsed++);
}

// Far to near; std::sort with the walk order as tie-break needs no temporary buffer.
void Renderer::Impl::sortTransparentFarToNear() {
    std::sort(scratch.transparent.begin(), scratch.transparent.end(), [](const DrawItem& a, const DrawItem& b) {
        return a.depth != b.depth ? a.depth > b.depth : a.order < b.order;
    });
}

void Renderer::Impl::prepareTarget(RenderTarget& target, const FrameView& view, const Color& background) {
    const bool reversed = view.reversedDepth;
    gl.BindFramebuffer(GL_FRAMEBUFFER, target.drawFramebuffer());
    gl.Viewport(0, 0, target.width(), target.height());
    if (reversed) gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Enable(GL_MULTISAMPLE);
    gl.DepthMask(GL_TRUE);
    const glm::vec4 clearColor = premultipliedSrgb(background);
    gl.ClearColor(clearColor.r, clearColor.g, clearColor.b, clearColor.a);
    gl.ClearDepth(reversed ? 0.0 : 1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(reversed ? GL_GEQUAL : GL_LEQUAL);
}

// What every draw of the frame shares: camera, lights, environment and the joint buffer.
void Renderer::Impl::setFrameUniforms(const FrameView& view, const Settings& settings) {
    gl.UseProgram(program);
    gl.UniformMatrix4fv(u.viewProjection, 1, GL_FALSE, glm::value_ptr(view.viewProjection));
    gl.Uniform3fv(u.cameraPosition, 1, glm::value_ptr(view.cameraPosition));
    setLightUniforms();
    setEnvironmentUniforms(settings);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, kJointBlockBinding, jointBuffer);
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

// The settings' environment, or the built-in studio: its diffuse harmonics and its sky picture,
// whose mipmaps the shader reads for rough reflections down to the level above the last.
void Renderer::Impl::setEnvironmentUniforms(const Settings& settings) {
    const auto& environment = settings.environment ? settings.environment : defaultEnvironment;
    const float environmentScale =
        kEnvironmentBaseScale * std::exp2(std::clamp(settings.environmentIntensityExponent, -kEnvironmentExponentLimit,
                                                     kEnvironmentExponentLimit));
    glm::vec3 irradiance[kIrradianceCoefficients];
    for (int i = 0; i < kIrradianceCoefficients; ++i) irradiance[i] = environment->irradiance()[i] * environmentScale;
    gl.Uniform3fv(u.irradiance, kIrradianceCoefficients, glm::value_ptr(irradiance[0]));
    gl.Uniform1f(u.environmentScale, environmentScale);
    const GpuTexture& sky = texture(environment->skybox());
    gl.ActiveTexture(GL_TEXTURE0 + environmentUnit);
    gl.BindTexture(GL_TEXTURE_2D, sky.texture);
    markPremultiplied(environmentUnit, sky.premultiplied);
    gl.Uniform1f(u.environmentMaxLod, static_cast<float>(std::max(0, sky.levels - 2)));
}

void Renderer::Impl::drawOpaquePass() {
    gl.Disable(GL_BLEND);
    for (const DrawItem& item : scratch.opaque) drawPart(item, false);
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

void Renderer::Impl::drawPart(const DrawItem& item, bool transparent) {
    setTransformUniforms(item.model);
    setSkinning(item);
    const Material& material = item.material ? *item.material : fallbackMaterial();
    const FaceCulling culling = setMaterialUniforms(material, transparent);
    gl.Uniform1i(u.premultiplied, premultipliedUnits);
    gl.Uniform1i(u.transparent, transparent ? 1 : 0);
    setCulling(culling, item.model);
    gl.BindVertexArray(item.gpu->vertexArray);
    gl.DrawElements(GL_TRIANGLES, item.gpu->indexCount, GL_UNSIGNED_INT, nullptr);
    ++stats.drawCalls;
    stats.triangles += static_cast<std::size_t>(item.gpu->indexCount / 3);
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
    if (view.reversedDepth) gl.ClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Renderer::Impl::purgeNowAndThen() {
    if (++frames % kPurgeInterval == 0) purge();
}

void Renderer::Impl::throwOnDriverError() {
    const GLenum error = gl.GetError();
    if (error == GL_OUT_OF_MEMORY) throw RenderError("The graphics driver ran out of memory while drawing the scene.");
    if (error != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", error);
        throw RenderError(std::string("The graphics driver reported error ") + code + " while drawing the scene.");
    }
}

// ---- Renderer -----------------------------------------------------------------------------------

Renderer::Renderer(const ProcAddressLoader& loader) : impl_(std::make_unique<Impl>(loader)) {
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
    d.beginFrame();
    const FrameView view = d.viewOf(camera, target);
    d.gather(roots, rootCount, view, settings);
    d.sortTransparentFarToNear();
    d.prepareTarget(target, view, settings.background);
    d.setFrameUniforms(view, settings);
    d.drawOpaquePass();
    d.drawTransparentPass();
    d.restoreState(view);
    d.purgeNowAndThen();
    lastFrame_ = d.stats;
    d.throwOnDriverError();
}

} // namespace platform::gl
