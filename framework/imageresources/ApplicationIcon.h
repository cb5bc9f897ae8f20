#pragma once

#include <array>
#include <filesystem>
#include <optional>

// The application's icon as tools/glyphs draws it into the resource folder, laid out as an icon
// theme: Icons/hicolor/<n>x<n>/apps/<bundle id>.png at each size below and
// Icons/hicolor/scalable/apps/<bundle id>.svg.
namespace ApplicationIcon {

inline constexpr std::array<int, 10> pixelSizes{16, 22, 24, 32, 48, 64, 96, 128, 256, 512};

// The PNG file of that pixel size below `resourceFolder` (a size outside pixelSizes: none).
// Whether the file exists is not tested.
std::optional<std::filesystem::path> bitmapFile(const std::filesystem::path& resourceFolder, int pixelSize);
std::filesystem::path vectorFile(const std::filesystem::path& resourceFolder);

// The same in the program's resource folder, when the file is there.
std::optional<std::filesystem::path> bitmapFile(int pixelSize);
std::optional<std::filesystem::path> vectorFile();

} // namespace ApplicationIcon
