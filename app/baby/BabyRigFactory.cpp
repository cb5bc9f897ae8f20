/*
 * Supplies each rig with shared meshes and materials and counts the rigs that hold them. A rig's
 * sources carry a callback that adds one to the count and returns a token; when the token's last
 * copy goes, the count drops, and at zero both stores are emptied. The stores themselves survive
 * and can be filled again for a later rig. The makers here draw on the one program supply, so
 * their rigs share a single count.
 */
#include "app/baby/BabyRigFactory.h"

#include <memory>
#include <utility>

namespace tumbletoe {

struct BabyRigSupply::Shared {
    std::shared_ptr<BabyGeometry> geometry;
    std::shared_ptr<BabyMaterials> materials;
    // Rigs built from the supply and not yet dropped.
    int shown = 0;
};

BabyRigSupply::BabyRigSupply(BabyMaterials::TextureMaker makeTexture, CatGeometry::MeshMaker makeMesh)
    : shared_(std::make_shared<Shared>()) {
    shared_->geometry = std::make_shared<BabyGeometry>(std::move(makeMesh));
    shared_->materials = std::make_shared<BabyMaterials>(std::move(makeTexture));
}

const BabyRigSupply& BabyRigSupply::program() {
    static const BabyRigSupply supply;
    return supply;
}

BabyRig::Sources BabyRigSupply::sources(PetRigServices services) const {
    BabyRig::Sources sources;
    sources.services = std::move(services);
    sources.geometry = shared_->geometry;
    sources.materials = shared_->materials;
    sources.hair = BabyHairGeometry::locks;
    // The callback and its token capture the shared state rather than the supply, so both stay
    // valid after the supply is destroyed.
    sources.shown = [shared = shared_]() -> std::shared_ptr<void> {
        ++shared->shown;
        // The last baby gone: the shared meshes and materials go with it.
        return std::shared_ptr<void>(nullptr, [shared](void*) {
            // This runs although the token's pointer is null, as shared_ptr calls its deleter
            // regardless. With two rigs, the first to go leaves 1 and returns; the second reaches
            // 0 and releases.
            if (--shared->shown > 0) return;
            shared->geometry->releaseAll();
            shared->materials->releaseAll();
        });
    };
    return sources;
}

BabyGeometry& BabyRigSupply::geometry() const { return *shared_->geometry; }

BabyMaterials& BabyRigSupply::materials() const { return *shared_->materials; }

BabyRig::Sources programBabyRigSources() { return BabyRigSupply::program().sources(programRigServices()); }

PetRigFactory::Maker babyRigMaker(const PetRigServices& services) {
    // The services are captured by value, so the maker may outlive the caller's reference.
    return [services](platform::Entity& parent, const CatSettings& settings) -> std::unique_ptr<PetRig> {
        return std::make_unique<BabyRig>(parent, settings, BabyRigSupply::program().sources(services));
    };
}

void addBabyRig(PetRigFactory& factory, const PetRigServices& services) { factory.baby = babyRigMaker(services); }

} // namespace tumbletoe
