/*
 * Loads a scene archive into a tree of entities, and writes a layer back as an archive. Loading
 * reads the file whole, unpacks and parses the layer, validates it, and then walks its prims
 * twice: once to collect skeletons and materials by path, and once to build entities that look
 * them up. The builder indexes arrays without checks of its own, so it depends on validation
 * having run first. Most failures surface as SceneFileError, which the background loader turns
 * into a result for its callback.
 */
#include "platform/scene/SceneFile.h"

#include "platform/core/AtomicFile.h"
#include "platform/core/Cancellation.h"
#include "platform/scene/Material.h"
#include "platform/scene/MeshResource.h"
#include "platform/scene/ModelEntity.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

[[noreturn]] void fail(const std::string& message) { throw SceneFileError(message); }

std::string systemError(int error) { return std::strerror(error); }

// Call collect for the whole layer before entity, since a mesh may be bound to a material or
// skeleton that stands later in the tree. The stored prim pointers refer into the layer, which
// must outlive the builder and stay unchanged.
struct Builder {
    struct SkeletonSource {
        MeshSkeleton skeleton;
        // Kept for the rest transforms, which MeshSkeleton has no place for.
        const UsdSkeleton* prim;
    };
    std::map<std::string, SkeletonSource> skeletons; // by absolute prim path
    std::map<std::string, Material> materials;       // by absolute prim path

    void collect(const std::vector<UsdPrim>& prims, const std::string& parent) {
        for (const UsdPrim& prim : prims) {
            // Top-level prims have an empty parent, so the path of prim A is "/A" and of its child
            // B "/A/B". The entity method builds paths in the same way.
            const std::string path = parent + "/" + prim.name;
            if (prim.skeleton)
                skeletons.emplace(path, SkeletonSource{meshSkeleton(*prim.skeleton, path), &*prim.skeleton});
            if (prim.material) materials.emplace(path, material(*prim.material));
            collect(prim.children, path);
        }
    }

    // A lit material of the inputs; one that emits light glows: it is drawn unlit in its diffuse
    // colour plus its emissive colour.
    static Material material(const UsdMaterial& source) {
        if (source.emissiveColor != glm::vec3(0.0f)) {
            // Diffuse (0.8, 0.2, 0) with emissive (0.5, 0.5, 0) gives (1, 0.7, 0). Roughness and
            // metallic are dropped, as an unlit material has no use for them.
            const glm::vec3 glow = glm::min(source.diffuseColor + source.emissiveColor, glm::vec3(1.0f));
            return UnlitMaterial(Color(glow.r, glow.g, glow.b));
        }
        PhysicallyBasedMaterial lit;
        lit.baseColor.tint = Color(source.diffuseColor.r, source.diffuseColor.g, source.diffuseColor.b);
        lit.roughness.scale = source.roughness;
        lit.metallic.scale = source.metallic;
        return lit;
    }

    // The material of each slot: its subset's binding, else the mesh's, else the default.
    std::vector<Material> slotMaterials(const UsdMesh& mesh, std::size_t slots) const {
        // The slot count comes from the finished mesh and can be smaller than the number of
        // subsets.
        std::vector<Material> out(slots, PhysicallyBasedMaterial{});
        for (std::size_t slot = 0; slot < slots; ++slot) {
            const std::string& bound = slot < mesh.subsets.size() && !mesh.subsets[slot].material.empty()
                                           ? mesh.subsets[slot].material
                                           : mesh.material;
            // A path that collect did not record makes at throw std::out_of_range rather than
            // quietly yield a default material.
            if (!bound.empty()) out[slot] = materials.at(bound);
        }
        return out;
    }

    static MeshSkeleton meshSkeleton(const UsdSkeleton& skeleton, const std::string& path) {
        MeshSkeleton out;
        out.id = path;
        out.jointNames = skeleton.joints;
        // Holds the joints met so far, so a parent must be listed before its children. For "spine"
        // and "spine/head" the parents come out as -1 and 0.
        std::map<std::string, int> index;
        for (std::size_t i = 0; i < skeleton.joints.size(); ++i) {
            const std::string& joint = skeleton.joints[i];
            const std::size_t slash = joint.rfind('/');
            out.parentIndices.push_back(slash == std::string::npos ? -1 : index.at(joint.substr(0, slash)));
            index.emplace(joint, static_cast<int>(i));
            out.inverseBindPoseMatrices.push_back(Usda::inverseBindMatrix(skeleton.bindTransforms[i]));
        }
        return out;
    }

    // The descriptor of the given points of the mesh, in that order, with triangles that index
    // into them.
    static MeshDescriptor part(const UsdMesh& mesh, const std::string& name, std::uint32_t materialIndex,
                               const std::vector<std::uint32_t>& kept, std::vector<std::uint32_t> triangles) {
        MeshDescriptor d(name);
        d.materialIndex = materialIndex;
        d.triangleIndices = std::move(triangles);
        d.positions.reserve(kept.size());
        d.normals.reserve(kept.size());
        d.textureCoordinates.reserve(kept.size());
        // The position in kept becomes the new vertex number: with kept {2, 5, 7}, mesh point 5 is
        // vertex 1. The triangles passed in must already use this numbering.
        for (std::uint32_t i : kept) {
            d.positions.push_back(mesh.points[i]);
            d.normals.push_back(mesh.normals[i]);
            d.textureCoordinates.push_back(mesh.st[i]);
        }
        if (const auto& skin = mesh.skinning) {
            const std::size_t n = static_cast<std::size_t>(skin->elementSize);
            d.jointIndices.reserve(kept.size());
            d.jointWeights.reserve(kept.size());
            for (std::size_t i : kept) {
                // Influences beyond elementSize stay at joint 0 with weight 0, which validation
                // passes over. The vectors have four components, so elementSize must not exceed 4.
                glm::u16vec4 joints(0);
                glm::vec4 weights(0.0f);
                for (std::size_t k = 0; k < n; ++k) {
                    // The influences lie in one flat list, elementSize for each mesh point: with 2
                    // a point, those of point 3 are entries 6 and 7. The index is the point's
                    // number in the mesh, not in the part.
                    joints[static_cast<int>(k)] = static_cast<std::uint16_t>(skin->jointIndices[i * n + k]);
                    weights[static_cast<int>(k)] = skin->jointWeights[i * n + k];
                }
                d.jointIndices.push_back(joints);
                d.jointWeights.push_back(weights);
            }
        }
        return d;
    }

    // One part per subset that holds faces, keeping the points its faces use in the mesh's order
    // and its faces in ascending order; a mesh without subsets is one part of everything. The
    // work is linear in the points and the faces however many subsets share them.
    static std::vector<MeshDescriptor> parts(const UsdMesh& mesh, const std::string& name) {
        const std::size_t points = mesh.points.size();
        const std::size_t faces = mesh.faceVertexCounts.size();
        // Faces are taken to be triangles, so face 4 has its corners at entries 12, 13 and 14. The
        // face counts serve only to tell how many faces there are.
        const auto corner = [&](std::size_t face, int k) {
            return static_cast<std::uint32_t>(mesh.faceVertexIndices[face * 3 + static_cast<std::size_t>(k)]);
        };
        std::vector<MeshDescriptor> out;
        if (mesh.subsets.empty()) {
            // Every point is kept under its own number, even one that no face uses, so the mesh's
            // indices can be passed on as they are.
            std::vector<std::uint32_t> all(points);
            for (std::size_t i = 0; i < points; ++i) all[i] = static_cast<std::uint32_t>(i);
            out.push_back(part(mesh, name, 0, all, {mesh.faceVertexIndices.begin(), mesh.faceVertexIndices.end()}));
            return out;
        }
        const std::size_t slots = mesh.subsets.size();

        // Each slot's faces in ascending order; validation leaves every face in exactly one slot.
        std::vector<std::uint32_t> owner(faces);
        std::vector<std::vector<std::uint32_t>> facesOf(slots);
        for (std::size_t slot = 0; slot < slots; ++slot) {
            facesOf[slot].reserve(mesh.subsets[slot].indices.size());
            for (std::int32_t f : mesh.subsets[slot].indices)
                owner[static_cast<std::size_t>(f)] = static_cast<std::uint32_t>(slot);
        }
        // Going through the faces by number sorts them without a sort: a subset that lists 7 and 2
        // receives 2 and 7.
        for (std::size_t f = 0; f < faces; ++f) facesOf[owner[f]].push_back(static_cast<std::uint32_t>(f));

        // Each (point, slot) use once, then sorted by point with a counting sort, so that walking
        // the points in order hands every slot its points in the mesh's order.
        std::vector<std::uint32_t> lastSlot(points, static_cast<std::uint32_t>(slots));
        // The extra element lets the uses of point p be counted at p + 1, so that the running sum
        // leaves at p the number of uses before it.
        std::vector<std::size_t> usesBefore(points + 1, 0);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> uses; // point, slot
        for (std::size_t slot = 0; slot < slots; ++slot)
            for (std::uint32_t f : facesOf[slot])
                for (int k = 0; k < 3; ++k) {
                    const std::uint32_t p = corner(f, k);
                    // Slots are handled one after another, so remembering the last one is enough
                    // to spot a repeat. The starting value is one past the last slot and matches
                    // none.
                    if (lastSlot[p] == slot) continue;
                    lastSlot[p] = static_cast<std::uint32_t>(slot);
                    uses.emplace_back(p, static_cast<std::uint32_t>(slot));
                    ++usesBefore[p + 1];
                }
        // If points 0, 1 and 2 have 2, 1 and 1 uses, the counts 0, 2, 1, 1 become the starts 0, 2,
        // 3, 4.
        for (std::size_t p = 0; p < points; ++p) usesBefore[p + 1] += usesBefore[p];
        std::vector<std::uint32_t> slotsByPoint(uses.size());
        // Each write moves its point's start forward; in that example the list ends as 2, 3, 4, 4,
        // so entry p now marks the end of p's uses.
        for (const auto& [p, slot] : uses) slotsByPoint[usesBefore[p]++] = slot; // now where p's uses end
        std::vector<std::vector<std::uint32_t>> kept(slots);
        // The position u carries on from point to point, so this takes one pass over the uses. A
        // point that no face uses has none and is left out.
        for (std::size_t p = 0, u = 0; p < points; ++p)
            for (; u < usesBefore[p]; ++u) kept[slotsByPoint[u]].push_back(static_cast<std::uint32_t>(p));

        // A slot's triangles in its own numbering; local is written and read only at the points
        // of the slot at hand.
        std::vector<std::uint32_t> local(points);
        for (std::size_t slot = 0; slot < slots; ++slot) {
            // A part without triangles would fail validation. The other parts keep their subset's
            // number as material index, so skipping one does not shift their materials.
            if (facesOf[slot].empty()) continue;
            // With kept {2, 5, 7}, a triangle 5, 7, 2 becomes 1, 2, 0. Entries left by earlier
            // slots need no clearing, because the points this slot uses are overwritten before
            // they are read.
            for (std::size_t i = 0; i < kept[slot].size(); ++i) local[kept[slot][i]] = static_cast<std::uint32_t>(i);
            std::vector<std::uint32_t> triangles;
            triangles.reserve(facesOf[slot].size() * 3);
            for (std::uint32_t f : facesOf[slot])
                for (int k = 0; k < 3; ++k) triangles.push_back(local[corner(f, k)]);
            out.push_back(part(mesh, mesh.subsets[slot].name, static_cast<std::uint32_t>(slot), kept[slot],
                               std::move(triangles)));
        }
        return out;
    }

    std::shared_ptr<Entity> mesh(const UsdPrim& prim, const std::string& path) {
        const UsdMesh& mesh = *prim.mesh;
        const std::vector<MeshDescriptor> descriptors = parts(mesh, prim.name);
        std::optional<MeshSkeleton> skeleton;
        const UsdSkeleton* source = nullptr;
        if (mesh.skinning) {
            // The skeleton is copied into the mesh, while the prim behind it is needed once more
            // below for the starting pose.
            const SkeletonSource& found = skeletons.at(mesh.skinning->skeleton);
            skeleton = found.skeleton;
            source = found.prim;
        }
        std::shared_ptr<MeshResource> resource;
        try {
            resource = MeshResource::generate(descriptors, skeleton);
        } catch (const MeshGenerationError& error) {
            // Rethrown as a SceneFileError so that callers have one type to catch. The inner
            // message brings its own full stop.
            fail("The mesh " + path + " could not be made: " + error.what());
        }
        // Named after the prim, whatever its first part is called.
        resource = std::make_shared<MeshResource>(prim.name, resource->parts(), resource->skeleton());
        // This is the highest slot in use plus one: with three subsets of which the last is empty,
        // two materials are made.
        const std::size_t slots = resource->expectedMaterialCount();
        auto entity = std::make_shared<ModelEntity>(std::move(resource), slotMaterials(mesh, slots));
        // Starts a skinned model in its rest pose, with one local transform per entry in the
        // skeleton's order. A rigid mesh leaves the list empty.
        if (source)
            for (const glm::dmat4& rest : source->restTransforms)
                entity->jointTransforms.push_back(Usda::restTransform(rest));
        return entity;
    }

    std::shared_ptr<Entity> entity(const UsdPrim& prim, const std::string& parent) {
        const std::string path = parent + "/" + prim.name;
        // Prims without a mesh, skeletons and materials included, become plain entities, so the
        // tree keeps the layer's shape and their children keep the right parent.
        std::shared_ptr<Entity> e = prim.mesh ? mesh(prim, path) : std::make_shared<Entity>();
        e->name = prim.name;
        // Parts of the transform that the prim leaves out keep the entity's defaults.
        if (prim.xform.translate) e->transform.translation = glm::vec3(*prim.xform.translate);
        if (prim.xform.orient) e->transform.rotation = *Usda::rotation(*prim.xform.orient);
        if (prim.xform.scale) e->transform.scale = *prim.xform.scale;
        for (const UsdPrim& child : prim.children) e->addChild(entity(child, path));
        return e;
    }
};

} // namespace

namespace SceneFile {

std::shared_ptr<Entity> makeEntity(const UsdLayer& layer) {
    Usda::validate(layer); // also bounds the nesting the builder walks
    Builder builder;
    builder.collect(layer.prims, "");
    // An unnamed root holds the top-level prims, so a layer with several of them still gives one
    // entity, and an empty layer gives a root without children.
    auto root = std::make_shared<Entity>();
    for (const UsdPrim& prim : layer.prims) root->addChild(builder.entity(prim, ""));
    return root;
}

std::shared_ptr<Entity> loadArchive(std::string_view archive) {
    const Usdz::Entry layer = Usdz::readLayer(archive);
    return makeEntity(Usda::parse(layer.data));
}

std::shared_ptr<Entity> load(const std::string& path) {
    // Non-blocking so that a FIFO put in the file's place cannot hang the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) fail("The scene file could not be opened: " + systemError(errno) + ".");
    // Closes the descriptor on every way out, including the exceptions thrown by fail below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    // The open descriptor is examined rather than the path, so the type and size belong to the
    // file that is read even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) fail("The scene file could not be read: " + systemError(errno) + ".");
    if (!S_ISREG(info.st_mode)) fail("The scene file is not a regular file.");
    // Tested before the buffer is made, so the limit also bounds the memory taken here.
    if (static_cast<unsigned long long>(info.st_size) > maximumFileBytes)
        fail("The scene file is larger than " + std::to_string(maximumFileBytes / (1024 * 1024)) + " MiB.");
    std::string data(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // A read may return fewer bytes than asked for, so the loop continues from where the last one
    // stopped. An empty file skips it and goes to loadArchive as an empty string.
    while (done < data.size()) {
        const ssize_t got = ::read(fd, data.data() + done, data.size() - done);
        // A signal interrupted the read before any data came; trying again loses nothing.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail("The scene file could not be read: " + systemError(errno) + ".");
        // The end came before the size measured earlier, so the file has shrunk. Growth goes
        // unnoticed, as no more than that size is read.
        if (got == 0) fail("The scene file changed while it was read.");
        done += static_cast<std::size_t>(got);
    }
    return loadArchive(data);
}

JobId loadInBackground(BackgroundWork& work, std::string path, std::function<void(LoadResult)> done) {
    return work.run(
        [path = std::move(path)]() -> LoadResult {
            // Expected failures become ordinary results here and reach done with their message.
            // Any other exception leaves the job and arrives at the error handler below.
            try {
                return {load(path), {}};
            } catch (const SceneFileError& error) {
                return {nullptr, error.what()};
            } catch (const std::bad_alloc&) {
                return {nullptr, "The scene file is too large to load."};
            }
        },
        done,
        [done](std::exception_ptr error) {
            // An exception_ptr can be inspected only by throwing it again. Cancellation has its
            // own handler so that the result can carry the flag that tells it from a failure.
            try {
                std::rethrow_exception(error);
            } catch (const CancellationError&) {
                done({nullptr, "The scene file load was cancelled.", true});
            } catch (...) {
                done({nullptr, "The scene file could not be loaded."});
            }
        });
}

} // namespace SceneFile

std::string UsdzWriter::archive(const UsdLayer& layer, const std::string& layerName) {
    // Six characters is the least that leaves a name before the ending: "a.usda" passes, ".usda"
    // does not. Testing the length first also keeps size() - 5 from wrapping round.
    if (layerName.size() < 6 || layerName.compare(layerName.size() - 5, 5, ".usda") != 0 ||
        layerName.find('/') != std::string::npos)
        fail("A scene layer needs a file name ending in .usda.");
    return Usdz::write({{layerName, Usda::write(layer)}});
}

void UsdzWriter::write(const UsdLayer& layer, const std::string& path, const std::string& layerName) {
    // The archive is complete in memory before the path is touched, so a refused layer name leaves
    // an existing file as it was.
    const std::string bytes = archive(layer, layerName);
    // Mode 0644 lets the owner write and everyone read.
    const auto written = writeFileAtomically(path, bytes, {.mode = 0644, .exactMode = true});
    if (!written) fail("The scene file could not be written: " + written.reason() + ".");
}

} // namespace platform
