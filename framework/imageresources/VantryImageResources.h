#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

class VantryDiagnostics;

// The image-resources bundle: a folder holding each vector image as SVG/<name>.svg and each bitmap
// template as Templates/<name>.png. Lookups test that the file is there; they never read it.
class VantryImageResourceBundle {
public:
    static constexpr std::string_view bundleName = "VantryImageResources_VantryImageResources.bundle";

    // A bundle at `folder`; none is a bundle that holds nothing.
    explicit VantryImageResourceBundle(std::optional<std::filesystem::path> folder);

    // The bundle inside `resourceFolder`. Without it (or without a resource folder) the bundle holds
    // nothing and one line saying so goes to `diagnostics`: the program carries on without the
    // framework's images.
    static VantryImageResourceBundle locate(const std::optional<std::filesystem::path>& resourceFolder,
                                            VantryDiagnostics& diagnostics);

    const std::optional<std::filesystem::path>& folder() const { return folder_; }

    // SVG/<named>.svg when that file exists, else none. A name that is empty, "." or "..", or holds
    // "/" or a NUL never names a file.
    std::optional<std::filesystem::path> vector(std::string_view named) const;
    // Templates/<named>.png when that file exists, else none.
    std::optional<std::filesystem::path> bitmap(std::string_view named) const;

private:
    std::optional<std::filesystem::path> file(std::string_view subfolder, std::string_view named,
                                              std::string_view extension) const;

    std::optional<std::filesystem::path> folder_;
};

// The program's image-resources bundle, looked for in the resource folder once, on first use.
namespace VantryImageResources {

const VantryImageResourceBundle& bundle();
std::optional<std::filesystem::path> vector(std::string_view named);
std::optional<std::filesystem::path> bitmap(std::string_view named);

} // namespace VantryImageResources
