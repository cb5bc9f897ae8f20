/*
 * Keeps a tree of scene nodes and turns their parent-relative transforms into matrices between the
 * spaces of two nodes. addChild and removeChild update a child's parent_ and the owning children_
 * list together. No world matrix is cached: worldMatrix multiplies its way up the parents on each
 * call, so a changed transform shows at once in everything below it. Where a method takes another
 * entity, null stands for the world.
 */
#include "platform/scene/Entity.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_inverse.hpp>

#include <algorithm>
#include <cmath>

namespace platform {

Entity::~Entity() {
    // A child can outlive its parent when someone else shares ownership; it then becomes a root
    // rather than keep a dangling pointer.
    for (auto& child : children_) child->parent_ = nullptr;
}

bool Entity::isActive() const {
    for (const Entity* e = this; e; e = e->parent_)
        if (!e->isEnabled) return false;
    return true;
}

bool Entity::addChild(std::shared_ptr<Entity> child, bool preservingWorldTransform) {
    if (!child) return false;
    // Meeting child on the way up means it is this entity or an ancestor. Linking it would close a
    // cycle, and walks up the parents would not end.
    for (const Entity* e = this; e; e = e->parent_)
        if (e == child.get()) return false;
    glm::mat4 world(1.0f);
    // Read while the old parent is still linked, since the world matrix depends on it.
    if (preservingWorldTransform) world = child->transformMatrix(nullptr);
    if (child->parent_) {
        auto& siblings = child->parent_->children_;
        // The by-value child keeps the entity alive while its old owner lets go. An entity that is
        // already a child here moves to the end of the list.
        siblings.erase(std::find(siblings.begin(), siblings.end(), child));
    }
    child->parent_ = this;
    children_.push_back(child);
    // Works out the local transform against the new parent_, so it must follow the linking.
    if (preservingWorldTransform) child->setTransformMatrix(world, nullptr);
    return true;
}

void Entity::removeChild(Entity* child, bool preservingWorldTransform) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return;
    // Holds the entity through the erase. If this is the last reference, the entity dies on
    // return, and the caller's pointer with it.
    std::shared_ptr<Entity> keep = *it;
    // Without a parent the local transform is the world transform.
    if (preservingWorldTransform) keep->transform = Transform(keep->transformMatrix(nullptr));
    children_.erase(it);
    keep->parent_ = nullptr;
}

void Entity::removeFromParent(bool preservingWorldTransform) {
    if (parent_) parent_->removeChild(this, preservingWorldTransform);
}

Entity* Entity::findEntity(const std::string& wanted) {
    if (name == wanted) return this;
    for (auto& child : children_)
        if (Entity* found = child->findEntity(wanted)) return found;
    return nullptr;
}

namespace {

glm::mat4 worldMatrix(const Entity* e) {
    glm::mat4 m(1.0f);
    // Ancestors multiply from the left: for C under P under root R the result is R * P * C.
    for (; e; e = e->parent()) m = e->transform.matrix() * m;
    return m;
}

} // namespace

glm::mat4 Entity::transformMatrix(const Entity* relativeTo) const {
    glm::mat4 world = worldMatrix(this);
    if (!relativeTo) return world;
    return glm::inverse(worldMatrix(relativeTo)) * world;
}

void Entity::setTransformMatrix(const glm::mat4& matrix, const Entity* relativeTo) {
    glm::mat4 world = relativeTo ? worldMatrix(relativeTo) * matrix : matrix;
    // world = parentWorld * local, solved for local.
    glm::mat4 local = parent_ ? glm::inverse(worldMatrix(parent_)) * world : world;
    transform = Transform(local);
}

glm::vec3 Entity::convert(glm::vec3 p, const Entity* to) const {
    return glm::vec3(transformMatrix(to) * glm::vec4(p, 1.0f));
}

glm::vec3 Entity::convertFrom(glm::vec3 p, const Entity* from) const {
    glm::mat4 fromWorld = from ? worldMatrix(from) : glm::mat4(1.0f);
    return glm::vec3(glm::inverse(worldMatrix(this)) * fromWorld * glm::vec4(p, 1.0f));
}

glm::vec3 Entity::convertDirection(glm::vec3 d, const Entity* to) const {
    // w = 0 leaves out translation, but scale still applies, so a unit vector may not stay one.
    return glm::vec3(transformMatrix(to) * glm::vec4(d, 0.0f));
}

glm::vec3 Entity::convertDirectionFrom(glm::vec3 d, const Entity* from) const {
    glm::mat4 fromWorld = from ? worldMatrix(from) : glm::mat4(1.0f);
    return glm::vec3(glm::inverse(worldMatrix(this)) * fromWorld * glm::vec4(d, 0.0f));
}

void Entity::setPosition(glm::vec3 p, const Entity* relativeTo) {
    glm::vec3 world = relativeTo ? glm::vec3(worldMatrix(relativeTo) * glm::vec4(p, 1.0f)) : p;
    // Only the translation is written; rotation and scale stay as they are.
    transform.translation = parent_ ? glm::vec3(glm::inverse(worldMatrix(parent_)) * glm::vec4(world, 1.0f)) : world;
}

glm::vec3 Entity::position(const Entity* relativeTo) const { return glm::vec3(transformMatrix(relativeTo)[3]); }

glm::quat Entity::orientation(const Entity* relativeTo) const {
    return Transform(transformMatrix(relativeTo)).rotation;
}

void Entity::setOrientation(glm::quat q, const Entity* relativeTo) {
    glm::quat reference = relativeTo ? Transform(worldMatrix(relativeTo)).rotation : glm::quat(1, 0, 0, 0);
    glm::quat parentWorld = parent_ ? Transform(worldMatrix(parent_)).rotation : glm::quat(1, 0, 0, 0);
    // Solves parentWorld * local = reference * q for local.
    transform.rotation = glm::normalize(glm::inverse(parentWorld) * reference * q);
}

void Entity::look(glm::vec3 at, glm::vec3 from, glm::vec3 upVector, const Entity* relativeTo) {
    glm::vec3 forward = at - from; // the entity's -z
    glm::mat3 basis(1.0f);
    if (glm::dot(forward, forward) > 1e-12f) {
        glm::vec3 z = -glm::normalize(forward);
        glm::vec3 up = glm::dot(upVector, upVector) > 1e-12f ? glm::normalize(upVector) : glm::vec3(0, 1, 0);
        glm::vec3 x = glm::cross(up, z);
        if (glm::dot(x, x) < 1e-10f) {
            // up is parallel to the view, so another axis is taken. Looking straight down gives z
            // = (0, 1, 0), hence up = (0, 0, -1) and x = (1, 0, 0).
            up = std::abs(z.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, -1);
            x = glm::cross(up, z);
        }
        x = glm::normalize(x);
        glm::vec3 y = glm::cross(z, x);
        basis = glm::mat3(x, y, z);
    } else {
        // With no direction to look in, the current orientation is kept, but the entity still
        // moves to from.
        basis = glm::mat3_cast(orientation(relativeTo));
    }
    glm::vec3 keptScale = transform.scale;
    glm::mat4 m(basis);
    m[3] = glm::vec4(from, 1.0f);
    // Turn in the reference space, then express in the parent's space; the scale stays local.
    glm::mat4 world = relativeTo ? worldMatrix(relativeTo) * m : m;
    glm::mat4 local = parent_ ? glm::inverse(worldMatrix(parent_)) * world : world;
    Transform t(local);
    transform.translation = t.translation;
    transform.rotation = t.rotation;
    // local also holds the inverse of the parent's scale (a factor of 0.5 under a parent scaled by
    // 2), which must not replace the entity's own.
    transform.scale = keptScale;
}

BoundingBox Entity::visualBounds(bool recursive, const Entity* relativeTo, bool excludeInactive) const {
    // Ancestors are checked once here; below, each child's own flag is enough, and skipping a
    // child skips its subtree.
    if (excludeInactive && !isActive()) return {};
    glm::mat4 toReference = transformMatrix(relativeTo);
    BoundingBox result;
    // Walk the subtree carrying each entity's matrix into the reference space.
    struct Item {
        const Entity* entity;
        glm::mat4 matrix;
    };
    std::vector<Item> stack{{this, toReference}};
    while (!stack.empty()) {
        Item item = stack.back();
        stack.pop_back();
        result = result.unioned(item.entity->localBounds().transformed(item.matrix));
        if (!recursive) break;
        for (const auto& child : item.entity->children_) {
            if (excludeInactive && !child->isEnabled) continue;
            // Extending the matrix already carried avoids a walk up to the root for each entity.
            stack.push_back({child.get(), item.matrix * child->transform.matrix()});
        }
    }
    return result;
}

void Entity::copyBaseState(Entity& into) const {
    into.name = name;
    into.isEnabled = isEnabled;
    into.transform = transform;
}

std::shared_ptr<Entity> Entity::cloneNode() const {
    auto copy = std::make_shared<Entity>();
    copyBaseState(*copy);
    return copy;
}

std::shared_ptr<Entity> Entity::clone(bool recursive) const {
    std::shared_ptr<Entity> copy = cloneNode();
    if (recursive)
        for (const auto& child : children_) copy->addChild(child->clone(true));
    return copy;
}

// Without this override a cloned anchor would be a plain Entity.
std::shared_ptr<Entity> AnchorEntity::cloneNode() const {
    auto copy = std::make_shared<AnchorEntity>();
    copyBaseState(*copy);
    return copy;
}

} // namespace platform
