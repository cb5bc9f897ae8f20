#include "app/stage/CompanionDisplay.h"

namespace tumbletoe {

std::vector<CompanionDisplay> CompanionDisplay::connected(const platform::DisplayList& displays) {
    return connected(displays.displays());
}

std::vector<CompanionDisplay> CompanionDisplay::connected(const std::vector<platform::DisplayDescription>&) {
    return {};
}

std::vector<CompanionDisplay> CompanionDisplay::selected(const std::vector<CompanionDisplay>&, const std::string&) {
    return {};
}

std::vector<glm::dvec2> CompanionDisplay::localIconPositions(const std::vector<glm::dvec2>&, const DisplayRect&) const {
    return {};
}

} // namespace tumbletoe
