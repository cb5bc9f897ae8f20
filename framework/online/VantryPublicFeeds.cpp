/*
 * Gives a host the pieces to read the update and announcement feeds by itself. It builds the
 * request address for each feed, then turns the reply body into an update or a plain-text notice.
 * Both readers and the version comparison pass the same publicApp policy, so they must be changed
 * together. The functions keep no state and do no network work here; the host fetches the body
 * between the two steps.
 */
#include "framework/online/VantryPublicFeeds.h"

#include "framework/foundation/VantryHTTPClient.h"
#include "framework/online/VantryAnnouncementService.h"
#include "framework/online/VantryFeedPolicy.h"
#include "framework/online/VantryMarkupText.h"

VantryPublicNotice::VantryPublicNotice(const VantryAnnouncement& announcement)
    : id(std::to_string(announcement.identifier)), title(announcement.title),
      message(VantryPublicFeeds::plainText(announcement.messageHTML)), link(announcement.link) {}

namespace VantryPublicFeeds {

std::string plainText(std::string_view html) {
    using namespace VantryMarkupText;
    // The order of the calls, from the inside out, matters. Scripts and styles go first, while
    // their tags still mark where they end. Line-end markup becomes a line feed before the
    // remaining tags are dropped. Entities are decoded last, so "&lt;b&gt;" ends up as the visible
    // text "<b>" and is not removed as a tag.
    const std::string text =
        withEntitiesDecoded(withTagsReplaced(withLineEndMarkupReplaced(withoutScriptsAndStyles(html), "\n"), ""));
    // Lines end at a line feed that does not follow a carriage return.
    std::string joined;
    std::size_t start = 0;
    // Runs one step past the last character so that a final line without a line feed is also
    // added. For "a\r\nb\n\nc" the pieces are "a\r\nb", an empty one and "c", and the result is
    // "a\r\nb\nc".
    for (std::size_t position = 0; position <= text.size(); ++position) {
        if (position < text.size() && (text[position] != '\n' || (position > 0 && text[position - 1] == '\r')))
            continue;
        const std::string_view line = trimmed(std::string_view(text).substr(start, position - start), false);
        if (!line.empty()) {
            // The separator goes before each line but the first, so dropped empty lines leave no
            // stray line feeds.
            if (!joined.empty()) joined += '\n';
            joined.append(line);
        }
        start = position + 1;
    }
    return std::string(trimmed(joined));
}

std::string updateURL(const std::string& product, const std::string& version, const std::string& systemVersion) {
    return VantryHTTPClient::serviceURL(VantryUpdateService::servicePath, {
                                                                              {"fullappname", product},
                                                                              {"appversion", version},
                                                                              {"sysplatform", "Linux"},
                                                                              {"sysversion", systemVersion},
                                                                              {"activity", "0"},
                                                                              {"type", "normal"},
                                                                          });
}

// The flags are sent as the words "True" and "False", not as 1 and 0. Of the two, just appstore
// depends on the caller.
std::string noticeURL(const std::string& product, const std::string& version, const std::string& systemVersion,
                      bool appStore) {
    return VantryHTTPClient::serviceURL(VantryAnnouncementService::servicePath,
                                        {
                                            {"productsku", product},
                                            {"shortversion", version},
                                            {"osname", "Linux"},
                                            {"osversion", systemVersion},
                                            {"activity", "0"},
                                            {"appstore", appStore ? "True" : "False"},
                                            {"setapp", "False"},
                                        });
}

std::optional<std::string> trustedWebsiteURL(std::string_view text) {
    return VantryAnnouncementContent::trustedURL(text);
}

VantryUpdate parseUpdate(const std::vector<std::uint8_t>& body, const std::string& family) {
    return VantryUpdateService::parse(body, family, VantryFeedPolicy::publicApp);
}

// A reply without an announcement gives nullopt, while a parse error leaves as an exception, so
// callers can tell the two apart.
std::optional<VantryPublicNotice> parseNotice(const std::vector<std::uint8_t>& body) {
    const auto announcement = VantryAnnouncementService::parse(body, VantryFeedPolicy::publicApp);
    if (!announcement) return std::nullopt;
    return VantryPublicNotice(*announcement);
}

// Equal versions give false whichever way round they are passed, so a false result does not mean
// that second is newer.
bool isNewer(std::string_view first, std::string_view second) {
    return compareVersions(VantryFeedPolicy::publicApp, first, second) == VantryVersionOrder::descending;
}

} // namespace VantryPublicFeeds
