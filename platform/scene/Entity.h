#pragma once

#include "platform/scene/SceneMath.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

// A node of the scene: a name, an enabled flag, a transform relative to its parent and ordered
// children. A parent owns its children; a child knows its parent without owning it. Disabled
// entities, and everything below them, are not drawn.
class Entity {
public:
    Entity() = default;
    explicit Entity(std::string name) : name(std::move(name)) {}
    virtual ~Entity();

    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    std::string name;
    bool isEnabled = true;
    Transform transform;

    glm::vec3 position() const { return transform.translation; }
    void setPosition(glm::vec3 position) { transform.translation = position; }
    glm::quat orientation() const { return transform.rotation; }
    void setOrientation(glm::quat orientation) { transform.rotation = orientation; }
    glm::vec3 scale() const { return transform.scale; }
    void setScale(glm::vec3 scale) { transform.scale = scale; }

    // Enabled, and every ancestor enabled too.
    bool isActive() const;

    Entity* parent() const { return parent_; }
    const std::vector<std::shared_ptr<Entity>>& children() const { return children_; }
    // Appends child (taking it from its old parent first). With preservingWorldTransform the local
    // transform is rewritten so the child stays where it was in the world. Adding an entity to
    // itself or to one of its own descendants is refused (returns false).
    bool addChild(std::shared_ptr<Entity> child, bool preservingWorldTransform = false);
    void removeChild(Entity* child, bool preservingWorldTransform = false);
    void removeFromParent(bool preservingWorldTransform = false);
    // The first entity of this subtree (this one included, depth first) with the name.
    Entity* findEntity(const std::string& name);

    // The matrix that takes this entity's local points into the space of referenceEntity (the world
    // when null).
    glm::mat4 transformMatrix(const Entity* relativeTo) const;
    void setTransformMatrix(const glm::mat4& matrix, const Entity* relativeTo);
    // A point of this entity's space expressed in another's (null: the world), and back.
    glm::vec3 convert(glm::vec3 position, const Entity* to) const;
    glm::vec3 convertFrom(glm::vec3 position, const Entity* from) const;
    glm::vec3 convertDirection(glm::vec3 direction, const Entity* to) const;
    glm::vec3 convertDirectionFrom(glm::vec3 direction, const Entity* from) const;
    // Moves the entity so that its origin lies at position in referenceEntity's space.
    void setPosition(glm::vec3 position, const Entity* relativeTo);
    glm::vec3 position(const Entity* relativeTo) const;
    glm::quat orientation(const Entity* relativeTo) const;
    void setOrientation(glm::quat orientation, const Entity* relativeTo);

    // Places the entity at from (in relativeTo's space, null: the world) and turns it so its -z
    // axis points at at, with its +y as close to upVector as it can be. The scale is kept. When
    // at equals from nothing turns; an up vector along the view direction picks another up.
    void look(glm::vec3 at, glm::vec3 from, glm::vec3 upVector, const Entity* relativeTo);

    // The box around the meshes of this entity (and, when recursive, of its subtree) in
    // relativeTo's space. Disabled entities count unless excludeInactive.
    BoundingBox visualBounds(bool recursive, const Entity* relativeTo, bool excludeInactive = false) const;

    // A copy of this entity (and, when recursive, of its subtree) with no parent. Meshes and
    // textures are shared with the original; materials, transforms and names are copied.
    std::shared_ptr<Entity> clone(bool recursive) const;

protected:
    // A new entity of the same kind with this entity's own state (not its children).
    virtual std::shared_ptr<Entity> cloneNode() const;
    void copyBaseState(Entity& into) const;
    // The mesh bounds of this entity alone, in its own space.
    virtual BoundingBox localBounds() const { return {}; }

private:
    Entity* parent_ = nullptr;
    std::vector<std::shared_ptr<Entity>> children_;
};

// An entity fixed at a place in the world; the root the other entities of a view hang from.
class AnchorEntity : public Entity {
public:
    AnchorEntity() = default;
    explicit AnchorEntity(glm::vec3 world) { setPosition(world); }

protected:
    std::shared_ptr<Entity> cloneNode() const override;
};

} // namespace platform
