#pragma once

#include <stdexcept>
#include <string>

namespace tumbletoe {

// The model kit's error. Every geometry failure is invalidMesh; textureCreation belongs to the
// texture painters of the material library.
class CatBuildError : public std::runtime_error {
public:
    enum Code { textureCreation, invalidMesh };

    explicit CatBuildError(Code code);

    Code code() const noexcept { return code_; }
    // The user-facing sentence for the case.
    static std::string localizedDescription(Code code);
    std::string localizedDescription() const { return what(); }

private:
    Code code_;
};

} // namespace tumbletoe
