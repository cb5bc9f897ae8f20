#pragma once

#include "platform/scene/Color.h"
#include "platform/scene/TextureResource.h"

#include <memory>
#include <optional>
#include <variant>

namespace platform {

enum class FaceCulling { back, front, none };

// Transparency of a material. Opaque materials write depth and ignore the opacity; transparent
// ones blend over what is behind them, multiplying scale by the texture's red channel when a
// texture is given.
struct Blending {
    enum class Mode { opaque, transparent };
    struct Opacity {
        float scale = 1.0f;
        std::shared_ptr<TextureResource> texture;
    };

    Mode mode = Mode::opaque;
    Opacity opacity;

    static Blending opaque() { return {}; }
    static Blending transparent(Opacity opacity) { return {Mode::transparent, std::move(opacity)}; }
    static Blending transparent(float scale) { return {Mode::transparent, {scale, nullptr}}; }
};

// Lit material. A texture multiplies its scale or tint; the roughness and metallic textures are
// read from their red channel. Specular scales the dielectric reflectance (0.5 gives 4 %).
struct PhysicallyBasedMaterial {
    struct BaseColor {
        Color tint = Color::white();
        std::shared_ptr<TextureResource> texture;
    };
    struct Scalar {
        float scale = 0.0f;
        std::shared_ptr<TextureResource> texture;
    };
    struct Normal {
        // Tangent-space map (semantic normal): red leans the normal towards +u, green towards +v
        // (the picture's top row), blue along the surface normal. Tangents come from the surface's
        // derivatives.
        std::shared_ptr<TextureResource> texture;
    };

    BaseColor baseColor;
    Scalar roughness{0.5f, nullptr};
    Scalar metallic{0.0f, nullptr};
    Scalar specular{0.5f, nullptr};
    Normal normal;
    Blending blending;
    // Fragments whose opacity falls below the threshold are discarded (cut-outs).
    std::optional<float> opacityThreshold;
    FaceCulling faceCulling = FaceCulling::back;
    // A line thinner than a pixel may be drawn (a whisker, a rein, a cord): a tube, each of whose
    // vertices lies out from the line along its normal, with a vertex straight across the tube
    // from it. Where the tube's projection is narrower than the renderer's least line width it is
    // drawn that wide, its opacity scaled by its true width, so that it shows as an unbroken faint
    // line rather than dashes; it is drawn with the transparent parts (blended, writing no depth).
    bool thinLine = false;
};

// Unlit material: its colour is drawn as it is, with no light and no tone mapping.
struct UnlitMaterial {
    struct BaseColor {
        Color tint = Color::white();
        std::shared_ptr<TextureResource> texture;
    };

    BaseColor color;
    Blending blending;
    std::optional<float> opacityThreshold;
    FaceCulling faceCulling = FaceCulling::back;
    bool applyPostProcessToneMap = false;
    // As PhysicallyBasedMaterial::thinLine.
    bool thinLine = false;

    UnlitMaterial() = default;
    explicit UnlitMaterial(Color color) : color{color, nullptr} {}
};

using Material = std::variant<PhysicallyBasedMaterial, UnlitMaterial>;

} // namespace platform
