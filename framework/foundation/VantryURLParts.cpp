/*
 * Reads an absolute URL twice, with a splitter of its own and with libcurl's URL parser, and
 * accepts it only when both agree on scheme, host, user, password and port. A character check runs
 * first, so spaces, control characters and non-ASCII bytes reach neither. The result carries the
 * parts as the splitter found them and the whole URL as libcurl writes it back. Path, query and
 * fragment are not compared.
 */
#include "framework/foundation/VantryURLParts.h"

#include <curl/curl.h>

#include <memory>

namespace VantryURLText {

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Works byte by byte, so "é" in UTF-8 (C3 A9) becomes "%C3%A9". Characters in kept pass unchanged.
// Unless "%" is among them, text that is already encoded is encoded again: "%20" becomes "%2520".
std::string percentEncoded(std::string_view text, std::string_view kept) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (isUnreserved(c) || kept.find(c) != std::string_view::npos) {
            result += c;
        } else {
            // Where char is signed, a byte above 0x7F is negative and would give a negative index
            // into digits without this cast.
            const auto byte = static_cast<unsigned char>(c);
            result += '%';
            result += digits[byte >> 4];
            result += digits[byte & 0x0F];
        }
    }
    return result;
}

// Touches A to Z alone, whatever the locale, and leaves the bytes of UTF-8 sequences as they are.
std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

} // namespace VantryURLText

namespace {

using VantryURLText::isUnreserved;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Every character allowed in a URL and every "%" followed by two hexadecimal digits.
bool hasOnlyURLCharacters(std::string_view text) {
    // Square brackets are not in the list, so a URL with an IPv6 literal as its host is refused.
    static constexpr std::string_view allowed = ":/?#@!$&'()*+,;=";
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (isUnreserved(c) || allowed.find(c) != std::string_view::npos) continue;
        // Both digits must lie inside the text: in "a%4" the index is 1 and 3 is not below the
        // size 3, so the text is refused.
        if (c == '%' && index + 2 < text.size() && isHexDigit(text[index + 1]) && isHexDigit(text[index + 2])) {
            index += 2;
            continue;
        }
        return false;
    }
    return true;
}

// The parts as written; none when the text has no scheme or no authority.
std::optional<VantryURLParts> split(std::string_view text) {
    VantryURLParts parts;
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isLetter(text[0])) return std::nullopt;
    const auto scheme = text.substr(0, colon);
    for (const char c : scheme)
        if (!isLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    parts.scheme = std::string(scheme);
    std::string_view rest = text.substr(colon + 1);

    // The fragment is cut off before the query because a "?" after "#" belongs to the fragment:
    // "?a#b?c" has the query "a" and the fragment "b?c".
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    // The authority ends at the first slash, so an "@" or ":" in the path is not taken for user
    // info or a port.
    const auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    parts.path = slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    if (const auto at = authority.find('@'); at != std::string_view::npos) {
        const auto userInfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        if (authority.find('@') != std::string_view::npos) return std::nullopt;
        const auto separator = userInfo.find(':');
        parts.user = std::string(userInfo.substr(0, separator));
        // Set only when a colon is present: "u:@h" has an empty password, "u@h" has none.
        if (separator != std::string_view::npos) parts.password = std::string(userInfo.substr(separator + 1));
    }
    if (const auto separator = authority.find(':'); separator != std::string_view::npos) {
        const auto port = authority.substr(separator + 1);
        // The port may be empty, as in "h:", but a second colon is refused here as a non-digit.
        for (const char c : port)
            if (!isDigit(c)) return std::nullopt;
        parts.port = std::string(port);
        authority = authority.substr(0, separator);
    }
    // A host as written: no escapes (the parser would decode them) and nothing empty.
    if (authority.empty() || authority.find('%') != std::string_view::npos) return std::nullopt;
    parts.host = std::string(authority);
    return parts;
}

struct CurlURLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl allocates the text, so it is copied and then released with curl_free. A part the URL
// does not have comes back as no value, which is distinct from an empty one.
std::optional<std::string> curlPart(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

// Expects digits only, which split has ensured. The limit is tested after each digit, so a long
// run of digits stops early instead of overflowing.
std::optional<unsigned long> portNumber(std::string_view digits) {
    unsigned long value = 0;
    for (const char c : digits) {
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65'535) return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<VantryURLParts> VantryURLParts::read(std::string_view text) {
    if (text.empty() || !hasOnlyURLCharacters(text)) return std::nullopt; // no NUL either
    auto parts = split(text);
    if (!parts) return std::nullopt;

    const std::unique_ptr<CURLU, CurlURLDeleter> url(curl_url());
    // libcurl needs a terminated string, which a view does not promise.
    const std::string owned(text);
    // The flags let through schemes libcurl cannot transfer and keep dot segments such as "/../"
    // in the path instead of resolving them.
    if (!url ||
        curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK)
        return std::nullopt;
    // The parser folds the scheme's case and keeps the host's.
    if (curlPart(url.get(), CURLUPART_SCHEME) != VantryURLText::asciiLowercased(parts->scheme)) return std::nullopt;
    if (curlPart(url.get(), CURLUPART_HOST) != parts->host) return std::nullopt;
    if (curlPart(url.get(), CURLUPART_USER) != parts->user) return std::nullopt;
    if (curlPart(url.get(), CURLUPART_PASSWORD) != parts->password) return std::nullopt;
    // libcurl can split login options off the user info. The splitter knows no such part, so their
    // presence means the two readings differ.
    if (curlPart(url.get(), CURLUPART_OPTIONS)) return std::nullopt;
    // The parser drops an empty port and writes the number without leading zeros.
    const auto port = curlPart(url.get(), CURLUPART_PORT);
    // A port written "0443" is compared as 443, which matches libcurl's text. An empty port must
    // match no port at all.
    if (parts->port && !parts->port->empty()) {
        const auto number = portNumber(*parts->port);
        if (!number || port != std::to_string(*number)) return std::nullopt;
    } else if (port) {
        return std::nullopt;
    }
    auto written = curlPart(url.get(), CURLUPART_URL);
    if (!written) return std::nullopt;
    // This text can differ from the input, for instance in the case of the scheme or the zeros
    // before a port.
    parts->url = std::move(*written);
    return parts;
}
