/*
 * Fetches notices from the maker's service and offers the user one at a time. The schedule
 * triggers check, which sends a request under a generation number; the reply returns through
 * finishCheck, is parsed, and goes to consider, which drops notices already dealt with or put off.
 * The notice held in currentAnnouncement_ blocks others until dismiss, stop or switching checks
 * off clears it. Dismissing records its number in the preferences, as comma-separated text or as
 * an array depending on the feed policy. The same preferences hold the switch, whose changes go
 * out to the observers.
 */
#include "framework/online/VantryAnnouncementService.h"

#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "framework/foundation/VantryXMLReader.h"
#include "framework/online/VantryMarkupText.h"
#include "framework/online/VantryNumberText.h"

#include <algorithm>
#include <limits>

namespace {

using Value = VantryPreferences::Value;

const char* const historyTooLarge = "The saved announcement history is too large to update safely.";
// Bounds the whole text of a legacy history, or the summed entry lengths of a public one, before
// it is extended.
constexpr std::size_t historyByteLimit = 1'048'576;
constexpr std::size_t publicHistoryEntryLimit = 200'000;

// The direct children of node named exactly name.
std::vector<const VantryXMLNode*> childrenNamed(const VantryXMLNode& node, std::string_view name) {
    std::vector<const VantryXMLNode*> found;
    for (const VantryXMLNode& child : node.children)
        if (child.name == name) found.push_back(&child);
    return found;
}

// A field of the notice: exactly one child without children of its own when required or present;
// its text trimmed. Absent and optional: the empty text.
std::string field(const VantryXMLNode& notice, std::string_view name, bool required) {
    const auto found = childrenNamed(notice, name);
    if (!required && found.empty()) return {};
    // Repeated fields are refused even when optional, so the notice never depends on which copy is
    // read first.
    if (found.size() != 1 || !found.front()->children.empty())
        throw VantryError::invalid("The announcement feed has an invalid field.");
    return std::string(VantryMarkupText::trimmed(found.front()->text));
}

// The stored array when every element is a text.
std::optional<std::vector<std::string>> textArray(const std::optional<Value>& value) {
    // None means "not a list of texts" and sends callers on to the comma-separated form; an empty
    // array is a valid, empty history. A single element of another type disqualifies the whole
    // array.
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<std::string> texts;
    for (const Value& element : value->asArray()) {
        if (!element.isText()) return std::nullopt;
        texts.push_back(element.asText());
    }
    return texts;
}

// The pieces of text between commas, empty ones dropped.
std::vector<std::string> commaPieces(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // For "5,,7" the pieces are "5" and "7": the second comma is found at its own start and adds
    // nothing. The end of the text acts as a last comma, after which start passes size and the
    // loop ends.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        if (comma > start) pieces.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

} // namespace

VantryAnnouncementService::VantryAnnouncementService(platform::MainLoop& loop, VantryProduct product,
                                                     VantryPreferences& preferences, VantryFeedPolicy policy,
                                                     std::shared_ptr<VantryHTTPTransport> transport,
                                                     const platform::Clock& clock, std::string systemVersion)
    : product_(std::move(product)), preferences_(preferences), policy_(policy), clock_(clock),
      systemVersion_(systemVersion.empty() ? VantrySystemDescription::kernelVersion() : std::move(systemVersion)),
      schedule_(
          loop, clock, std::move(transport), checkInterval, tickInterval,
          {[this] { return !checksDisabled(); }, [this] { check(); },
           [this](std::int64_t generation, VantryHTTPResult result) { finishCheck(generation, std::move(result)); }}),
      previouslyDisabled_(checksDisabled()), self_(std::make_shared<VantryAnnouncementService*>(this)) {}

// Holders of a copy of self_ then read null instead of the address of a destroyed service.
VantryAnnouncementService::~VantryAnnouncementService() { *self_ = nullptr; }

bool VantryAnnouncementService::checksDisabled() const { return preferences_.boolValue(disabledKey, false); }

// ---------------------------------------------------------------------------------------------
// Schedule

void VantryAnnouncementService::start() {
    if (schedule_.isStarted() || !VantryCheckSchedule::checksInBuild(product_)) return;
    schedule_.start(clock_.uptime());
}

void VantryAnnouncementService::stop() {
    schedule_.stop();
    // The notice is cleared without entering a history, so a later check may offer it again. The
    // callback below runs even when no notice was current, so its handler must allow for that.
    currentAnnouncement_.reset();
    if (onPresentationDismissed) onPresentationDismissed();
}

// ---------------------------------------------------------------------------------------------
// One check

std::string VantryAnnouncementService::requestURL() const {
    const std::string& channel = product_.distributionChannel();
    return VantryHTTPClient::serviceURL(servicePath, {
                                                         {"productsku", product_.sku()},
                                                         {"shortversion", product_.version()},
                                                         {"osname", "Linux"},
                                                         {"osversion", systemVersion_},
                                                         {"activity", "0"},
                                                         {"appstore", channel == "appstore" ? "True" : "False"},
                                                         {"setapp", channel == "setapp" ? "True" : "False"},
                                                     });
}

void VantryAnnouncementService::check() {
    if (!VantryCheckSchedule::checksInBuild(product_) || checksDisabled() || schedule_.checking()) return;
    // The number travels with the request and comes back to finishCheck, which hands it to the
    // schedule to close this check.
    const std::int64_t generation = schedule_.begin();
    schedule_.send(requestURL(), responseLimit, generation);
}

void VantryAnnouncementService::finishCheck(std::int64_t generation, VantryHTTPResult result) {
    std::optional<VantryAnnouncement> notice;
    bool failed = false;
    // A cancelled request leaves no failure line and no notice. A reply that arrives after checks
    // were switched off is ignored in the same way, though a transport error is still recorded.
    if (std::holds_alternative<VantryHTTPCancelled>(result)) {
        // A cancelled request says nothing.
    } else if (std::holds_alternative<VantryError>(result)) {
        failed = true;
    } else if (!checksDisabled()) {
        const auto& response = std::get<VantryHTTPResponse>(result);
        // A bad status and a malformed feed both end as a VantryError, so either one gives the
        // same single failure line.
        try {
            if (response.status < 200 || response.status > 299)
                throw VantryError::service("The announcement service is unavailable.");
            notice = parse(response.body, policy_);
        } catch (const VantryError&) {
            failed = true;
        }
    }
    if (failed) VantryDiagnostics::shared().record(failureLine);
    if (notice) consider(*notice);
    // Reached after cancelled, failed and empty checks too, since check refuses to start while the
    // schedule still counts one as running.
    schedule_.finished(generation);
}

void VantryAnnouncementService::consider(const VantryAnnouncement& announcement) {
    // A notice being shown is not replaced. The newcomer is not stored, so it has to arrive again
    // in a later check.
    if (currentAnnouncement_) return;
    if (contains(announcement.identifier, acknowledgedKey) || contains(announcement.identifier, ignoredKey)) return;
    const auto deferred = deferredUntil_.find(announcement.identifier);
    // A notice without an entry has the limit 0 and is not held back. The limits are uptimes kept
    // in memory, unlike the two histories.
    if (clock_.uptime() < (deferred == deferredUntil_.end() ? 0 : deferred->second)) return;
    // Stored before the callback so that a handler may call dismiss at once. The handler gets the
    // caller's object, not the stored one, so its reference survives that dismissal.
    currentAnnouncement_ = announcement;
    if (onAnnouncement) onAnnouncement(announcement);
}

// ---------------------------------------------------------------------------------------------
// The reply

std::optional<VantryAnnouncement> VantryAnnouncementService::parse(const std::vector<std::uint8_t>& body,
                                                                   VantryFeedPolicy policy) {
    const bool isPublic = policy == VantryFeedPolicy::publicApp;
    const VantryXMLNode root = VantryXMLReader::parse(
        body, responseLimit, false, isPublic ? std::set<std::string>{"message"} : std::set<std::string>{});
    const VantryXMLNode* notice = nullptr;
    // Under the public policy the notice may be the root itself. Otherwise it must be a direct
    // child of the root: none means there is no news, while two are an error because nothing says
    // which one counts.
    if (isPublic && root.name == "latestnotice") {
        notice = &root;
    } else {
        const auto notices = childrenNamed(root, "latestnotice");
        if (notices.size() > 1) throw VantryError::invalid("The announcement feed contains conflicting notices.");
        if (notices.empty()) return std::nullopt;
        notice = notices.front();
    }

    const std::string identifierText = field(*notice, "UUID", true);
    const auto identifier = VantryNumberText::positiveDecimal(identifierText);
    if (!identifier) throw VantryError::invalid("The announcement identifier is invalid.");
    std::string message = field(*notice, "message", true);
    if (message.empty()) throw VantryError::invalid("The announcement is empty.");
    const std::string rawTitle = field(*notice, "title", false);
    // A public notice with no title text is called "From Vantry". One holding only tags, such as
    // "<b></b>", is not empty here, so it goes through title and gets the default title, as an
    // empty legacy title does.
    std::string title = isPublic && rawTitle.empty() ? "From Vantry" : VantryAnnouncementContent::title(rawTitle);

    std::optional<std::string> link = VantryAnnouncementContent::trustedURL(field(*notice, "url", false));
    // A url that is absent or refused is no error: the first link in the message that passes the
    // same test takes its place. An href is written as HTML, so "?a=1&amp;b=2" must become
    // "?a=1&b=2" before it is tested. The message itself stays unchanged.
    if (!link) {
        for (const std::string& href : VantryMarkupText::hrefValues(message)) {
            if ((link = VantryAnnouncementContent::trustedURL(VantryMarkupText::replacingAll(href, "&amp;", "&"))))
                break;
        }
    }
    return VantryAnnouncement{*identifier, std::move(title), std::move(message), std::move(link)};
}

// ---------------------------------------------------------------------------------------------
// Histories

bool VantryAnnouncementService::contains(std::int64_t identifier, const std::string& key) const {
    // A proper array settles the answer alone. Without one, the public policy reads the
    // comma-separated text as the legacy policy does, so a history in the older form still counts.
    if (policy_ == VantryFeedPolicy::publicApp) {
        if (const auto texts = textArray(preferences_.object(key))) {
            return std::any_of(texts->begin(), texts->end(), [identifier](const std::string& text) {
                return VantryNumberText::signedDecimal(text) == identifier;
            });
        }
    }
    for (const std::string& piece : commaPieces(preferences_.string(key, ""))) {
        if (VantryNumberText::signedDecimal(VantryMarkupText::trimmed(piece)) == identifier) return true;
    }
    return false;
}

// Works out the new history without saving it; dismiss does the saving. It throws when the stored
// history is over the limits, leaving it untouched.
VantryPreferences::Value VantryAnnouncementService::appending(std::int64_t identifier, const std::string& key) const {
    const std::string decimal = std::to_string(identifier);
    if (policy_ == VantryFeedPolicy::legacyDesktop) {
        const std::string text = preferences_.string(key, "");
        if (text.size() > historyByteLimit) throw VantryError::storage(historyTooLarge);
        // An identifier already there leaves the text as it is; otherwise 42 added to "17,23"
        // gives "17,23,42".
        if (contains(identifier, key)) return text;
        return text.empty() ? decimal : text + "," + decimal;
    }
    std::vector<std::string> list;
    // History stored as comma-separated text is taken over here and goes back as an array.
    if (auto texts = textArray(preferences_.object(key)))
        list = std::move(*texts);
    else
        list = commaPieces(preferences_.string(key, ""));
    std::size_t bytes = 0;
    for (const std::string& entry : list) bytes += entry.size();
    if (list.size() > publicHistoryEntryLimit || bytes > historyByteLimit) throw VantryError::storage(historyTooLarge);
    if (!contains(identifier, key)) list.push_back(decimal);
    // New entries go to the end, so the cut drops the oldest: with a length of 3, the list 1, 2,
    // 3, 4 keeps 2, 3, 4. A number cut off is forgotten, and its notice could be offered again.
    if (list.size() > publicHistoryLength) list.erase(list.begin(), list.end() - publicHistoryLength);
    platform::PropertyListArray array;
    for (std::string& entry : list) array.emplace_back(std::move(entry));
    return array;
}

void VantryAnnouncementService::dismiss(VantryAnnouncementDismissal dismissal) {
    if (!currentAnnouncement_) return;
    const std::int64_t identifier = currentAnnouncement_->identifier;
    if (dismissal == VantryAnnouncementDismissal::remindLater) {
        // Reminding later saves nothing. Once the interval has passed, a check that brings the
        // notice again may show it.
        deferredUntil_[identifier] = clock_.uptime() + remindLaterInterval;
        currentAnnouncement_.reset();
        return;
    }
    // Ignoring writes both histories in one batch. If building or saving it throws, the notice
    // stays current, so the user can choose again.
    VantryPreferences::Dictionary batch{{acknowledgedKey, appending(identifier, acknowledgedKey)}};
    if (dismissal == VantryAnnouncementDismissal::ignore) batch[ignoredKey] = appending(identifier, ignoredKey);
    if (!preferences_.setValues(batch))
        throw VantryError::storage("The announcement choice could not be saved. Please try again.");
    currentAnnouncement_.reset();
}

// ---------------------------------------------------------------------------------------------
// The switch

bool VantryAnnouncementService::setChecksEnabled(bool enabled) {
    // The preference stores the opposite of the argument. When saving fails, neither the schedule
    // nor the observers hear of a change.
    if (!preferences_.set(Value(!enabled), disabledKey)) return false;
    preferencesDidReload();
    return true;
}

void VantryAnnouncementService::preferencesDidReload() {
    const bool disabled = checksDisabled();
    const bool previous = previouslyDisabled_;
    // Updated before any callback runs, so a nested call compares against the new state.
    previouslyDisabled_ = disabled;
    if (!disabled) {
        // Only a change from off to on makes a check due at once; a reload that leaves checks on
        // keeps the timing.
        if (previous && schedule_.isStarted()) schedule_.dueNow();
    } else {
        schedule_.invalidate();
        currentAnnouncement_.reset();
        if (onPresentationDismissed) onPresentationDismissed();
    }
    if (onChange) onChange();

    // Observers may add or remove others while being called, which would upset a loop over the map
    // itself. Removed ones are skipped below; one added meanwhile is not in this list, but was
    // told the state when it was added.
    std::vector<platform::Uuid> snapshot;
    for (const auto& [identifier, observer] : checksObservers_) snapshot.push_back(identifier);
    for (const platform::Uuid& identifier : snapshot) {
        // If an observer flips the switch through setChecksEnabled, the nested call has already
        // announced the newer state. Going on would tell the remaining observers the old one last.
        if (checksDisabled() != disabled) break;
        const auto found = checksObservers_.find(identifier);
        if (found == checksObservers_.end()) continue;
        const auto observer = found->second; // the call may remove it
        observer(!disabled);
    }
}

platform::Uuid VantryAnnouncementService::addChecksObserver(std::function<void(bool)> observer) {
    platform::Uuid identifier = platform::Uuid::random();
    while (checksObservers_.count(identifier)) identifier = platform::Uuid::random();
    const auto& stored = checksObservers_[identifier] = std::move(observer);
    // The copy keeps the function alive if the call leads to its own entry being erased. The call
    // comes before the identifier is returned, so an observer must not rely on knowing it during
    // this first call.
    const auto call = stored;
    call(checksEnabled());
    return identifier;
}

void VantryAnnouncementService::removeChecksObserver(const platform::Uuid& identifier) {
    checksObservers_.erase(identifier);
}
