/*
 * Runs a repeating check that posts a small JSON report about this installation and waits until
 * the next one is due. A turn goes from schedule to runCheck and check, through the poster to
 * finishCheck, and back to runCheck's callback, which sets the timer for the next turn. Shared
 * state is the generation number: cancel raises it, and callbacks that carry an older number do
 * nothing. Consent, the due time, the last reported version and a marker naming the installation
 * live in the preferences, while the identifier and token live in the secret store. Starting anew
 * therefore means cancel first, then schedule.
 */
#include "framework/foundation/VantryUsageReporting.h"

#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantryKeychainSecretStore.h"
#include "framework/foundation/VantryRandom.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "framework/foundation/VantryURLParts.h"
#include "platform/core/Clock.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using json = nlohmann::json;

// The comparison in isValid is exact, so an answer with another status is turned down and the
// schedule backs off.
constexpr const char* attributionStatuses[] = {"anonymous", "unmatched", "entitlement_matched"};

using VantryURLText::asciiLowercased;

// Holds for exactly what hexText makes of 32 bytes. Upper-case digits fail, so a stored token in
// another form leads installation() to make a new installation.
bool isLowerHexToken(const std::string& token) {
    return token.size() == 64 && std::all_of(token.begin(), token.end(),
                                             [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// JSON text of at most the service's limit; none when it does not parse. Strings must be UTF-8.
std::optional<json> parseJSON(std::string_view text) {
    // The last argument makes the parser return a discarded value instead of throwing. The text
    // "null" does parse, which is why callers still test for an object.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// A JSON number that is an integer within the signed 64-bit range, as the service writes it. A
// fraction ("1.0", "1e3"), a number past the range (the parser makes those reals) or an unsigned
// value above INT64_MAX is no integer: reading it would be a conversion, not a decoding.
std::optional<std::int64_t> integerMember(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end()) return std::nullopt;
    // The unsigned test comes first because is_number_integer() is true for unsigned numbers as
    // well. The parser stores 3600 as unsigned and -5 as signed; without this order, a value above
    // INT64_MAX would reach the signed read below.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return std::nullopt;
}

// A missing member and one of another type both give none; an empty string is still a value.
std::optional<std::string> stringMember(const json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string hexText(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // The high half goes first and zeros are kept, so 0x0A becomes "0a" and 32 bytes make 64
        // digits.
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

VantryUsageReporting::VantryUsageReporting(platform::MainLoop& loop, const VantryProduct& product,
                                           VantryPreferences& preferences)
    : VantryUsageReporting(loop, product.sku(), product.family(), product.version(), product.distributionChannel(),
                           preferences, secretStoreFor(preferences.bundleIdentifier())) {}

// An empty now or post falls back to its default. The loop and the preferences are kept as
// references and must outlive this object. self_ owns a cell holding the raw pointer, not the
// object itself: callbacks keep a weak reference to the cell, and a failed lock tells them that
// the object is gone.
VantryUsageReporting::VantryUsageReporting(platform::MainLoop& loop, std::string sku, std::string family,
                                           std::string version, std::string channel, VantryPreferences& preferences,
                                           std::shared_ptr<VantrySecretStore> secretStore, Now now,
                                           std::optional<bool> networkEnabled, Post post)
    : loop_(loop), preferences_(preferences), sku_(std::move(sku)), family_(std::move(family)),
      version_(std::move(version)), channel_(std::move(channel)), secretStore_(std::move(secretStore)),
      post_(post ? std::move(post) : defaultPoster(loop)),
      now_(now ? std::move(now) : Now([] { return platform::SystemClock::shared().now(); })),
      networkEnabled_(networkEnabled.value_or(preferences.isPlatformBacked())),
      self_(std::make_shared<VantryUsageReporting*>(this)) {}

VantryUsageReporting::~VantryUsageReporting() {
    // Goes before cancel(), so a completion that runs during the cancelling can no longer lock the
    // cell and reach a half-destroyed object.
    self_.reset();
    cancel();
}

std::shared_ptr<VantrySecretStore> VantryUsageReporting::secretStoreFor(const std::string& bundleIdentifier) {
    if (bundleIdentifier.empty()) return nullptr;
    try {
        return std::make_shared<VantryKeychainSecretStore>(bundleIdentifier + ".usage-reporting",
                                                           VantryKeychainSecretStore::Storage::deviceOnly);
    } catch (const VantrySecurityError&) {
        // Without a store, installation() throws at each check, so nothing is sent and the
        // schedule keeps backing off.
        return nullptr;
    }
}

VantryUsageReporting::Post VantryUsageReporting::defaultPoster(platform::MainLoop& loop) {
    // The client cancels what it still runs when it goes, so it lives as long as the poster.
    auto client = std::make_shared<VantryHTTPClient>(loop);
    return [client](std::vector<std::uint8_t> body, VantryHTTPCompletion completion) {
        return client->postJSON(std::move(body), VantryHTTPClient::serviceURL(servicePath), responseLimit,
                                std::move(completion));
    };
}

// ---------------------------------------------------------------------------------------------
// Consent

bool VantryUsageReporting::isAvailable() const {
    // Exact, case-sensitive names: "Retail" would not count.
    return channel_ == "retail" || channel_ == "appstore" || channel_ == "setapp";
}

std::optional<bool> VantryUsageReporting::readStoredBool(const VantryPreferences::Value& value) {
    if (value.isBool()) return value.asBool();
    if (value.isNumber()) {
        const double number = value.asDouble();
        if (number == 0) return false;
        if (number == 1) return true;
        // Numbers other than 0 and 1, such as 0.5, are unreadable rather than true. isEnabled
        // takes an unreadable value as no consent, whichever of the two keys holds it.
        return std::nullopt;
    }
    if (value.isText()) {
        const auto text = asciiLowercased(value.asText());
        if (text == "true" || text == "1") return true;
        if (text == "false" || text == "0") return false;
    }
    return std::nullopt;
}

// Reads the preferences afresh on each call, so a changed choice counts at the next step of a
// running check. Doubt means no: with disabled=false stored but no consent key, even a retail
// build does not report, and disabled="maybe" stops it although consent is true. Both
// disabled=false and consent=true are needed once either key is stored.
bool VantryUsageReporting::isEnabled() const {
    if (!isAvailable() || blocked_) return false;
    VantryPreferences::Dictionary stored;
    try {
        stored = preferences_.storedValues({consentKey, disabledKey});
    } catch (const VantryError&) {
        return false;
    }
    const auto consent = stored.find(consentKey);
    const auto disabled = stored.find(disabledKey);
    if (consent == stored.end() && disabled == stored.end()) return channel_ == "retail";
    if (disabled != stored.end()) {
        const auto reading = readStoredBool(disabled->second);
        if (!reading || *reading) return false;
    }
    if (consent == stored.end()) return false;
    return readStoredBool(consent->second).value_or(false);
}

std::string VantryUsageReporting::disclosure() const {
    return "Reports include a random installation ID, the app and OS versions, and the edition."
           " Documents, locations, and passwords are excluded.";
}

bool VantryUsageReporting::setEnabled(bool enabled) {
    cancel();
    // Set before saving so that isEnabled() answers no until the outcome is known. If the save
    // fails, the block stays and an older stored consent cannot take effect; a later call that
    // saves lifts it.
    blocked_ = true;
    bool saved = false;
    // The two keys are written together as opposites, the pairing isEnabled() expects. In a
    // channel that does not report, nothing is written and the result is false.
    if (isAvailable()) saved = preferences_.setValues({{consentKey, enabled}, {disabledKey, !enabled}});
    blocked_ = !saved;
    notify();
    // Forced, so a due time left from an earlier report does not delay this one.
    if (enabled && saved) schedule(true);
    return saved;
}

// ---------------------------------------------------------------------------------------------
// Life

void VantryUsageReporting::start() {
    // A second start would otherwise run two chains of checks under the same generation.
    if (running_) return;
    running_ = true;
    schedule(false);
}

void VantryUsageReporting::stop() {
    running_ = false;
    cancel();
}

// Unforced, so a due time in the reloaded preferences is respected. running_ is left alone: a
// stopped schedule stays stopped.
void VantryUsageReporting::preferencesDidReload() {
    cancel();
    notify();
    schedule(false);
}

VantryUsageReporting::ObserverId VantryUsageReporting::addObserver(std::function<void()> observer) {
    const auto id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void VantryUsageReporting::removeObserver(ObserverId id) { observers_.erase(id); }

void VantryUsageReporting::notify() {
    // An observer may remove itself or another one while being told.
    const auto observers = observers_;
    // Walks the copy but asks the live map before each call, so a removed observer is skipped. One
    // added meanwhile is first told at the next notification.
    for (const auto& [id, observer] : observers)
        if (observers_.count(id)) observer();
}

void VantryUsageReporting::cancel() {
    // Raised first, so whatever the cancelling below sets off already counts as outdated.
    ++generation_;
    timer_.reset();
    if (posting_) {
        posting_ = false;
        // Moved out and cleared before the cancel, so a completion that runs inside cancel() finds
        // no request or posting left to end.
        auto request = std::move(request_);
        request_ = {};
        if (request) request.cancel();
    }
}

// The channel is part of each key: a retail build uses "Vantry.Activity.v1.retail.NextCheck", so
// builds of different channels sharing preferences keep separate schedules and markers.
std::string VantryUsageReporting::schedulePrefix() const { return "Vantry.Activity.v1." + channel_ + "."; }

// ---------------------------------------------------------------------------------------------
// The schedule

void VantryUsageReporting::schedule(bool force) {
    // Does not cancel an earlier chain; callers do that first. An empty version is refused, since
    // it would equal the empty default that check() reads when no version has been reported.
    if (!running_ || !networkEnabled_ || !isEnabled() || version_.empty()) return;
    runCheck(generation_, force, firstBackOff);
}

// One turn of the schedule: a check, then a wait of the delay it asks for, or of the back-off
// after a failure (60 s doubling to 6 hours; any success resets it to 60 s).
void VantryUsageReporting::runCheck(std::uint64_t owner, bool force, double backOff) {
    std::weak_ptr<VantryUsageReporting*> weak = self_;
    check(owner, force, [weak, owner, backOff](std::optional<double> delay) {
        const auto self = weak.lock();
        if (!self) return;
        VantryUsageReporting& reporting = **self;
        if (!delay || reporting.generation_ != owner) return;
        // Zero stands for failure, so real delays must be positive. Repeated failures wait 60,
        // 120, 240 and so on up to 15360 s; the next doubling, 30720, is capped at 21600.
        const double wait = *delay > 0 ? *delay : backOff;
        const double next = *delay > 0 ? firstBackOff : std::min(backOff * 2, maximumBackOff);
        reporting.timer_ =
            platform::ScopedTimer(reporting.loop_, reporting.loop_.scheduleOnce(wait, [weak, owner, next] {
                const auto self = weak.lock();
                if (!self) return;
                VantryUsageReporting& reporting = **self;
                // The timer is spent (cancelling a timer that ran does nothing).
                reporting.timer_ = platform::ScopedTimer();
                if (reporting.generation_ != owner) return;
                reporting.runCheck(owner, false, next);
            }));
    });
}

bool VantryUsageReporting::isCurrent(std::uint64_t owner) const {
    return running_ && generation_ == owner && isEnabled();
}

// Ends with none when the schedule is no longer wanted, 0 after a failure (back off), or the
// seconds until the next report is due.
void VantryUsageReporting::check(std::uint64_t owner, bool force, Completion done) {
    // Tells a failure worth retrying from a schedule that is over: 0 makes runCheck set a back-off
    // timer, none makes it set nothing.
    const auto fail = [this, owner, &done] { done(isCurrent(owner) ? std::optional<double>(0) : std::nullopt); };
    if (!isCurrent(owner)) return done(std::nullopt);

    const double due = preferences_.doubleValue(nextCheckKey(), 0);
    const double now = now_();
    // The stored version is that of the last accepted report, so an updated program reports
    // without waiting for the old due time.
    if (!force && preferences_.string(contextKey(), "") == version_) {
        const double remaining = due - now;
        // With 3600 s left, the check just waits them out. Less than one second counts as due,
        // which absorbs a timer firing slightly early. More than a day cannot come from a delay
        // stored here unless the clock was moved back, so the report goes out instead of waiting.
        if (remaining >= 1 && remaining <= maximumDelay) return done(remaining);
    }

    Installation sent;
    try {
        sent = installation();
    } catch (...) {
        return fail();
    }
    std::string body;
    try {
        body = reportJSON(sent);
    } catch (...) {
        return fail();
    }
    if (!isCurrent(owner)) return done(std::nullopt);

    std::weak_ptr<VantryUsageReporting*> weak = self_;
    // Set before the call because the completion may run inside it and clear the flag; set
    // afterwards, it would stay on with nothing pending.
    posting_ = true;
    // Carries a copy of the installation, so the answer is judged against the identity that was
    // actually sent.
    auto completion = [weak, owner, sent, done](VantryHTTPResult result) {
        const auto self = weak.lock();
        if (!self) return;
        VantryUsageReporting& reporting = **self;
        if (reporting.generation_ != owner) return; // a cancel already let this report go
        reporting.posting_ = false;
        reporting.request_ = {};
        reporting.finishCheck(owner, sent, result, done);
    };
    auto request = post_(std::vector<std::uint8_t>(body.begin(), body.end()), std::move(completion));
    // A completion that ran inside the call has already ended this report.
    if (posting_ && generation_ == owner) request_ = std::move(request);
}

void VantryUsageReporting::finishCheck(std::uint64_t owner, const Installation& sent, const VantryHTTPResult& result,
                                       const Completion& done) {
    // The generation alone is not enough: consent may have changed in the preferences without a
    // cancel.
    if (!isCurrent(owner)) return done(std::nullopt);
    const auto* response = std::get_if<VantryHTTPResponse>(&result);
    if (!response) return done(0);

    VantryPreferences::Dictionary marker;
    try {
        // The marker may have been removed or replaced while the report was on its way. An answer
        // for an installation that is no longer the stored one must not set the due time or clear
        // the newer marker.
        marker = preferences_.storedValues({installationKey()});
    } catch (const VantryError&) {
        return done(0);
    }
    const auto found = marker.find(installationKey());
    if (found == marker.end() || !found->second.isText() || found->second.asText() != asciiLowercased(sent.id.text()))
        return done(0);

    const std::string_view text(reinterpret_cast<const char*>(response->body.data()), response->body.size());
    if (response->status == 409) {
        // One recovery per object: a second conflict only backs off, so the service cannot make
        // the program go through identities endlessly.
        if (recoveredConflict_) return done(0);
        const auto answer = parseJSON(text);
        if (answer && answer->is_object() && stringMember(*answer, "error") == "installation_conflict") {
            recoveredConflict_ = true;
            // Without its marker the stored secret is ignored, so the check after the back-off
            // makes a new identifier and token.
            preferences_.set(std::nullopt, installationKey());
        }
        return done(0);
    }
    if (response->status < 200 || response->status > 299) return done(0);

    const auto receipt = decodeReceipt(text);
    if (!receipt || !isValid(*receipt, sent)) return done(0);
    // The clamp turns 600 into 3600 and 100000 into 86400, while 7200 stays. It also keeps zero or
    // negative answers from being read as a failure by runCheck.
    const double delay = static_cast<double>(std::clamp<std::int64_t>(
        receipt->nextCheckSeconds, static_cast<std::int64_t>(minimumDelay), static_cast<std::int64_t>(maximumDelay)));
    // Saved as a point in time, so a restart continues the wait: accepted at 1000000 with a delay
    // of 7200, the next report is due at 1007200.
    preferences_.setValues({{contextKey(), version_}, {nextCheckKey(), now_() + delay}});
    done(delay);
}

// ---------------------------------------------------------------------------------------------
// The installation and the report

VantryUsageReporting::Installation VantryUsageReporting::installation() {
    // Exceptions from this method end in check(), which turns them into a back-off.
    if (!secretStore_) throw VantryError::storage("Usage reporting storage is unavailable.");
    const auto stored = preferences_.storedValues({installationKey()});
    const auto marker = stored.find(installationKey());
    if (marker != stored.end() && marker->second.isText()) {
        const auto bytes = secretStore_->read(installationAccount());
        if (bytes) {
            const auto existing =
                decodeInstallation(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            // The secret counts only if the marker names the same identifier, compared in lower
            // case. Resetting the preferences therefore gives a new identity even though the old
            // secret is still stored.
            if (existing && asciiLowercased(existing->id.text()) == marker->second.asText() &&
                isLowerHexToken(existing->token))
                return *existing;
        }
    }

    const auto random = VantrySecureRandom::bytes(32);
    Installation made{platform::Uuid::random(), hexText(random)};
    const auto encoded = encodeInstallation(made);
    const std::vector<std::uint8_t> written(encoded.begin(), encoded.end());
    // The secret goes first, is read back and compared, and only then is the marker set. If a step
    // fails in between, no marker names the new secret, and the next check starts over rather than
    // using a half-saved installation.
    secretStore_->write(written, installationAccount());
    const auto readBack = secretStore_->read(installationAccount());
    if (!readBack || *readBack != written) throw VantryError::storage("The installation could not be saved.");
    if (!preferences_.set(asciiLowercased(made.id.text()), installationKey()))
        throw VantryError::storage("The installation could not be saved.");
    return made;
}

std::string VantryUsageReporting::reportJSON(const Installation& installation) const {
    const json report = {
        {"schema_version", 1},
        {"installation_id", asciiLowercased(installation.id.text())},
        {"token", installation.token},
        {"product_sku", sku_},
        {"product_family", family_},
        {"app_version", version_},
        {"channel", channel_},
        {"platform", "linux"},
        {"platform_version", VantrySystemDescription::kernelVersion()},
    };
    return report.dump(); // throws for text that is not UTF-8
}

std::optional<VantryUsageReporting::Receipt> VantryUsageReporting::decodeReceipt(std::string_view text) {
    // Members must be present with the right type, or the whole receipt is refused; extra members
    // are ignored. Values are judged later, in isValid().
    const auto value = parseJSON(text);
    if (!value || !value->is_object()) return std::nullopt;
    const auto ok = value->find("ok");
    if (ok == value->end() || !ok->is_boolean()) return std::nullopt;
    const auto schemaVersion = integerMember(*value, "schema_version");
    const auto token = stringMember(*value, "token");
    const auto attributionStatus = stringMember(*value, "attribution_status");
    const auto nextCheckSeconds = integerMember(*value, "next_check_seconds");
    if (!schemaVersion || !token || !attributionStatus || !nextCheckSeconds) return std::nullopt;
    return Receipt{ok->get<bool>(), *schemaVersion, *token, *attributionStatus, *nextCheckSeconds};
}

bool VantryUsageReporting::isValid(const Receipt& receipt, const Installation& installation) {
    // The service must repeat the token that was sent, which ties the answer to this installation.
    return receipt.ok && receipt.schemaVersion == 1 && receipt.token == installation.token &&
           std::find(std::begin(attributionStatuses), std::end(attributionStatuses), receipt.attributionStatus) !=
               std::end(attributionStatuses);
}

std::string VantryUsageReporting::encodeInstallation(const Installation& installation) {
    return json{{"id", installation.id.text()}, {"token", installation.token}}.dump();
}

// Checks only the structure and the UUID; the form of the token is checked by installation().
std::optional<VantryUsageReporting::Installation> VantryUsageReporting::decodeInstallation(std::string_view text) {
    const auto value = parseJSON(text);
    if (!value || !value->is_object()) return std::nullopt;
    const auto id = stringMember(*value, "id");
    const auto token = stringMember(*value, "token");
    if (!id || !token) return std::nullopt;
    const auto uuid = platform::Uuid::parse(*id);
    if (!uuid) return std::nullopt;
    return Installation{*uuid, *token};
}
