/*
 * Fills the renderer's preparation hooks with calls to PetAssetPreparation, so the renderer can
 * have an appearance prepared and later give it back through one callable.
 */
#include "app/modelkit/PetRendererPreparation.h"

#include "app/modelkit/PetAssetPreparation.h"

#include <utility>

namespace tumbletoe {

namespace {

// Takes the configuration by value so that the coroutine owns it while it is suspended.
platform::Task<std::optional<PetAppearancePreparation::Release>>
prepareForRenderer(PetRendererConfiguration configuration) {
    const std::optional<PetAssetPreparation::PreparedAppearance> prepared =
        co_await PetAssetPreparation::prepare(std::move(configuration));
    if (!prepared) co_return std::nullopt;
    // The callable holds its own copy of the prepared appearance, since the local one ends with
    // the coroutine.
    PetAppearancePreparation::Release release = [held = *prepared] { PetAssetPreparation::release(held); };
    co_return release;
}

} // namespace

PetAppearancePreparation petRendererPreparation() {
    PetAppearancePreparation preparation;
    preparation.normalized = [](PetRendererConfiguration configuration) {
        return PetAssetPreparation::normalized(std::move(configuration));
    };
    preparation.identifier = [](const PetRendererConfiguration& configuration) {
        return PetAssetPreparation::identifier(configuration);
    };
    preparation.prepare = [](PetRendererConfiguration configuration) {
        return prepareForRenderer(std::move(configuration));
    };
    return preparation;
}

} // namespace tumbletoe
