#pragma once

#include "platform/gl/GLFunctions.h"
#include "platform/gl/GpuCache.h"
#include "platform/gl/RenderTarget.h"
#include "platform/scene/Color.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"
#include "platform/scene/TextureResource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::gl {

class SceneSnapshot;

// Draws a scene into a RenderTarget with the context that was current when it was made (and must
// be current for every call). The GPU copies of meshes and textures live in a GpuCache, which
// renderers of one context may share: what one has uploaded, the others draw without uploading.
// Each frame uploads new textures within a byte budget, coarsest levels first; a texture drawn
// before all of its levels are up is drawn with those that are, and the frames after it upload the
// rest (Statistics::texturesIncomplete says whether a next frame would look sharper).
class Renderer {
public:
    struct Settings {
        // Cleared to before drawing; transparent by default.
        Color background = Color::clear();
        // Image-based light; a soft built-in studio sky when absent.
        std::shared_ptr<EnvironmentResource> environment;
        // The environment's brightness is multiplied by 2 to this power.
        float environmentIntensityExponent = 0.0f;
        // Multiplies every light's photometric value (lux, candela) into shading units.
        float exposure = 1.0f / 900.0f;
        // Bytes of texture levels one frame (or one uploadAhead call) may upload. Uploading is a
        // copy of about 3.6 MB a millisecond on llvmpipe, so 4 MB costs a frame about 1.1 ms and
        // takes a whole coat (3.75 MB) at once. The coarsest level of a new texture goes up
        // whatever this says, and a level larger than the whole budget goes up alone.
        std::size_t textureUploadBudget = kDefaultTextureUploadBudget;
        // Each material drawn with a shader compiled for it: which maps it has, whether it cuts
        // out, whether its mesh is skinned and how many lights the frame has are fixed when it is
        // compiled, so that it does nothing it does not need (a software renderer runs both sides
        // of a branch on a uniform, and tests depth before the shader only when it cannot
        // discard). False draws everything with one general shader that reads them from uniforms;
        // the picture is the same. On llvmpipe the variants take a cat at rest from about 38 to
        // 29 ms of CPU a frame.
        bool materialShaders = true;
        // Reflections of the environment read from its sky picture, a filtered texture read a pixel,
        // instead of from the spherical harmonics of its mip levels. The harmonics lose the sky's
        // fine detail, which shows on smooth metals (up to 15 levels of 255 on the studio sky) but
        // not on a cat (within 1 level of the sampled picture); on llvmpipe they save a cat at
        // most a few per cent, within this machine's noise.
        bool sampledReflections = false;
        // Each part drawn at the coarsest of its levels of detail (MeshLevels.h) whose surface
        // strays less than the frame's bound from the whole part in this frame's picture, once the
        // level worker has made its mesh's levels (drawn whole until then). False draws every mesh
        // whole and asks for no levels; a mesh whose levels are in is then drawn from the whole
        // part's level, the same triangles in another order. A thin line is always drawn whole.
        // At the default bound, edges filtered, a desktop cat's 105,962 triangles come to 84,902
        // at sizes 0.6 to 1.8, within 44.6 dB of the whole pictures (snapshot --detail-check).
        bool levelsOfDetail = true;
        // How far, in pixels, a level's surface may stray from the whole part's where the frame's
        // drawn parts span levelErrorSpanPixels; the bound grows and shrinks with that span
        // (LevelErrorStep), and zero or less keeps it at levelErrorPixels whatever the span.
        // MeshLevels.h says why a tenth at 130 pixels. At half a pixel a desktop cat at size 1
        // comes to 49,000 triangles and about 20 % less CPU a frame, its outlines off here and
        // there (32 dB filtered, 28 dB as drawn).
        float levelErrorPixels = kDefaultLevelErrorPixels;
        float levelErrorSpanPixels = kDefaultLevelErrorSpanPixels;
        // Opaque parts that are drawn as they were in the last frame drawn into the same target
        // (the same mesh, level, matrix and material, under the same camera, viewport, lights and
        // sky, every texture complete) are kept in a layer of their own, its colour and depth, and
        // the layer is copied into the picture before the other parts are drawn over it. A napping
        // cat moves about a ninth of its triangles a frame. The picture is the full draw's, pixel
        // for pixel, but where a part that moved and a later part that did not lie at exactly the
        // same depth at a pixel's centre: the full draw shows the later part there, the layered one
        // the part that moved. False draws every part every frame.
        bool stillLayers = true;
        // Without multisampling (a software rasteriser), the drawn part of the picture goes through
        // an edge filter (Shaders.h, edgeFragment) on its way to the target's resolved texture:
        // along silhouettes and other edges each pixel is mixed with its neighbour across the edge
        // by about how much of it the neighbour's side would cover, so stair steps come out as
        // ramps of partly covered pixels. The result stays premultiplied. A multisampled target
        // has its edges covered by its samples and is left as drawn. False leaves every picture as
        // drawn. It goes only over the tiles of 16 pixels that parts were drawn over, the rest
        // cleared to the background. On llvmpipe it costs about 30 to 40 ns a pixel gone over: for
        // a desktop cat at rest drawn over its rectangle (36,600 pixels, most tiles drawn over) 1.1
        // to 1.5 ms of a 19 to 21 ms frame, 6 to 7 % (bench gl_FrameCost, edgeFilterShare), where
        // 4x multisampling costs 3.5 to 4.3 times the frame; for the sleigh's 1100 by 220 picture
        // it goes over about 136,000 of its 242,000 pixels.
        bool edgeFilter = true;
        // On a software rasteriser, lit one-sided dielectric parts whose triangles this frame
        // draws at most this many pixels large on average are shaded at their vertices and only
        // coloured at each pixel (Shaders.h, VERTEX_LIT); zero or less, or a hardware renderer,
        // shades every part at each pixel. A software renderer shades a whole block of pixels for
        // every triangle that touches it, so the shading of a desktop pet's few-pixel triangles ran
        // many times a pixel: half of a cat's frame. At 32 pixels a desktop cat's lit parts are all
        // shaded at their vertices, its frame about 30 % cheaper (bench gl_FrameCost, 19 to 13-15
        // ms), within 44 to 47 dB of the whole cat shaded at each pixel (snapshot --detail-check);
        // at 2 or 8 pixels too few parts qualify to save much.
        float vertexLitTrianglePixels = kDefaultVertexLitTrianglePixels;
    };
    static constexpr std::size_t kDefaultTextureUploadBudget = 4u << 20;
    static constexpr float kDefaultVertexLitTrianglePixels = 32.0f;

    struct Statistics {
        std::size_t drawCalls = 0;
        std::size_t triangles = 0;      // drawn
        std::size_t wholeTriangles = 0; // the drawn parts hold
        std::size_t meshUploads = 0;
        std::size_t textureUploads = 0;       // textures that received levels
        std::size_t textureBytesUploaded = 0; // the bytes of those levels
        std::size_t texturesIncomplete = 0;   // drawn without their finest levels
        // Of the parts and triangles above, those copied from the layer of still parts, not drawn.
        std::size_t stillParts = 0;
        std::size_t stillTriangles = 0;
        std::size_t vertexLitParts = 0;     // drawn parts shaded at their vertices
        std::size_t programs = 0;           // linked shader programs held after the frame
        bool edgesFiltered = false;         // the picture went through the edge filter
        std::size_t edgeFilteredPixels = 0; // the pixels it went over (the rest drawn over nothing)
        float levelErrorPixels = 0.0f;      // the bound the parts' levels were chosen under
    };

    // Throws RenderError when the context lacks what the renderer needs or a shader fails. Without
    // a cache the renderer makes one of its own.
    explicit Renderer(const ProcAddressLoader& loader, std::shared_ptr<GpuCache> cache = nullptr);
    ~Renderer();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    Settings settings;

    // Draws every active entity under root (root included) as seen by camera, which may sit
    // anywhere (in the tree or not). Throws RenderError when the driver reports a failure.
    void render(const Entity& root, const PerspectiveCamera& camera, RenderTarget& target);
    // The same for several trees drawn together (null entries are skipped).
    void render(const std::vector<std::shared_ptr<Entity>>& roots, const PerspectiveCamera& camera,
                RenderTarget& target);
    // Draws a snapshot (SceneSnapshot.h) as render() draws the trees it was taken from, with its
    // camera, background and sky in place of the settings' for this frame. Only the snapshot's
    // region of its picture is drawn, into the target's lower left corner (a target at least that
    // large; what lies beyond is left as it was): those pixels are the whole picture's.
    void render(const SceneSnapshot& snapshot, RenderTarget& target);

    // Uploads what one frame's budget allows of the meshes and textures, before a frame draws them
    // (not inside render); gives whether every texture is now complete. The scene driver calls it
    // frame after frame before it swaps in a new look, until it says yes.
    bool uploadAhead(const std::vector<std::shared_ptr<TextureResource>>& textures,
                     const std::vector<std::shared_ptr<MeshResource>>& meshes = {});
    // The same for every mesh and texture under root, enabled or not, and the environment's sky.
    bool uploadAhead(const Entity& root);

    const Statistics& lastFrame() const { return lastFrame_; }
    const std::shared_ptr<GpuCache>& cache() const;
    // True when depth is reversed with clip control (the precise path).
    bool reversedDepth() const;
    const Functions& functions() const;

private:
    // One frame: gather lights and parts, sort the transparent ones, set up the target and the
    // frame's uniforms, draw the opaque pass then the transparent one, restore the context.
    void renderTrees(const Entity* const* roots, std::size_t rootCount, const PerspectiveCamera& camera,
                     RenderTarget& target);

    struct Impl;
    std::unique_ptr<Impl> impl_;
    Statistics lastFrame_;
};

// Appends the meshes and textures of every model under root (root included), enabled or not.
void collectResources(const Entity& root, std::vector<std::shared_ptr<TextureResource>>& textures,
                      std::vector<std::shared_ptr<MeshResource>>& meshes);

} // namespace platform::gl
