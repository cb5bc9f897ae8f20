/*
 * Turns each error code into one fixed user-facing sentence, which the constructor also hands to
 * std::runtime_error as the what() text.
 */
#include "app/modelkit/CatBuildError.h"

namespace tumbletoe {

CatBuildError::CatBuildError(Code code) : std::runtime_error(localizedDescription(code)), code_(code) {}

std::string CatBuildError::localizedDescription(Code code) {
    switch (code) {
    case textureCreation: return "The companion's coat could not be prepared.";
    case invalidMesh: break;
    }
    return "The companion's geometry could not be prepared.";
}

} // namespace tumbletoe
