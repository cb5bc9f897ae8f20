#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Which bundle holds a recommendation's artwork: the application's resource folder, or the
// framework's own resource bundle (every catalogue entry).
enum class VantryRecommendationArtworkBundle { application, vantryKit };

// One of the maker's other products, as a banner shows it: a title, a one-line summary, a square
// artwork image and the product's page on the maker's website. A value exists only after every
// field passed its rule, so every recommendation in the program is safe to show and to open.
class VantryRecommendation {
public:
    static constexpr std::size_t maximumIdentifierBytes = 80;
    static constexpr std::size_t maximumTitleCharacters = 100;
    static constexpr std::size_t maximumSummaryCharacters = 240;
    static constexpr std::size_t maximumImageNameBytes = 160;

    static constexpr const char* invalidTextMessage = "A recommendation has an invalid name or description.";
    static constexpr const char* invalidImageMessage = "A recommendation must name a bundled image resource.";
    static constexpr const char* untrustedPageMessage = "A recommendation must use a trusted Vantry product page.";

    // Throws VantryError (invalid) with the message of the first rule that fails, in the order
    // id, title, summary, image name, page.
    VantryRecommendation(
        std::string id, std::string title, std::string summary, std::string imageResourceName, std::string url,
        VantryRecommendationArtworkBundle artworkBundle = VantryRecommendationArtworkBundle::application);

    const std::string& id() const noexcept { return id_; }
    const std::string& title() const noexcept { return title_; }
    const std::string& summary() const noexcept { return summary_; }
    const std::string& imageResourceName() const noexcept { return imageResourceName_; }
    VantryRecommendationArtworkBundle artworkBundle() const noexcept { return artworkBundle_; }
    const std::string& url() const noexcept { return url_; }

    friend bool operator==(const VantryRecommendation&, const VantryRecommendation&) = default;

    // 1 to 80 bytes of letters, marks, digits, "-" and "_" (Unicode categories L, M and N).
    static bool isValidIdentifier(std::string_view id);
    // Not blank once white space and line breaks are trimmed from both ends, at most limit
    // user-perceived characters, and no control or format character (Cc, Cf) anywhere.
    static bool isValidDisplayText(std::string_view text, std::size_t limit);
    // 1 to 160 bytes, not "." or "..", without "/", "\", ":" or a control character.
    static bool isValidImageResourceName(std::string_view name);
    // A trusted address of the maker whose path is exactly "/products/<page>" (a closing slash
    // allowed), the page made of letters, marks, digits, "-" and "_".
    static bool isTrustedProductPage(std::string_view url);

private:
    std::string id_;
    std::string title_;
    std::string summary_;
    std::string imageResourceName_;
    std::string url_;
    VantryRecommendationArtworkBundle artworkBundle_;
};
