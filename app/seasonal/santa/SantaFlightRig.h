#pragma once

// One Santa flight's 3D content: a clone of the prepared Santa scene (SantaScene.h) with its eleven
// actors found by name (the sleigh, the nine reindeer of the formation and the reins), every
// surface bound to the catalogue through the skeletal surface binding, centred on its own origin
// and posed on demand: each reindeer gallops on its own phase, the sleigh bobs and rocks, and the
// reins' anchors follow the sleigh and each reindeer's body (the straps are drawn as thin lines).
// Main thread, like the scene it belongs to, except make(), which touches nothing the scene shares;
// the presentation renders it by handing snapshots of its parent's tree to the render thread.

#include "app/seasonal/santa/SantaManifest.h"
#include "app/seasonal/santa/SantaScene.h"
#include "platform/scene/SceneMath.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Entity;
class ModelEntity;
} // namespace platform

namespace tumbletoe {

class SantaFlightRig {
public:
    // A skinned surface and, for each joint of its mesh's skeleton in the mesh's order, the index
    // of the catalogue joint it follows.
    struct DrivenMesh {
        std::shared_ptr<platform::ModelEntity> entity;
        std::vector<std::size_t> indices;
    };

    struct Reindeer {
        SantaDeer definition;
        std::shared_ptr<platform::Entity> entity;
        std::vector<DrivenMesh> driven;
        glm::vec3 restBody{0.0f};
        std::vector<platform::Transform> transforms; // one per catalogue joint
    };

    // An actor's surfaces in visiting order, and its driven meshes (none for an actor without
    // joints).
    struct SurfaceGroup {
        std::vector<std::shared_ptr<platform::ModelEntity>> models;
        std::vector<DrivenMesh> driven;
    };

    // A rig's entities, cloned from the template and bound, not yet under any parent. Making one
    // touches only the template (read) and its own clone, so it may run on any thread while the
    // template stays unchanged; only attaching it, in the constructor, is main-thread work.
    struct Parts {
        std::shared_ptr<platform::Entity> root;
        SantaManifest manifest;
        std::shared_ptr<platform::Entity> content;
        std::shared_ptr<platform::Entity> sleigh;
        std::vector<Reindeer> deer;
        std::vector<DrivenMesh> reins;
        std::vector<platform::Transform> reinTransforms;
    };

    // Clones and binds the template, the rig's heavy work. Throws SantaFlightProblem as the
    // constructor does.
    static Parts make(const std::optional<SantaScene::Template>& prepared);

    // Builds the rig from the prepared template under parent, posed at time 0. Throws
    // SantaFlightProblem ("the seasonal artwork has not finished loading." before preparation);
    // on failure nothing has been added to parent.
    explicit SantaFlightRig(platform::Entity& parent);
    // Builds from the given template (the prepared one, or a test's).
    SantaFlightRig(platform::Entity& parent, const std::optional<SantaScene::Template>& prepared);
    // Attaches parts made before (by make(), on any thread), posed at time 0. Main thread.
    SantaFlightRig(platform::Entity& parent, Parts parts);
    ~SantaFlightRig();
    SantaFlightRig(const SantaFlightRig&) = delete;
    SantaFlightRig& operator=(const SantaFlightRig&) = delete;

    // Poses the rig for the time in seconds; nothing for a time that is not finite or after
    // destroy(). The motion repeats every 6000 s. Allocates nothing.
    void update(double time);
    // Detaches the rig from the scene; later calls do nothing.
    void destroy();

    const std::shared_ptr<platform::Entity>& root() const { return root_; }
    float width() const { return width_; }
    float height() const { return height_; }
    float depth() const { return depth_; }
    std::int64_t triangles() const { return triangles_; }
    const SantaManifest& manifest() const { return manifest_; }
    const std::shared_ptr<platform::Entity>& content() const { return content_; }
    const std::shared_ptr<platform::Entity>& sleigh() const { return sleigh_; }
    const std::vector<Reindeer>& deer() const { return deer_; }
    const std::vector<DrivenMesh>& reins() const { return reins_; }
    const std::vector<platform::Transform>& reinTransforms() const { return reinTransforms_; }
    bool destroyed() const { return destroyed_; }

    // The one entity of the subtree (depth first, start included) with the name. Throws
    // SantaFlightProblem when there is none or more than one.
    static std::shared_ptr<platform::Entity> uniqueEntity(const std::string& name,
                                                          const std::shared_ptr<platform::Entity>& under);
    // Binds an actor's surfaces to its parts and joints (none for a rigid actor). Throws
    // SantaFlightProblem naming the actor and listing the surfaces seen.
    static SurfaceGroup drivenMeshes(const std::shared_ptr<platform::Entity>& actor,
                                     const std::vector<SantaPart>& parts, const std::vector<SantaJoint>& joints);

private:
    std::shared_ptr<platform::Entity> root_;
    float width_ = 0;
    float height_ = 0;
    float depth_ = 0;
    std::int64_t triangles_ = 0;
    SantaManifest manifest_;
    std::shared_ptr<platform::Entity> content_;
    std::shared_ptr<platform::Entity> sleigh_;
    std::vector<Reindeer> deer_;
    std::vector<DrivenMesh> reins_;
    std::vector<platform::Transform> reinTransforms_;
    bool destroyed_ = false;
};

} // namespace tumbletoe
