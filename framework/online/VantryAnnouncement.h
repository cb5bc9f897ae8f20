#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One notice from the maker's service, as the announcement service hands it to its window.
struct VantryAnnouncement {
    std::int64_t identifier = 0;     // the notice's number on the service; always above 0
    std::string title;               // one plain line of at most 200 characters
    std::string messageHTML;         // an HTML fragment, never empty, trimmed
    std::optional<std::string> link; // an address that passed VantryAnnouncementContent::trustedURL

    friend bool operator==(const VantryAnnouncement&, const VantryAnnouncement&) = default;
};

// The rules every piece of content from the maker's service goes through.
namespace VantryAnnouncementContent {

// The text, trimmed of white space and line breaks, when it is an https address (scheme in any
// case) on the service host or the site domain (host in any case), without user or password, on
// no port or 443; it comes back as written. None otherwise.
std::optional<std::string> trustedURL(std::string_view text);

// An HTML title as one plain line: scripts and styles dropped, every tag a space, the common
// entities decoded, white space runs made single blanks, cut to 200 characters; an empty result
// is "Important notice from Vantry Software!".
std::string title(std::string_view html);

inline constexpr const char* defaultTitle = "Important notice from Vantry Software!";

} // namespace VantryAnnouncementContent
