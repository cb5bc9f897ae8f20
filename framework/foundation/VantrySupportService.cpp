/*
 * Turns a support report into one form POST and reads the service's answer. The public submit
 * passes the transport, product and report to the send coroutine, which validates the report,
 * builds the request, awaits the response under a size limit and judges it. Those steps are static
 * functions without shared state, so they can run without a transport. The text helpers decode
 * UTF-8 without verifying it, so their callers check well-formedness first.
 */
#include "framework/foundation/VantrySupportService.h"

#include "framework/foundation/TextCut.h"
#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantrySystemDescription.h"
#include "framework/foundation/VantryURLParts.h"
#include "platform/core/BuildConstants.h"
#include "platform/core/Utf8.h"

#include <memory>
#include <unistd.h>

namespace {

// Name, email and subject are measured in grapheme clusters, message and profile in bytes. An "e"
// with a combining accent is one character here but three bytes.
constexpr std::size_t maximumNameCharacters = 160;
constexpr std::size_t maximumEmailCharacters = 254;
constexpr std::size_t maximumSubjectCharacters = 300;
constexpr std::size_t maximumMessageBytes = 100'000;
constexpr std::size_t maximumProfileBytes = 100'000;

// Unicode's white space, line breaks included: tab to carriage return, space, U+0085, no-break
// space, U+1680, U+2000 to U+200A, the line and paragraph separators, U+202F, U+205F and U+3000.
bool isWhitespace(char32_t scalar) {
    return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x20 || scalar == 0x85 || scalar == 0xA0 ||
           scalar == 0x1680 || (scalar >= 0x2000 && scalar <= 0x200A) || scalar == 0x2028 || scalar == 0x2029 ||
           scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
}

// The scalar of the well-formed UTF-8 sequence of `length` bytes at the start of `text`.
char32_t decode(std::string_view text, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[0]);
    // The mask strips the length bits from the lead byte, and each following byte adds six bits.
    // For E2 80 A8 the value goes from 2 to 0x80 to 0x2028, the line separator.
    char32_t scalar = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t index = 1; index < length; ++index)
        scalar = (scalar << 6) | (static_cast<unsigned char>(text[index]) & 0x3F);
    return scalar;
}

// Meaningful for a lead byte of well-formed text only: whatever matches none of the three tests, a
// continuation byte included, counts as 4.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    return 4;
}

// `text` (well-formed UTF-8) without leading and trailing white space and line breaks.
std::string_view trimmed(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text.front()));
        // The length test keeps decode inside the text if the last sequence is cut short.
        if (length > text.size() || !isWhitespace(decode(text, length))) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        // Continuation bytes have the form 10xxxxxx, so stepping back over them finds the lead
        // byte of the last character. A no-break space (C2 A0) is therefore removed as a whole,
        // not by its last byte.
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        if (!isWhitespace(decode(text.substr(start), text.size() - start))) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

bool containsWhitespace(std::string_view text) {
    while (!text.empty()) {
        // Clamped to what is left, so neither decode nor remove_prefix can run past the end.
        const std::size_t length = std::min(sequenceLength(static_cast<unsigned char>(text.front())), text.size());
        if (isWhitespace(decode(text, length))) return true;
        text.remove_prefix(length);
    }
    return false;
}

// substr shortens the count to the text's length, so a text shorter than the prefix compares
// unequal instead of being read past its end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The link's text when it is an https address on `serviceHost` without user or password.
std::optional<std::string> acceptableLink(std::string_view text, std::string_view serviceHost) {
    // A link is the whole text or none.
    const auto link = VantryURLParts::read(text);
    if (!link || link->scheme != "https" || link->host != serviceHost || link->hasCredentials()) return std::nullopt;
    return link->url;
}

// A free coroutine with by-value parameters: its frame owns the report and product and shares the
// transport, so the service object may be destroyed while the request is still running. References
// here could dangle after the first suspension.
platform::Task<std::optional<std::string>> send(std::shared_ptr<VantryHTTPTransport> transport, VantryProduct product,
                                                VantrySupportReport report) {
    // Thrown inside the coroutine, so the error reaches whoever awaits the task, before a request
    // is built.
    if (!VantrySupportService::isValid(report))
        throw VantryError::invalid(std::string(VantrySupportService::invalidMessage));
    auto request = VantrySupportService::request(product, report, VantrySystemDescription::systemLine());
    const VantryHTTPResponse response =
        co_await awaitHTTPResponse(*transport, std::move(request), VantrySupportService::responseLimit);
    // The view borrows the bytes of response, which stays in the coroutine frame until the reply
    // is judged; the result is a string of its own.
    const std::string_view body(reinterpret_cast<const char*>(response.body.data()), response.body.size());
    co_return VantrySupportService::judgeReply(response.status, body, platform::BuildConstants::serviceHost);
}

} // namespace

VantrySupportService::VantrySupportService(VantryProduct product, platform::MainLoop& loop)
    : VantrySupportService(std::move(product), std::make_shared<VantryHTTPClient>(loop)) {}

VantrySupportService::VantrySupportService(VantryProduct product, std::shared_ptr<VantryHTTPTransport> transport)
    : product_(std::move(product)), transport_(std::move(transport)) {}

platform::Task<std::optional<std::string>> VantrySupportService::submit(VantrySupportReport report) const {
    return send(transport_, product_, std::move(report));
}

bool VantrySupportService::isValidEmail(std::string_view address) {
    // Must come before the grapheme count and the whitespace scan, which read the text as UTF-8.
    if (!platform::isValidUTF8(address)) return false;
    if (TextCut::graphemeCount(address) > maximumEmailCharacters) return false;
    const auto at = address.find('@');
    // The second search starts after the first "@", so "a@b@c" is refused, as is an address
    // without one.
    if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) return false;
    // Refuses "@b" and "a@", where one side is empty.
    if (at == 0 || at + 1 == address.size()) return false;
    return !containsWhitespace(address);
}

bool VantrySupportService::isValid(const VantrySupportReport& report) {
    // All five fields are checked before any is trimmed or counted, since those steps rely on
    // well-formed text.
    for (const std::string* field :
         {&report.name, &report.email, &report.subject, &report.message, &report.systemProfile})
        if (!platform::isValidUTF8(*field)) return false;
    if (trimmed(report.name).empty() || TextCut::graphemeCount(report.name) > maximumNameCharacters) return false;
    if (!isValidEmail(report.email)) return false;
    if (report.subject.empty() || TextCut::graphemeCount(report.subject) > maximumSubjectCharacters) return false;
    if (trimmed(report.message).empty() || report.message.size() > maximumMessageBytes) return false;
    return report.systemProfile.size() <= maximumProfileBytes;
}

std::map<std::string, std::string> VantrySupportService::formFields(const VantryProduct& product,
                                                                    const VantrySupportReport& report,
                                                                    const std::string& systemVersion) {
    // The map holds the fields sorted by key, not in the order listed here. The crashlog field
    // goes out empty in every request; an attached system description travels in systemprofile.
    return {
        {"reporttype", "bugreport"},
        {"appname", product.sku()},
        {"appversion", product.version()},
        {"sysversion", systemVersion},
        {"systemprofile", report.systemProfile},
        {"name", report.name},
        {"email", report.email},
        {"subject", report.subject},
        {"message", report.message},
        {"crashlog", ""},
        {"contact_us_style", "y"},
    };
}

VantryHTTPRequest VantrySupportService::request(const VantryProduct& product, const VantrySupportReport& report,
                                                const std::string& systemVersion) {
    const std::string form = VantryHTTPClient::formString(formFields(product, report, systemVersion));
    VantryHTTPRequest request;
    request.url = VantryHTTPClient::serviceURL(servicePath);
    request.method = "POST";
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
    request.body.assign(form.begin(), form.end());
    request.timeoutInterval = requestTimeout;
    return request;
}

std::optional<std::string> VantrySupportService::judgeReply(std::int64_t status, std::string_view body,
                                                            std::string_view serviceHost) {
    constexpr std::string_view accepted = "success";
    // The UTF-8 test belongs before trimmed, which decodes the body. A reply with a good status
    // but malformed text counts as refused.
    if (status < 200 || status > 299 || !platform::isValidUTF8(body))
        throw VantryError::service(std::string(refusedMessage));
    const std::string_view text = trimmed(body);
    // The match is case-sensitive and covers the start of the text only, so "Success" is refused.
    if (!startsWith(text, accepted)) throw VantryError::service(std::string(refusedMessage));
    // What follows the word decides only whether there is a link, not whether the report was
    // accepted. "success thanks" leaves "thanks", which has no scheme, so the result is empty
    // without an error.
    return acceptableLink(trimmed(text.substr(accepted.size())), serviceHost);
}

std::string VantrySupportService::systemProfile(const VantryProduct& product, const std::string& systemLine,
                                                std::uint64_t processors, std::uint64_t memoryBytes) {
    return product.displayName() + " " + product.version() + " (" + product.buildNumber() + ")\n" + systemLine +
           "\nProcessors: " + std::to_string(processors) + "\nMemory bytes: " + std::to_string(memoryBytes);
}

std::string VantrySupportService::systemProfile(const VantryProduct& product) {
    // Counts configured processors, including any that are offline. sysconf gives -1 for a value
    // it cannot tell, which ends up as 0 in the profile.
    const long processors = sysconf(_SC_NPROCESSORS_CONF);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Both factors are widened before multiplying, so the product does not overflow where long has
    // 32 bits: 4,194,304 pages of 4,096 bytes make 17,179,869,184.
    const std::uint64_t memory =
        pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
    return systemProfile(product, VantrySystemDescription::systemLine(),
                         processors > 0 ? static_cast<std::uint64_t>(processors) : 0, memory);
}
