#pragma once

#include "framework/online/VantryAnnouncement.h"
#include "framework/online/VantryUpdateService.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A notice in plain text, for a host that reads the public feeds by itself.
struct VantryPublicNotice {
    std::string id; // the identifier in decimal
    std::string title;
    std::string message; // the message as plain text
    std::optional<std::string> link;

    explicit VantryPublicNotice(const VantryAnnouncement& announcement);
    VantryPublicNotice(std::string id, std::string title, std::string message, std::optional<std::string> link)
        : id(std::move(id)), title(std::move(title)), message(std::move(message)), link(std::move(link)) {}

    friend bool operator==(const VantryPublicNotice&, const VantryPublicNotice&) = default;
};

// What a host needs to use the maker's public feeds itself: the two addresses, the readers of both
// replies in the public dialect, the link rule and a version comparison.
namespace VantryPublicFeeds {

// HTML as plain text: scripts and styles dropped, line breaks for <br> and the end tags of p, div,
// tr, li and h1 to h6, other tags removed, the common entities decoded, no empty lines and no
// blanks at line ends. Only a line feed on its own ends a line (a CR LF pair does not).
std::string plainText(std::string_view html);

// The version check and the announcement check, their query keys in ascending order.
std::string updateURL(const std::string& product, const std::string& version, const std::string& systemVersion);
std::string noticeURL(const std::string& product, const std::string& version, const std::string& systemVersion,
                      bool appStore);

std::optional<std::string> trustedWebsiteURL(std::string_view text);

// The readers in the public dialect; their errors are passed on.
VantryUpdate parseUpdate(const std::vector<std::uint8_t>& body, const std::string& family);
std::optional<VantryPublicNotice> parseNotice(const std::vector<std::uint8_t>& body);

// first is newer than second in the public dialect; versions that cannot be compared are not.
bool isNewer(std::string_view first, std::string_view second);

} // namespace VantryPublicFeeds
