#pragma once

#include <optional>
#include <string>
#include <string_view>

// An absolute URL with an authority ("scheme://host..."), read strictly: every character one a
// URL may hold (RFC 3986) and every "%" followed by two hexadecimal digits, no NUL, and libcurl's
// parser, the one every request goes through, reading the same scheme, host, user information and
// port as the text. The parts are as written; an absent part is none, a delimiter with nothing
// after it ("host:", "?", "#") gives an empty part.
struct VantryURLParts {
    std::string scheme;                  // as written (compare it folded where case does not count)
    std::optional<std::string> user;     // before the "@", up to any ":"
    std::optional<std::string> password; // after that ":"
    std::string host;                    // as written, without IP literals
    std::optional<std::string> port;     // digits only
    std::string path;                    // as written; empty when nothing follows the authority
    std::optional<std::string> query;    // without the "?"
    std::optional<std::string> fragment; // without the "#"
    std::string url;                     // the address as libcurl writes it back

    bool hasCredentials() const { return user.has_value() || password.has_value(); }

    // None when text breaks any of the rules above.
    static std::optional<VantryURLParts> read(std::string_view text);
};

// The small text rules of URLs and their neighbours.
namespace VantryURLText {

// A-Z a-z 0-9 - . _ ~
bool isUnreserved(char c);

// text with every byte except the unreserved characters and those in `kept` written as %XX
// (upper-case hexadecimal).
std::string percentEncoded(std::string_view text, std::string_view kept = {});

// text with A-Z folded to a-z, every other byte as it is.
std::string asciiLowercased(std::string_view text);

} // namespace VantryURLText
