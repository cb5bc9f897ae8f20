#pragma once

namespace tumbletoe {

// The settings window's panes.
enum class SettingsPaneIdentifier { activities, pet, desktop, updates, debug };

} // namespace tumbletoe
