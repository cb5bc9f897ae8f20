#pragma once

#include "platform/gl/GLFunctions.h"
#include "platform/gl/MeshLevels.h"
#include "platform/scene/MeshResource.h"
#include "platform/scene/TextureResource.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace platform::gl {

// The GPU copies of meshes and textures, kept per resource (by identifier) for every renderer that
// draws with one context, and dropped once their resource is gone or no frame has drawn with them
// for a while (a species or theme no longer shown whose resources a cache of the model still
// holds; drawn again, it is copied again and its levels of detail are made again). A mesh goes up
// whole on first use. A texture goes up level by level, coarsest first, as a byte budget allows,
// and is drawn meanwhile with the levels it has; the levels come ready-made with the resource, so
// an upload is a copy and nothing more.
//
// A mesh may also be given levels of detail (MeshLevels.h), asked for when a renderer that draws
// with them first meets it and made on the level worker, away from the drawing thread. Until they
// come the mesh is drawn whole, from its own indices; once they come each part's index buffer
// holds every level of the part, the whole part first, ordered for the vertex cache and against
// overdraw. The vertex buffers never change.
//
// Belongs to the thread that draws with the context, which must be current for every call and for
// the destructor. Vertex arrays are not shared between contexts, so renderers of different
// contexts (even of one share group) need caches of their own.
class GpuCache {
public:
    struct Part {
        GLuint vertexArray = 0;
        GLuint vertexBuffer = 0;
        GLuint skinBuffer = 0;
        GLuint indexBuffer = 0;
        GLuint lineBuffer = 0;    // each vertex's radius as a thin line (prepareLine), or none
        GLsizei indexCount = 0;   // of the whole part
        float surfaceArea = 0.0f; // of the whole part's triangles, in its own units
        bool skinned = false;
        // Once made: the ranges of the index buffer, the whole part first; empty before.
        std::vector<DetailLevel> levels;
        // Of a skinned part with levels: the joints that move it, and the sets of them that move
        // a vertex.
        std::vector<JointSphere> joints;
        std::vector<JointGroup> jointGroups;
    };

    struct Mesh {
        std::weak_ptr<MeshResource> owner;
        std::vector<Part> parts;
        // The levels on their way; null before they are asked for and once they are in.
        std::shared_ptr<const LevelWorker::Request> levels;
        bool levelsAsked = false;
        std::uint64_t used = 0; // the cache's frame when a frame last drew it
    };

    // Whether a mesh is drawn with levels of detail.
    enum class Detail { whole, levels };

    struct Texture {
        std::weak_ptr<TextureResource> owner;
        GLuint texture = 0;
        int levels = 1;      // in the resource's chain
        int finestLevel = 0; // the finest level on the GPU (the texture's base level); levels - 1 is the coarsest
        bool premultiplied = false;     // the shader divides its texels by their alpha
        std::uint64_t stamp = 0;        // of the last Uploads that gave it a level
        mutable std::uint64_t used = 0; // the cache's frame when a frame last looked it up
        bool complete() const { return finestLevel == 0; }
    };

    // What one frame (or one call ahead of a frame) may still upload, and what it did.
    struct Uploads {
        explicit Uploads(std::size_t budget) : budget(budget) {}

        std::size_t budget;           // bytes of texture levels still allowed
        std::size_t meshes = 0;       // meshes given their GPU copy
        std::size_t textures = 0;     // textures given at least one level
        std::size_t textureBytes = 0; // bytes of those levels
        bool spentFromBudget = false; // a level went up within the budget
        std::uint64_t stamp = 0;      // set by the cache: which call a texture last had a level from
    };

    // Throws RenderError when the context lacks what the cache needs.
    // Levels are made on the given worker, or on the process's shared one (started when the
    // first levels are asked for).
    explicit GpuCache(const ProcAddressLoader& loader, std::shared_ptr<LevelWorker> levelWorker = nullptr);
    explicit GpuCache(const Functions& functions, std::shared_ptr<LevelWorker> levelWorker = nullptr);
    ~GpuCache();

    GpuCache(const GpuCache&) = delete;
    GpuCache& operator=(const GpuCache&) = delete;

    // The mesh's copy, made now if there is none. With Detail::levels its levels are asked for
    // the first time, and put in the first time they are ready (a copy of their indices into the
    // parts' index buffers); the call never waits for them.
    const Mesh& mesh(const std::shared_ptr<MeshResource>& resource, Uploads& uploads, Detail detail = Detail::whole);
    // Gives the mesh's part (which has a copy: mesh() made it) the radius of each of its vertices
    // as a thin line (lineRadii), the first time it is asked. Quadratic in the part's vertices,
    // once: for tubes of a few thousand vertices at most.
    void prepareLine(const MeshResource& resource, std::size_t part);
    // Waits until every level asked for so far is ready, or the deadline passes, and puts them in;
    // gives whether none is still on its way. For tools, benchmarks and tests: a frame never waits.
    bool awaitLevels(std::chrono::steady_clock::time_point deadline);
    // Meshes whose levels were asked for and are not in yet.
    std::size_t levelsPending() const;
    // The texture's copy, made now with the coarsest level of its chain (1 by 1 for a mip chain)
    // whatever the budget says, so a texture always has a level to draw with. The finer levels
    // come through upload().
    const Texture& texture(const std::shared_ptr<TextureResource>& resource, Uploads& uploads);
    // The copy, or null when there is none yet.
    const Texture* find(std::uint64_t identifier) const;
    // Uploads the textures' missing levels in rounds (every texture's next level, then the next),
    // so that a budget serves all of them with their coarse levels before any gets its finest. A
    // level larger than a whole budget goes up when it would be the first within the budget, so
    // every call makes progress. Gives whether every texture is complete.
    bool upload(std::span<const std::shared_ptr<TextureResource>> textures, Uploads& uploads);

    // Drops the copies whose resource is gone or that no frame has looked up for idleFrames()
    // frames (counted by purgeNowAndThen), and when any went asks for the freed memory to go back
    // to the system (askToGiveBackFreedMemory); render calls it every 15 frames.
    void purge();
    // Counts a frame; every 15th purges.
    void purgeNowAndThen();
    // Two minutes at 30 frames a second, five at the 12 of a quiet pose.
    static constexpr std::uint64_t kDefaultIdleFrames = 3600;
    std::uint64_t idleFrames() const { return idleFrames_; }
    void setIdleFrames(std::uint64_t frames) { idleFrames_ = frames; }
    // How many purges have let copies go so far.
    std::uint64_t releases() const { return releases_; }

    std::size_t meshCount() const { return meshes_.size(); }
    std::size_t textureCount() const { return textures_.size(); }
    const Functions& functions() const { return gl_; }

private:
    Part uploadPart(const MeshResource::Part& part);
    void uploadVertices(const MeshResource::Part& part, Part& gpu);
    void uploadSkin(const MeshResource::Part& part, Part& gpu);
    void uploadIndices(const MeshResource::Part& part, Part& gpu);
    void askForLevels(Mesh& entry, const std::shared_ptr<MeshResource>& resource);
    void installLevels(Mesh& entry);
    void release(Mesh& entry);
    Texture& entryFor(const std::shared_ptr<TextureResource>& resource, Uploads& uploads);
    bool uploadNextLevel(Texture& entry, const TextureResource& resource, Uploads& uploads);
    void releaseAll();

    Functions gl_;
    std::shared_ptr<LevelWorker> levelWorker_;
    std::unordered_map<std::uint64_t, Mesh> meshes_;
    std::unordered_map<std::uint64_t, Texture> textures_;
    std::uint64_t frames_ = 0;
    std::uint64_t stamps_ = 0;
    std::uint64_t releases_ = 0;
    std::uint64_t idleFrames_ = kDefaultIdleFrames;
};

// The radius of a tube at each of its vertices: half the distance, along the vertex's normal, to
// the vertex straight across the tube (of those whose normals face the other way, the one nearest
// the line inwards along the normal). Where that is more than twice the radius that no more than
// a twentieth of the vertices exceed (across the end of a capped tube), it is twice that; a vertex
// with none across is given that radius.
std::vector<float> lineRadii(const MeshArrays& tube);

// The summed area of a part's triangles (those whose indices are all in range).
float surfaceArea(const MeshArrays& part);

} // namespace platform::gl
