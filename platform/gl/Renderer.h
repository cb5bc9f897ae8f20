#pragma once

#include "platform/gl/GLFunctions.h"
#include "platform/gl/RenderTarget.h"
#include "platform/scene/Color.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"
#include "platform/scene/TextureResource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::gl {

// Draws a scene into a RenderTarget with the context that was current when it was made (and must
// be current for every call). GPU copies of meshes and textures are made on first use, kept per
// resource and dropped once the resource is gone.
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
    };

    struct Statistics {
        std::size_t drawCalls = 0;
        std::size_t triangles = 0;
        std::size_t meshUploads = 0;
        std::size_t textureUploads = 0;
    };

    // Throws RenderError when the context lacks what the renderer needs or a shader fails.
    explicit Renderer(const ProcAddressLoader& loader);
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

    const Statistics& lastFrame() const { return lastFrame_; }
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

} // namespace platform::gl
