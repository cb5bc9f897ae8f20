#pragma once
// The baby's materials. Every one is unlit (only the tear drops of the face are lit): the baby
// carries its light in its textures. Four kinds: a flat colour, a colour under a painted shading
// (the strong portrait shading of the head, the hair and the clothes, or the faint soft shading of
// the body's skin, the eyes and the teeth), the face with its painted cheeks, and the outfit
// fabrics with their prints stamped motif by motif.
//
// Textures are painted here with the platform painter and made with their whole mip chain by
// the texture maker the materials were given. An instance keeps what it made until releaseAll,
// so that every rig it is handed to and every repaint of a look reuses it. Main thread only; the
// caches have no lock.
#include "app/core/CompanionSettings.h"
#include "platform/scene/Image.h"
#include "platform/scene/Material.h"
#include "platform/scene/TextureResource.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tumbletoe {

class BabyMaterials {
public:
    // Makes the texture of a painted picture under its name; throws when it cannot.
    using TextureMaker = std::function<std::shared_ptr<platform::TextureResource>(const platform::RGBA8Image& image,
                                                                                  const std::string& name)>;
    // The platform's colour texture with its whole mip chain, generated from the picture.
    static std::shared_ptr<platform::TextureResource> generateTexture(const platform::RGBA8Image& image,
                                                                      const std::string& name);

    explicit BabyMaterials(TextureMaker makeTexture = generateTexture);

    // Texture names.
    static constexpr const char* portraitShadingName = "Pemberfold Tumbletoe portrait shading";
    static constexpr const char* softShadingName = "Pemberfold Tumbletoe soft eye shading";
    // "Pemberfold Tumbletoe baby face " and the skin colour in decimal.
    static std::string faceTextureName(std::uint32_t skin);
    // "Pemberfold Tumbletoe baby " and the outfit's identifier.
    static std::string fabricTextureName(const BabyProfile::Outfit& outfit);

    // Per channel, a + amount * (b - a), rounded half away from zero and clamped to 0...255. The
    // amount itself is not clamped, so 2 overshoots past b and saturates.
    static std::uint32_t blend(std::uint32_t a, std::uint32_t b, float amount);

    // The colour alone, no texture, no tone mapping.
    static platform::UnlitMaterial flat(std::uint32_t rgb);
    // The colour under the portrait shading (soft false) or the soft shading (soft true); the flat
    // colour while that shading's texture cannot be made (it is tried again on the next call).
    platform::UnlitMaterial shaded(std::uint32_t rgb, bool soft);
    // The skull's face: the skin, two blushes and the portrait shading, one per skin colour. Where
    // its texture cannot be made the portrait-shaded skin stands in, and is kept.
    platform::UnlitMaterial face(std::uint32_t skin);
    // The outfit's printed fabric, kept under the outfit's identifier alone. Throws
    // CatBuildError(textureCreation) when the fabric cannot be painted and passes on the texture's
    // error; nothing is kept then.
    platform::UnlitMaterial cloth(const BabyProfile::Outfit& outfit);

    // The painted pictures behind those textures (row 0 at the top), also for the texture dump;
    // each is painted afresh.
    // The shading: 128 x 128 opaque grey texels.
    static platform::RGBA8Image shadeImage(bool soft);
    // 256 x 256: the skin, the blushes about (44, 100) and (84, 100) in drawing coordinates (y up),
    // multiplied by the portrait shading; none when the bitmap cannot be had.
    static std::optional<platform::RGBA8Image> faceImage(std::uint32_t skin);
    // 384 x 384: the base colour, seven rows of eight print motifs on a half-drop grid that repeats
    // every 64 texels across and 128 up, the weave, and the portrait shading multiplied over it.
    // Throws CatBuildError(textureCreation) when the bitmap cannot be had.
    static platform::RGBA8Image fabricImage(const BabyProfile::Outfit& outfit);

    // Empties the caches (fabrics, faces, shadings), once no baby is shown: a material still in
    // use keeps its textures while it is.
    void releaseAll();

private:
    // The portrait shading (index 0) or the soft one, painted once until releaseAll.
    const platform::RGBA8Image& shading(bool soft);

    TextureMaker makeTexture_;
    std::map<std::string, platform::UnlitMaterial, std::less<>> fabrics_;
    std::map<std::uint32_t, platform::UnlitMaterial> faces_;
    std::array<std::unique_ptr<platform::RGBA8Image>, 2> shadeImages_;
    std::array<std::shared_ptr<platform::TextureResource>, 2> shadeTextures_;
};

} // namespace tumbletoe
