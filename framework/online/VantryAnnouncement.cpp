/*
 * Filters what the service sends before it is shown: an address is passed or refused as a whole,
 * and a title is reduced to plain words.
 */
#include "framework/online/VantryAnnouncement.h"

#include "framework/foundation/TextCut.h"
#include "framework/foundation/VantryURLParts.h"
#include "framework/online/VantryMarkupText.h"
#include "framework/online/VantryWebsiteDestination.h"

namespace VantryAnnouncementContent {

std::optional<std::string> trustedURL(std::string_view text) {
    const std::string_view address = VantryMarkupText::trimmed(text);
    const auto parts = VantryURLParts::read(address);
    if (!parts) return std::nullopt;
    if (VantryURLText::asciiLowercased(parts->scheme) != "https") return std::nullopt;
    if (parts->hasCredentials()) return std::nullopt;
    if (!VantryWebsiteURL::isTrustedHost(parts->host)) return std::nullopt;
    if (parts->port && *parts->port != "443") return std::nullopt;
    return std::string(address);
}

std::string title(std::string_view html) {
    using namespace VantryMarkupText;
    // The order matters. Scripts go first, while their tags still mark them; tags go before
    // entities are decoded, so a decoded "<" stays as text and is not taken for a tag. The space
    // keeps "One<br>Two" as two words.
    const std::string plain = withEntitiesDecoded(withTagsReplaced(withoutScriptsAndStyles(html), " "));
    std::string joined;
    for (const std::string_view word : words(plain)) {
        if (!joined.empty()) joined += ' ';
        joined.append(word);
    }
    if (joined.empty()) return defaultTitle;
    return TextCut::prefixGraphemes(joined, 200);
}

} // namespace VantryAnnouncementContent
