#pragma once

#include "platform/gl/GLFunctions.h"
#include "platform/scene/MeshResource.h"
#include "platform/scene/TextureResource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace platform::gl {

// The GPU copies of meshes and textures, kept per resource (by identifier) for every renderer that
// draws with one context, and dropped once their resource is gone. A mesh goes up whole on first
// use. A texture goes up level by level, coarsest first, as a byte budget allows, and is drawn
// meanwhile with the levels it has; the levels come ready-made with the resource, so an upload is
// a copy and nothing more.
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
        GLsizei indexCount = 0;
        bool skinned = false;
    };

    struct Mesh {
        std::weak_ptr<MeshResource> owner;
        std::vector<Part> parts;
    };

    struct Texture {
        std::weak_ptr<TextureResource> owner;
        GLuint texture = 0;
        int levels = 1;      // in the resource's chain
        int finestLevel = 0; // the finest level on the GPU (the texture's base level); levels - 1 is the coarsest
        bool premultiplied = false; // the shader divides its texels by their alpha
        std::uint64_t stamp = 0;    // of the last Uploads that gave it a level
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
    explicit GpuCache(const ProcAddressLoader& loader);
    explicit GpuCache(const Functions& functions);
    ~GpuCache();

    GpuCache(const GpuCache&) = delete;
    GpuCache& operator=(const GpuCache&) = delete;

    // The mesh's copy, made now if there is none.
    const Mesh& mesh(const std::shared_ptr<MeshResource>& resource, Uploads& uploads);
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

    // Drops the copies whose resource is gone; render calls it every 120 frames.
    void purge();
    void purgeNowAndThen();

    std::size_t meshCount() const { return meshes_.size(); }
    std::size_t textureCount() const { return textures_.size(); }
    const Functions& functions() const { return gl_; }

private:
    Part uploadPart(const MeshResource::Part& part);
    void uploadVertices(const MeshResource::Part& part, Part& gpu);
    void uploadSkin(const MeshResource::Part& part, Part& gpu);
    void uploadIndices(const MeshResource::Part& part, Part& gpu);
    void release(Mesh& entry);
    Texture& entryFor(const std::shared_ptr<TextureResource>& resource, Uploads& uploads);
    bool uploadNextLevel(Texture& entry, const TextureResource& resource, Uploads& uploads);
    void releaseAll();

    Functions gl_;
    std::unordered_map<std::uint64_t, Mesh> meshes_;
    std::unordered_map<std::uint64_t, Texture> textures_;
    std::uint64_t frames_ = 0;
    std::uint64_t stamps_ = 0;
};

} // namespace platform::gl
