/*
 * Keeps GL copies of meshes and textures, keyed by resource identifier and uploaded on first
 * request. A mesh goes up whole, and its index buffers are replaced once the level worker has
 * delivered its levels; a texture goes up from its coarsest level to its finest within the budget
 * in Uploads. Each use stamps an entry with the frame counter, which purgeNowAndThen advances, and
 * the sweep drops entries whose resource is gone or that have been idle too long. The GL context
 * must be current for uploads, sweeps and destruction.
 */
#include "platform/gl/GpuCache.h"

#include "platform/core/MemoryRetention.h"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>

namespace platform::gl {

namespace {

// Where the vertex shader reads each attribute (its layout locations).
enum VertexAttribute : GLuint {
    positionAttribute = 0,
    normalAttribute = 1,
    textureCoordinateAttribute = 2,
    jointIndicesAttribute = 3,
    jointWeightsAttribute = 4,
    // Enabled for a part only once prepareLine has run on it; until then the shader reads the
    // attribute's current constant value for every vertex.
    lineRadiusAttribute = 5,
};

// Frames between sweeps that drop the GPU copies of resources that are gone: half a second at
// 30 frames a second, so that a coat's evicted textures do not linger in memory while the next
// coats arrive (a sweep is a pass over a few hundred weak pointers).
constexpr std::uint64_t kPurgeInterval = 15;

// Layout of the interleaved vertex buffer. With glm's default packed vectors it takes 32 bytes,
// with the normal at byte 12 and the texture coordinate at 24.
struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 textureCoordinate;
};

} // namespace

// A null levelWorker is allowed: askForLevels then takes the shared worker when levels are first
// wanted.
GpuCache::GpuCache(const ProcAddressLoader& loader, std::shared_ptr<LevelWorker> levelWorker)
    : gl_(loader), levelWorker_(std::move(levelWorker)) {}

GpuCache::GpuCache(const Functions& functions, std::shared_ptr<LevelWorker> levelWorker)
    : gl_(functions), levelWorker_(std::move(levelWorker)) {}

// Deletes GL objects, so the context must still exist and be current when the cache is destroyed.
GpuCache::~GpuCache() { releaseAll(); }

// ---- Meshes -------------------------------------------------------------------------------------

const GpuCache::Mesh& GpuCache::mesh(const std::shared_ptr<MeshResource>& resource, Uploads& uploads, Detail detail) {
    auto it = meshes_.find(resource->identifier());
    if (it == meshes_.end()) {
        Mesh entry;
        entry.owner = resource;
        for (const MeshResource::Part& part : resource->parts()) entry.parts.push_back(uploadPart(part));
        ++uploads.meshes;
        it = meshes_.emplace(resource->identifier(), std::move(entry)).first;
    }
    Mesh& entry = it->second;
    // Marks the copy as used in this frame, which restarts its idle time for purge.
    entry.used = frames_;
    // Levels are requested once for each uploaded copy and polled on later calls, so this never
    // waits for the worker. Until they are installed the caller draws the whole mesh.
    if (detail == Detail::levels) {
        if (!entry.levelsAsked) askForLevels(entry, resource);
        if (entry.levels && entry.levels->ready()) installLevels(entry);
    }
    return entry;
}

void GpuCache::askForLevels(Mesh& entry, const std::shared_ptr<MeshResource>& resource) {
    if (!levelWorker_) levelWorker_ = LevelWorker::shared();
    entry.levels = levelWorker_->request(resource);
    // Stays true after the request is let go, so a mesh whose levels did not fit is not asked for
    // again on every call.
    entry.levelsAsked = true;
}

// Each part's index buffer takes every level of the part; the request is let go. Levels that do
// not fit the mesh (its resource was gone before their turn) leave it whole.
void GpuCache::installLevels(Mesh& entry) {
    const MeshLevels& made = entry.levels->levels();
    if (made.parts.size() == entry.parts.size()) {
        for (std::size_t i = 0; i < entry.parts.size(); ++i) {
            Part& gpu = entry.parts[i];
            const PartLevels& levels = made.parts[i];
            // The index buffer binding is part of the vertex array's state, so the array is bound
            // first; otherwise the next line would change whichever array happened to be bound.
            gl_.BindVertexArray(gpu.vertexArray);
            gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
            gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                           static_cast<GLsizeiptr>(levels.indices.size() * sizeof(levels.indices[0])),
                           levels.indices.data(), GL_STATIC_DRAW);
            gpu.levels = levels.levels;
            gpu.joints = levels.joints;
            gpu.jointGroups = levels.jointGroups;
        }
        gl_.BindVertexArray(0);
    }
    // Ends the pending state in either case. The reference made points into this request, so
    // everything needed has to be copied out before this line.
    entry.levels.reset();
}

// Waits for the levels already requested and installs those that arrive. All meshes share one
// deadline, so the wait does not grow with their number. Returns true when nothing is left
// pending, including when nothing was asked for.
bool GpuCache::awaitLevels(std::chrono::steady_clock::time_point deadline) {
    bool allIn = true;
    for (auto& [id, entry] : meshes_) {
        if (!entry.levels) continue;
        if (entry.levels->waitUntil(deadline))
            installLevels(entry);
        else
            allIn = false;
    }
    return allIn;
}

// Counts requests not yet let go, which includes levels that are ready but not installed.
std::size_t GpuCache::levelsPending() const {
    return static_cast<std::size_t>(std::count_if(meshes_.begin(), meshes_.end(),
                                                  [](const auto& entry) { return entry.second.levels != nullptr; }));
}

// The vertex array stays bound across the helpers, since it records the attribute pointers and the
// index buffer they set. Unbinding it at the end keeps later index buffer bindings from altering
// this part.
GpuCache::Part GpuCache::uploadPart(const MeshResource::Part& part) {
    Part gpu;
    gl_.GenVertexArrays(1, &gpu.vertexArray);
    gl_.BindVertexArray(gpu.vertexArray);
    uploadVertices(part, gpu);
    if (!part.jointIndices.empty()) uploadSkin(part, gpu);
    uploadIndices(part, gpu);
    gl_.BindVertexArray(0);
    return gpu;
}

// Positions, normals and texture coordinates interleaved in one buffer.
void GpuCache::uploadVertices(const MeshResource::Part& part, Part& gpu) {
    // The number of positions sets the vertex count; normals and texture coordinates must be at
    // least as long.
    std::vector<Vertex> vertices(part.positions.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = {part.positions[i], part.normals[i], part.textureCoordinates[i]};
    gl_.GenBuffers(1, &gpu.vertexBuffer);
    gl_.BindBuffer(GL_ARRAY_BUFFER, gpu.vertexBuffer);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                   GL_STATIC_DRAW);
    auto attribute = [&](VertexAttribute location, GLint size, std::size_t offset) {
        gl_.EnableVertexAttribArray(location);
        // The offset is a byte position in the buffer bound to GL_ARRAY_BUFFER at this moment,
        // passed as a pointer because the GL signature demands one.
        gl_.VertexAttribPointer(location, size, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offset));
    };
    attribute(positionAttribute, 3, offsetof(Vertex, position));
    attribute(normalAttribute, 3, offsetof(Vertex, normal));
    attribute(textureCoordinateAttribute, 2, offsetof(Vertex, textureCoordinate));
}

// Joint indices, then joint weights, in one buffer of their own.
void GpuCache::uploadSkin(const MeshResource::Part& part, Part& gpu) {
    gpu.skinned = true;
    // Weights must be as many as indices. For 100 vertices the indices take 800 bytes and the
    // weights 1600, so the weights start at byte 800 of 2400.
    const std::size_t n = part.jointIndices.size();
    const std::size_t indexBytes = n * sizeof(glm::u16vec4);
    const std::size_t weightBytes = n * sizeof(glm::vec4);
    gl_.GenBuffers(1, &gpu.skinBuffer);
    gl_.BindBuffer(GL_ARRAY_BUFFER, gpu.skinBuffer);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexBytes + weightBytes), nullptr, GL_STATIC_DRAW);
    gl_.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(indexBytes), part.jointIndices.data());
    gl_.BufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(indexBytes), static_cast<GLsizeiptr>(weightBytes),
                      part.jointWeights.data());
    gl_.EnableVertexAttribArray(jointIndicesAttribute);
    gl_.VertexAttribIPointer(jointIndicesAttribute, 4, GL_UNSIGNED_SHORT, 0, nullptr);
    gl_.EnableVertexAttribArray(jointWeightsAttribute);
    gl_.VertexAttribPointer(jointWeightsAttribute, 4, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(indexBytes));
}

void GpuCache::uploadIndices(const MeshResource::Part& part, Part& gpu) {
    gl_.GenBuffers(1, &gpu.indexBuffer);
    gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indexBuffer);
    gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER,
                   static_cast<GLsizeiptr>(part.triangleIndices.size() * sizeof(part.triangleIndices[0])),
                   part.triangleIndices.data(), GL_STATIC_DRAW);
    gpu.indexCount = static_cast<GLsizei>(part.triangleIndices.size());
    gpu.surfaceArea = surfaceArea(part);
}

// Adds the per-vertex line radii to a part already uploaded by mesh(); without that copy, or with
// an index past the last part, it does nothing. The radii are computed once for each copy, so
// after a purge and a new upload it must be called again.
void GpuCache::prepareLine(const MeshResource& resource, std::size_t partIndex) {
    auto it = meshes_.find(resource.identifier());
    if (it == meshes_.end() || partIndex >= it->second.parts.size()) return;
    Part& gpu = it->second.parts[partIndex];
    if (gpu.lineBuffer) return;
    const std::vector<float> radii = lineRadii(resource.parts()[partIndex]);
    gl_.BindVertexArray(gpu.vertexArray);
    gl_.GenBuffers(1, &gpu.lineBuffer);
    gl_.BindBuffer(GL_ARRAY_BUFFER, gpu.lineBuffer);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(radii.size() * sizeof(float)), radii.data(),
                   GL_STATIC_DRAW);
    gl_.EnableVertexAttribArray(lineRadiusAttribute);
    gl_.VertexAttribPointer(lineRadiusAttribute, 1, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl_.BindVertexArray(0);
}

// Sums half the length of the cross product of two edges of each triangle. Corners (0,0,0),
// (2,0,0) and (0,3,0) give a cross product of length 6 and so an area of 3. The sum is kept in
// double so that many small triangles are not lost to rounding.
float surfaceArea(const MeshArrays& part) {
    double area = 0.0;
    const auto& p = part.positions;
    const auto& t = part.triangleIndices;
    for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
        // Triangles that refer to missing vertices are skipped, and one or two left-over indices
        // at the end are ignored.
        if (t[i] >= p.size() || t[i + 1] >= p.size() || t[i + 2] >= p.size()) continue;
        area += 0.5 * static_cast<double>(glm::length(glm::cross(p[t[i + 1]] - p[t[i]], p[t[i + 2]] - p[t[i]])));
    }
    return static_cast<float>(area);
}

// Estimates the tube's radius at each vertex as half the distance to the surface opposite. From
// (1,0,0) with normal (1,0,0), the vertex (-1,0,0) facing the other way lies 2 inward, which gives
// radius 1. The result has one value per position, as the vertex attribute needs. Each vertex is
// compared with all the others, so the cost grows with the square of their number.
std::vector<float> lineRadii(const MeshArrays& tube) {
    const std::size_t count = tube.positions.size();
    std::vector<float> radii(count, -1.0f);
    for (std::size_t i = 0; i < count; ++i) {
        const float length = glm::length(tube.normals[i]);
        // Written as a negated comparison so that a NaN length is skipped as well as a zero one;
        // such a vertex keeps its -1 mark.
        if (!(length > 0.0f)) continue;
        const glm::vec3 n = tube.normals[i] / length;
        float nearest = std::numeric_limits<float>::infinity();
        for (std::size_t j = 0; j < count; ++j) {
            if (glm::dot(tube.normals[j], n) >= 0.0f) continue;
            const glm::vec3 d = tube.positions[i] - tube.positions[j];
            const float inward = glm::dot(d, n);
            if (!(inward > 0.0f)) continue;
            // Squared distance from the other vertex to the line through this one along its
            // normal, by Pythagoras. For d = (1.6, -0.8, 0) and n = (1, 0, 0) it is 3.2 - 2.56 =
            // 0.64. The candidate with the least is the most directly opposite.
            const float aside = glm::dot(d, d) - inward * inward;
            if (aside < nearest) {
                nearest = aside;
                radii[i] = 0.5f * inward;
            }
        }
    }
    std::vector<float> found;
    for (const float radius : radii)
        if (radius >= 0.0f) found.push_back(radius);
    float most = 0.0f;
    if (!found.empty()) {
        // Takes roughly the 95th percentile rather than the maximum, so a few stray radii do not
        // set the scale: 41 radii give index 40 * 19 / 20 = 38. nth_element puts the right value
        // there without a full sort.
        const auto at = found.begin() + static_cast<std::ptrdiff_t>((found.size() - 1) * 19 / 20);
        std::nth_element(found.begin(), at, found.end());
        most = *at;
    }
    // Vertices without an opposite take the typical large radius, and outliers are capped at twice
    // it. If no radius was found at all, every result is 0.
    for (float& radius : radii) radius = radius < 0.0f ? most : std::min(radius, 2.0f * most);
    return radii;
}

// Frees the GL objects but leaves the entry in the map; callers erase it afterwards. Skin and line
// buffers exist only for some parts.
void GpuCache::release(Mesh& entry) {
    for (Part& part : entry.parts) {
        gl_.DeleteVertexArrays(1, &part.vertexArray);
        gl_.DeleteBuffers(1, &part.vertexBuffer);
        if (part.skinBuffer) gl_.DeleteBuffers(1, &part.skinBuffer);
        if (part.lineBuffer) gl_.DeleteBuffers(1, &part.lineBuffer);
        gl_.DeleteBuffers(1, &part.indexBuffer);
    }
    entry.parts.clear();
}

// ---- Textures -----------------------------------------------------------------------------------

const GpuCache::Texture* GpuCache::find(std::uint64_t identifier) const {
    // A lookup counts as a use, so it also keeps the texture from going idle. An unknown
    // identifier gives null, and nothing is uploaded.
    auto it = textures_.find(identifier);
    if (it != textures_.end()) it->second.used = frames_;
    return it == textures_.end() ? nullptr : &it->second;
}

const GpuCache::Texture& GpuCache::texture(const std::shared_ptr<TextureResource>& resource, Uploads& uploads) {
    return entryFor(resource, uploads);
}

// Colour textures are stored as sRGB so that filtering averages linear light. Premultiplied ones
// stay premultiplied, so that filtering does not spread the colour of transparent texels, and the
// shader divides by alpha after sampling. The texture samples levels from its base level (the
// finest uploaded) to the last, so it is complete, and drawable, from its first level on.
GpuCache::Texture& GpuCache::entryFor(const std::shared_ptr<TextureResource>& resource, Uploads& uploads) {
    auto it = textures_.find(resource->identifier());
    if (it != textures_.end()) {
        it->second.used = frames_;
        return it->second;
    }
    Texture entry;
    entry.owner = resource;
    entry.used = frames_;
    entry.levels = static_cast<int>(resource->levels().size());
    // Counts down as levels go up: with 3 levels it starts at 3, becomes 2 after the coarsest, and
    // 0 when the texture is complete.
    entry.finestLevel = entry.levels; // none yet
    entry.premultiplied = resource->premultiplied();
    gl_.GenTextures(1, &entry.texture);
    gl_.BindTexture(GL_TEXTURE_2D, entry.texture);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, entry.levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // GL's default maximum level is 1000; with that, a mipmapped texture whose chain stops early
    // would count as incomplete.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, entry.levels - 1);
    Texture& made = textures_.emplace(resource->identifier(), entry).first->second;
    uploadNextLevel(made, *resource, uploads);
    return made;
}

// The level after the finest on the GPU. The coarsest goes up whatever the budget; the others
// when they fit what is left of it, or, larger than that, when nothing has gone up within it yet.
bool GpuCache::uploadNextLevel(Texture& entry, const TextureResource& resource, Uploads& uploads) {
    if (entry.finestLevel == 0) return false;
    const int level = entry.finestLevel - 1;
    const TextureResource::Level& data = resource.levels()[static_cast<std::size_t>(level)];
    const std::size_t bytes = data.pixels.size();
    // False only for the coarsest level, which skips this check. With a budget of 1000, a first
    // finer level of 4096 bytes still goes up and leaves 0; the next is then refused. A level
    // larger than the whole budget thus cannot block progress for ever.
    if (entry.finestLevel < entry.levels) {
        if (bytes > uploads.budget && uploads.spentFromBudget) return false;
        uploads.spentFromBudget = true;
    }
    // Clamped because the budget is unsigned and would wrap round when a level exceeds it.
    uploads.budget -= std::min(bytes, uploads.budget);
    uploads.textureBytes += bytes;
    // The stamp identifies this Uploads object, so a texture that gains several levels through it
    // is counted once in uploads.textures.
    if (uploads.stamp == 0) uploads.stamp = ++stamps_;
    if (entry.stamp != uploads.stamp) {
        entry.stamp = uploads.stamp;
        ++uploads.textures;
    }
    const GLint format = resource.semantic() == TextureResource::Semantic::color ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    gl_.BindTexture(GL_TEXTURE_2D, entry.texture);
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 4); // rows of RGBA8 texels; 4 is GL's default
    gl_.TexImage2D(GL_TEXTURE_2D, level, format, data.width, data.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   data.pixels.data());
    // Lowered only after the level's image exists, so sampling never reaches a level that has not
    // been uploaded.
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level);
    entry.finestLevel = level;
    return true;
}

// Goes round the list giving each texture one level per turn, so all have something to show before
// any becomes fine. It stops after a round in which nothing went up, and returns whether every
// texture is complete; null entries count as complete.
bool GpuCache::upload(std::span<const std::shared_ptr<TextureResource>> resources, Uploads& uploads) {
    for (bool progress = true; progress;) {
        progress = false;
        for (const auto& resource : resources) {
            if (!resource) continue;
            // Must be asked before entryFor, which creates the entry and uploads its first level;
            // a new texture has then had its turn.
            const bool isNew = !find(resource->identifier());
            Texture& entry = entryFor(resource, uploads); // a new one has its first level now
            if (isNew || uploadNextLevel(entry, *resource, uploads)) progress = true;
        }
    }
    return std::all_of(resources.begin(), resources.end(),
                       [&](const auto& resource) { return !resource || find(resource->identifier())->complete(); });
}

// ---- Dropping copies ----------------------------------------------------------------------------

void GpuCache::purge() {
    const std::size_t before = meshes_.size() + textures_.size();
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        // The subtraction cannot wrap, since used is always a past or present value of frames_. An
        // idle copy may outlive the limit by a few frames until the next sweep.
        if (it->second.owner.expired() || frames_ - it->second.used >= idleFrames_) {
            release(it->second);
            it = meshes_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second.owner.expired() || frames_ - it->second.used >= idleFrames_) {
            gl_.DeleteTextures(1, &it->second.texture);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    // The driver's copies are freed now: what it and the resources held goes back to the system.
    if (meshes_.size() + textures_.size() != before) {
        ++releases_;
        askToGiveBackFreedMemory();
    }
}

void GpuCache::purgeNowAndThen() {
    // Expects one call per frame, because frames_ is the clock for idle times as well as for the
    // sweeps.
    if (++frames_ % kPurgeInterval == 0) purge();
}

// Drops everything regardless of use. Unlike purge it neither counts a release nor asks for freed
// memory to be given back.
void GpuCache::releaseAll() {
    for (auto& [id, entry] : meshes_) release(entry);
    meshes_.clear();
    for (auto& [id, entry] : textures_) gl_.DeleteTextures(1, &entry.texture);
    textures_.clear();
}

} // namespace platform::gl
