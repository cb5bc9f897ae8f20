#include "platform/gl/Renderer.h"

#include "platform/gl/Shaders.h"
#include "platform/scene/ModelEntity.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::gl {

namespace {

constexpr float kPi = 3.14159265f;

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
};

struct DrawItem {
    const ModelEntity* entity;
    const MeshResource::Part* part;
    const GpuPart* gpu;
    const Material* material;
    glm::mat4 model;
    float depth;         // distance along the view direction, for sorting transparent parts
    std::size_t order;   // position in the walk, so equal depths keep the tree's order
    int jointSet;        // index into the frame's joint matrix sets, or -1 (rigid or bind pose)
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

} // namespace

struct Renderer::Impl {
    explicit Impl(const ProcAddressLoader& loader) : gl(loader) {}

    Functions gl;
    GLuint program = 0;
    GLuint jointBuffer = 0;
    GLuint whiteTexture = 0;
    std::unordered_map<std::uint64_t, GpuMesh> meshes;
    std::unordered_map<std::uint64_t, GpuTexture> textures;
    std::shared_ptr<EnvironmentResource> defaultEnvironment;
    std::uint64_t frames = 0;
    FrameScratch scratch;

    struct Uniforms {
        GLint model, normalMatrix, viewProjection, skinned;
        GLint lit, baseColor, hasBaseTexture, roughness, hasRoughnessTexture, metallic, hasMetallicTexture;
        GLint specular, hasSpecularTexture, hasNormalTexture, opacity, hasOpacityTexture, transparent;
        GLint opacityThreshold, toneMap, twoSided, cameraPosition, directionalCount, directionalDirection;
        GLint directionalColor, pointCount, pointPosition, pointColor, pointRadius, irradiance;
        GLint environmentScale, environmentMaxLod;
    } u{};

    GLuint compile(GLenum type, const char* source) {
        GLuint shader = gl.CreateShader(type);
        gl.ShaderSource(shader, 1, &source, nullptr);
        gl.CompileShader(shader);
        GLint ok = 0;
        gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            gl.GetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
            gl.DeleteShader(shader);
            throw RenderError(std::string("The renderer's shader could not be compiled: ") + log);
        }
        return shader;
    }

    void build() {
        GLuint vs = compile(GL_VERTEX_SHADER, shaders::vertex);
        GLuint fs = 0;
        try {
            fs = compile(GL_FRAGMENT_SHADER, shaders::fragment);
        } catch (...) {
            gl.DeleteShader(vs);
            throw;
        }
        program = gl.CreateProgram();
        gl.AttachShader(program, vs);
        gl.AttachShader(program, fs);
        gl.BindFragDataLocation(program, 0, "fragColor");
        gl.LinkProgram(program);
        gl.DeleteShader(vs);
        gl.DeleteShader(fs);
        GLint ok = 0;
        gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            gl.GetProgramInfoLog(program, sizeof log - 1, nullptr, log);
            throw RenderError(std::string("The renderer's shaders could not be linked: ") + log);
        }
        gl.UseProgram(program);
        auto at = [&](const char* name) { return gl.GetUniformLocation(program, name); };
        u = {at("uModel"), at("uNormalMatrix"), at("uViewProjection"), at("uSkinned"), at("uLit"),
             at("uBaseColor"), at("uHasBaseTexture"), at("uRoughness"), at("uHasRoughnessTexture"),
             at("uMetallic"), at("uHasMetallicTexture"), at("uSpecular"), at("uHasSpecularTexture"),
             at("uHasNormalTexture"), at("uOpacity"), at("uHasOpacityTexture"), at("uTransparent"),
             at("uOpacityThreshold"), at("uToneMap"), at("uTwoSided"), at("uCameraPosition"),
             at("uDirectionalCount"), at("uDirectionalDirection"), at("uDirectionalColor"), at("uPointCount"),
             at("uPointPosition"), at("uPointColor"), at("uPointRadius"), at("uIrradiance"),
             at("uEnvironmentScale"), at("uEnvironmentMaxLod")};
        const char* samplers[] = {"uBaseTexture", "uRoughnessTexture", "uMetallicTexture", "uSpecularTexture",
                                  "uNormalTexture", "uOpacityTexture", "uEnvironment"};
        for (int i = 0; i < 7; ++i) gl.Uniform1i(at(samplers[i]), i);
        GLuint block = gl.GetUniformBlockIndex(program, "Joints");
        if (block != GL_INVALID_INDEX) gl.UniformBlockBinding(program, block, 0);
        gl.GenBuffers(1, &jointBuffer);
        gl.BindBuffer(GL_UNIFORM_BUFFER, jointBuffer);
        gl.BufferData(GL_UNIFORM_BUFFER, sizeof(glm::mat4) * shaders::maxJoints, nullptr, GL_DYNAMIC_DRAW);
        gl.BindBuffer(GL_UNIFORM_BUFFER, 0);

        const std::uint8_t white[4] = {255, 255, 255, 255};
        gl.GenTextures(1, &whiteTexture);
        gl.BindTexture(GL_TEXTURE_2D, whiteTexture);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        defaultEnvironment = EnvironmentResource::generate(studioSky(), "studio");
    }

    const GpuMesh& mesh(const std::shared_ptr<MeshResource>& resource, Statistics& stats) {
        auto it = meshes.find(resource->identifier());
        if (it != meshes.end()) return it->second;
        GpuMesh entry;
        entry.owner = resource;
        for (const MeshResource::Part& part : resource->parts()) {
            GpuPart gpu;
            std::vector<Vertex> vertices(part.positions.size());
            for (std::size_t i = 0; i < vertices.size(); ++i)
                vertices[i] = {part.positions[i], part.normals[i], part.textureCoordinates[i]};
            gl.GenVertexArrays(1, &gpu.vertexArray);
            gl.BindVertexArray(gpu.vertexArray);
            gl.GenBuffers(1, &gpu.vertexBuffer);
            gl.BindBuffer(GL_ARRAY_BUFFER, gpu.vertexBuffer);
            gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                          GL_STATIC_DRAW);
            gl.EnableVertexAttribArray(0);
            gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
            gl.EnableVertexAttribArray(1);
            gl.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
            gl.EnableVertexAttribArray(2);
            gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                                   reinterpret_cast<void*>(offsetof(Vertex, textureCoordinate)));
            if (!part.jointIndices.empty()) {
                gpu.skinned = true;
                const std::size_t n = part.jointIndices.size();
                const std::size_t indexBytes = n * sizeof(glm::u16vec4);
                gl.GenBuffers(1, &gpu.skinBuffer);
                gl.BindBuffer(GL_ARRAY_BUFFER, gpu.skinBuffer);
                gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexBytes + n * sizeof(glm::vec4)), nullptr,
                              GL_STATIC_DRAW);
                gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indexBytes), part.jointIndices.data());
                gl.BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(indexBytes),
                                 static_cast<GLsizeiptr>(n * sizeof(glm::vec4)), part.jointWeights.data());
                gl.EnableVertexAttribArray(3);
                gl.VertexAttribIPointer(3, 4, GL_UNSIGNED_SHORT, 0, nullptr);
                gl.EnableVertexAttribArray(4);
                gl.VertexAttribPointer(4, 4, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(indexBytes));
            }
            gl.GenBuffers(1, &gpu.indexBuffer);
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
            gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(part.triangleIndices.size() * 4),
                          part.triangleIndices.data(), GL_STATIC_DRAW);
            gpu.indexCount = static_cast<GLsizei>(part.triangleIndices.size());
            gl.BindVertexArray(0);
            entry.parts.push_back(gpu);
        }
        ++stats.meshUploads;
        return meshes.emplace(resource->identifier(), std::move(entry)).first->second;
    }

    void release(GpuMesh& entry) {
        for (GpuPart& part : entry.parts) {
            gl.DeleteVertexArrays(1, &part.vertexArray);
            gl.DeleteBuffers(1, &part.vertexBuffer);
            if (part.skinBuffer) gl.DeleteBuffers(1, &part.skinBuffer);
            gl.DeleteBuffers(1, &part.indexBuffer);
        }
        entry.parts.clear();
    }

    const GpuTexture& texture(const std::shared_ptr<TextureResource>& resource, Statistics& stats) {
        auto it = textures.find(resource->identifier());
        if (it != textures.end()) return it->second;
        GpuTexture entry;
        entry.owner = resource;
        const RGBA8Image& image = resource->image();
        // Texture coordinate (0, 0) is the picture's bottom-left corner: upload the bottom row first.
        std::vector<std::uint8_t> flipped(image.pixels.size());
        const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
        for (int y = 0; y < image.height; ++y)
            std::memcpy(flipped.data() + static_cast<std::size_t>(y) * stride, image.pixel(0, image.height - 1 - y), stride);
        gl.GenTextures(1, &entry.texture);
        gl.BindTexture(GL_TEXTURE_2D, entry.texture);
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        GLint format = resource->semantic() == TextureResource::Semantic::color ? GL_SRGB8_ALPHA8 : GL_RGBA8;
        gl.TexImage2D(GL_TEXTURE_2D, 0, format, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4); // the default, for whoever shares the context
        const bool mipmaps = resource->mipmapsMode() == TextureResource::MipmapsMode::allocateAndGenerateAll;
        if (mipmaps) {
            gl.GenerateMipmap(GL_TEXTURE_2D);
            entry.levels = 1 + static_cast<int>(std::floor(std::log2(std::max(image.width, image.height))));
        }
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        ++stats.textureUploads;
        return textures.emplace(resource->identifier(), entry).first->second;
    }

    void bindTexture(int unit, GLint flag, const std::shared_ptr<TextureResource>& resource, Statistics& stats) {
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        if (resource) {
            gl.BindTexture(GL_TEXTURE_2D, texture(resource, stats).texture);
            gl.Uniform1i(flag, 1);
        } else {
            gl.BindTexture(GL_TEXTURE_2D, whiteTexture);
            gl.Uniform1i(flag, 0);
        }
    }

    // Every GL object of the renderer; the context must be current.
    void releaseAll() {
        for (auto& [id, entry] : meshes) release(entry);
        meshes.clear();
        for (auto& [id, entry] : textures) gl.DeleteTextures(1, &entry.texture);
        textures.clear();
        if (whiteTexture) gl.DeleteTextures(1, &whiteTexture);
        if (jointBuffer) gl.DeleteBuffers(1, &jointBuffer);
        if (program) gl.DeleteProgram(program);
        whiteTexture = jointBuffer = program = 0;
    }

    void purge() {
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
};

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

namespace {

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
    const Functions& gl = d.gl;
    Statistics stats;
    gl.GetError();

    const glm::mat4 cameraWorld = camera.transformMatrix(nullptr);
    const glm::mat4 view = glm::inverse(cameraWorld);
    const float aspect = static_cast<float>(target.width()) / static_cast<float>(target.height());
    const bool reversed = gl.ClipControl != nullptr;
    const glm::mat4 projection = camera.projectionMatrix(aspect, reversed);
    const glm::mat4 viewProjection = projection * view;
    const glm::vec3 cameraPosition(cameraWorld[3]);
    const glm::vec3 viewForward = -glm::normalize(glm::vec3(cameraWorld[2]));

    // Gather lights and drawable parts; a disabled entity hides its whole subtree.
    FrameScratch& scratch = d.scratch;
    scratch.clear();
    auto& directionalDirections = scratch.directionalDirections;
    auto& directionalColors = scratch.directionalColors;
    auto& pointPositions = scratch.pointPositions;
    auto& pointColors = scratch.pointColors;
    auto& pointRadii = scratch.pointRadii;
    auto& opaque = scratch.opaque;
    auto& transparent = scratch.transparent;
    auto& stack = scratch.stack;
    std::size_t order = 0;
    for (std::size_t i = rootCount; i-- > 0;)
        if (roots[i]->isActive()) stack.push_back({roots[i], roots[i]->transformMatrix(nullptr)});
    while (!stack.empty()) {
        WalkItem item = stack.back();
        stack.pop_back();
        const Entity* e = item.entity;
        if (auto* light = dynamic_cast<const DirectionalLight*>(e)) {
            if (directionalDirections.size() < static_cast<std::size_t>(shaders::maxDirectionalLights)) {
                glm::vec3 direction = glm::vec3(item.world * glm::vec4(0, 0, -1, 0));
                if (glm::dot(direction, direction) > 0.0f) {
                    directionalDirections.push_back(glm::normalize(direction));
                    directionalColors.push_back(light->light.color.linear() * light->light.intensity * settings.exposure);
                }
            }
        } else if (auto* point = dynamic_cast<const PointLight*>(e)) {
            if (pointPositions.size() < static_cast<std::size_t>(shaders::maxPointLights) &&
                point->light.attenuationRadius > 0.0f) {
                pointPositions.push_back(glm::vec3(item.world[3]));
                pointColors.push_back(point->light.color.linear() * (point->light.intensity / (4.0f * kPi)) *
                                      settings.exposure);
                pointRadii.push_back(point->light.attenuationRadius);
            }
        } else if (auto* model = dynamic_cast<const ModelEntity*>(e)) {
            if (model->model && model->model->mesh) {
                const auto& resource = model->model->mesh;
                const GpuMesh& gpu = d.mesh(resource, stats);
                int jointSet = -1;
                if (resource->skeleton()) {
                    if (scratch.jointSetsUsed == scratch.jointSets.size()) scratch.jointSets.emplace_back();
                    if (skinMatrices(*model, scratch.jointWorld, scratch.jointSets[scratch.jointSetsUsed]))
                        jointSet = static_cast<int>(scratch.jointSetsUsed++);
                }
                const auto& materials = model->model->materials;
                for (std::size_t i = 0; i < resource->parts().size(); ++i) {
                    const MeshResource::Part& part = resource->parts()[i];
                    const Material* material = nullptr;
                    if (!materials.empty())
                        material = part.materialIndex < materials.size() ? &materials[part.materialIndex] : &materials.back();
                    bool isTransparent = false;
                    if (material)
                        isTransparent = std::visit([](const auto& m) { return m.blending.mode == Blending::Mode::transparent; },
                                                   *material);
                    glm::vec3 centre(item.world * glm::vec4(part.bounds.center(), 1.0f));
                    DrawItem draw{model,      &part,
                                  &gpu.parts[i], material,
                                  item.world, glm::dot(centre - cameraPosition, viewForward),
                                  order++,    jointSet};
                    (isTransparent ? transparent : opaque).push_back(draw);
                }
            }
        }
        const auto& children = e->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if ((*it)->isEnabled) stack.push_back({it->get(), item.world * (*it)->transform.matrix()});
    }
    // Far to near; std::sort with the walk order as tie-break needs no temporary buffer.
    std::sort(transparent.begin(), transparent.end(), [](const DrawItem& a, const DrawItem& b) {
        return a.depth != b.depth ? a.depth > b.depth : a.order < b.order;
    });

    gl.BindFramebuffer(GL_FRAMEBUFFER, target.drawFramebuffer());
    gl.Viewport(0, 0, target.width(), target.height());
    if (reversed) gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_STENCIL_TEST);
    gl.Enable(GL_MULTISAMPLE);
    gl.DepthMask(GL_TRUE);
    const glm::vec3 background = settings.background.linear();
    const float backgroundAlpha = std::clamp(settings.background.alpha, 0.0f, 1.0f);
    gl.ClearColor(linearToSrgb(background.r) * backgroundAlpha, linearToSrgb(background.g) * backgroundAlpha,
                  linearToSrgb(background.b) * backgroundAlpha, backgroundAlpha);
    gl.ClearDepth(reversed ? 0.0 : 1.0);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthFunc(reversed ? GL_GEQUAL : GL_LEQUAL);

    gl.UseProgram(d.program);
    gl.UniformMatrix4fv(d.u.viewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
    gl.Uniform3fv(d.u.cameraPosition, 1, glm::value_ptr(cameraPosition));
    gl.Uniform1i(d.u.directionalCount, static_cast<GLint>(directionalDirections.size()));
    if (!directionalDirections.empty()) {
        gl.Uniform3fv(d.u.directionalDirection, static_cast<GLsizei>(directionalDirections.size()),
                      glm::value_ptr(directionalDirections[0]));
        gl.Uniform3fv(d.u.directionalColor, static_cast<GLsizei>(directionalColors.size()), glm::value_ptr(directionalColors[0]));
    }
    gl.Uniform1i(d.u.pointCount, static_cast<GLint>(pointPositions.size()));
    if (!pointPositions.empty()) {
        const auto count = static_cast<GLsizei>(pointPositions.size());
        gl.Uniform3fv(d.u.pointPosition, count, glm::value_ptr(pointPositions[0]));
        gl.Uniform3fv(d.u.pointColor, count, glm::value_ptr(pointColors[0]));
        gl.Uniform1fv(d.u.pointRadius, count, pointRadii.data());
    }
    const auto& environment = settings.environment ? settings.environment : d.defaultEnvironment;
    const float environmentScale = 0.5f * std::exp2(std::clamp(settings.environmentIntensityExponent, -20.0f, 20.0f));
    glm::vec3 irradiance[9];
    for (int i = 0; i < 9; ++i) irradiance[i] = environment->irradiance()[i] * environmentScale;
    gl.Uniform3fv(d.u.irradiance, 9, glm::value_ptr(irradiance[0]));
    gl.Uniform1f(d.u.environmentScale, environmentScale);
    {
        const GpuTexture& sky = d.texture(environment->skybox(), stats);
        gl.ActiveTexture(GL_TEXTURE6);
        gl.BindTexture(GL_TEXTURE_2D, sky.texture);
        gl.Uniform1f(d.u.environmentMaxLod, static_cast<float>(std::max(0, sky.levels - 2)));
    }
    gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, d.jointBuffer);

    int boundJoints = -1;
    auto bindTexture = [&](int unit, GLint flag, const std::shared_ptr<TextureResource>& resource) {
        d.bindTexture(unit, flag, resource, stats);
    };
    auto draw = [&](const DrawItem& item, bool isTransparent) {
        const glm::mat4& model = item.model;
        gl.UniformMatrix4fv(d.u.model, 1, GL_FALSE, glm::value_ptr(model));
        glm::mat3 normalMatrix = glm::inverseTranspose(glm::mat3(model));
        gl.UniformMatrix3fv(d.u.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
        const bool skinned = item.gpu->skinned && item.jointSet >= 0;
        gl.Uniform1i(d.u.skinned, skinned ? 1 : 0);
        if (skinned && boundJoints != item.jointSet) {
            const std::vector<glm::mat4>& joints = scratch.jointSets[static_cast<std::size_t>(item.jointSet)];
            gl.BindBuffer(GL_UNIFORM_BUFFER, d.jointBuffer);
            gl.BufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(joints.size() * sizeof(glm::mat4)),
                             joints.data());
            boundJoints = item.jointSet;
        }
        FaceCulling culling = FaceCulling::back;
        const Material& material = item.material ? *item.material : fallbackMaterial();
        if (auto* pbr = std::get_if<PhysicallyBasedMaterial>(&material)) {
            culling = pbr->faceCulling;
            glm::vec3 tint = pbr->baseColor.tint.linear();
            gl.Uniform1i(d.u.lit, 1);
            gl.Uniform4f(d.u.baseColor, tint.r, tint.g, tint.b, std::clamp(pbr->baseColor.tint.alpha, 0.0f, 1.0f));
            bindTexture(0, d.u.hasBaseTexture, pbr->baseColor.texture);
            gl.Uniform1f(d.u.roughness, pbr->roughness.scale);
            bindTexture(1, d.u.hasRoughnessTexture, pbr->roughness.texture);
            gl.Uniform1f(d.u.metallic, pbr->metallic.scale);
            bindTexture(2, d.u.hasMetallicTexture, pbr->metallic.texture);
            gl.Uniform1f(d.u.specular, pbr->specular.scale);
            bindTexture(3, d.u.hasSpecularTexture, pbr->specular.texture);
            bindTexture(4, d.u.hasNormalTexture, pbr->normal.texture);
            gl.Uniform1f(d.u.opacity, isTransparent ? pbr->blending.opacity.scale : 1.0f);
            bindTexture(5, d.u.hasOpacityTexture, isTransparent ? pbr->blending.opacity.texture : nullptr);
            gl.Uniform1f(d.u.opacityThreshold, pbr->opacityThreshold ? *pbr->opacityThreshold : -1.0f);
            gl.Uniform1i(d.u.toneMap, 1);
        } else {
            const auto& unlit = std::get<UnlitMaterial>(material);
            culling = unlit.faceCulling;
            glm::vec3 tint = unlit.color.tint.linear();
            gl.Uniform1i(d.u.lit, 0);
            gl.Uniform4f(d.u.baseColor, tint.r, tint.g, tint.b, std::clamp(unlit.color.tint.alpha, 0.0f, 1.0f));
            bindTexture(0, d.u.hasBaseTexture, unlit.color.texture);
            gl.Uniform1i(d.u.hasRoughnessTexture, 0);
            gl.Uniform1i(d.u.hasMetallicTexture, 0);
            gl.Uniform1i(d.u.hasSpecularTexture, 0);
            gl.Uniform1i(d.u.hasNormalTexture, 0);
            gl.Uniform1f(d.u.opacity, isTransparent ? unlit.blending.opacity.scale : 1.0f);
            bindTexture(5, d.u.hasOpacityTexture, isTransparent ? unlit.blending.opacity.texture : nullptr);
            gl.Uniform1f(d.u.opacityThreshold, unlit.opacityThreshold ? *unlit.opacityThreshold : -1.0f);
            gl.Uniform1i(d.u.toneMap, unlit.applyPostProcessToneMap ? 1 : 0);
        }
        gl.Uniform1i(d.u.transparent, isTransparent ? 1 : 0);
        gl.Uniform1i(d.u.twoSided, culling == FaceCulling::none ? 1 : 0);
        if (culling == FaceCulling::none) {
            gl.Disable(GL_CULL_FACE);
        } else {
            gl.Enable(GL_CULL_FACE);
            gl.CullFace(culling == FaceCulling::back ? GL_BACK : GL_FRONT);
        }
        // A mirroring transform turns the winding round.
        gl.FrontFace(glm::determinant(glm::mat3(model)) < 0.0f ? GL_CW : GL_CCW);
        gl.BindVertexArray(item.gpu->vertexArray);
        gl.DrawElements(GL_TRIANGLES, item.gpu->indexCount, GL_UNSIGNED_INT, nullptr);
        ++stats.drawCalls;
        stats.triangles += static_cast<std::size_t>(item.gpu->indexCount / 3);
    };

    gl.Disable(GL_BLEND);
    for (const DrawItem& item : opaque) draw(item, false);
    if (!transparent.empty()) {
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        gl.DepthMask(GL_FALSE);
        for (const DrawItem& item : transparent) draw(item, true);
        gl.DepthMask(GL_TRUE);
        gl.Disable(GL_BLEND);
    }
    gl.BindVertexArray(0);
    gl.FrontFace(GL_CCW);
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_DEPTH_TEST);
    if (reversed) gl.ClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);

    if (++d.frames % 120 == 0) d.purge();
    GLenum error = gl.GetError();
    lastFrame_ = stats;
    if (error == GL_OUT_OF_MEMORY) throw RenderError("The graphics driver ran out of memory while drawing the scene.");
    if (error != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04X", error);
        throw RenderError(std::string("The graphics driver reported error ") + code + " while drawing the scene.");
    }
}

} // namespace platform::gl
