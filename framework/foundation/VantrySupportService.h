#pragma once

#include "framework/foundation/VantryHTTPClient.h"
#include "framework/foundation/VantryProduct.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Task.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// One support request: what the user typed and the optional system description. Texts are UTF-8.
struct VantrySupportReport {
    std::string name;          // after trimming not empty; at most 160 characters untrimmed
    std::string email;         // the reply address; see VantrySupportService::isValidEmail
    std::string subject;       // not empty (not trimmed) and at most 300 characters
    std::string message;       // after trimming not empty; at most 100,000 bytes untrimmed
    std::string systemProfile; // empty when none is attached; at most 100,000 bytes

    friend bool operator==(const VantrySupportReport&, const VantrySupportReport&) = default;
};

// Sends support requests to the maker's web service and says whether it accepted them. Keeps no
// state between requests: several may run at once. Main thread.
class VantrySupportService {
public:
    static constexpr std::string_view invalidMessage =
        "Enter your name, email, subject, and a description of the issue.";
    static constexpr std::string_view refusedMessage = "The support report could not be submitted. Please try again.";
    static constexpr std::string_view servicePath = "/postback/bugreporter.php";
    static constexpr std::int64_t responseLimit = 65'536;
    static constexpr double requestTimeout = 60;

    // A service over a new HTTPS client with the product's configuration.
    VantrySupportService(VantryProduct product, platform::MainLoop& loop);
    // A service over the given transport.
    VantrySupportService(VantryProduct product, std::shared_ptr<VantryHTTPTransport> transport);

    const VantryProduct& product() const noexcept { return product_; }
    const std::shared_ptr<VantryHTTPTransport>& transport() const noexcept { return transport_; }

    // Validates the report, sends it and judges the reply. Gives the receipt link when the service
    // sent an acceptable one, none when it accepted the report without one. Throws
    // VantryError::invalid(invalidMessage) before anything is sent when a field breaks its rule,
    // VantryError::service(refusedMessage) when the service did not accept it, the transport's
    // VantryError unchanged, and platform::CancellationError when the request or the awaiting
    // task is cancelled (which cancels the request). The transport is kept alive until it ends.
    platform::Task<std::optional<std::string>> submit(VantrySupportReport report) const;

    // The checks made before anything is sent, field by field. Characters are grapheme clusters;
    // the byte limits count UTF-8. A field that is not well-formed UTF-8 breaks its rule.
    static bool isValid(const VantrySupportReport& report);
    // At most 254 characters, exactly one "@" with something on either side, and no whitespace or
    // line break anywhere. Nothing else (no domain dot, no character classes).
    static bool isValidEmail(std::string_view address);

    // The form's fields, every value as it stands in the report. `systemVersion` is the
    // "sysversion" value.
    static std::map<std::string, std::string>
    formFields(const VantryProduct& product, const VantrySupportReport& report, const std::string& systemVersion);

    // The request that carries the report: a POST of formString(formFields(...)) to servicePath.
    static VantryHTTPRequest request(const VantryProduct& product, const VantrySupportReport& report,
                                     const std::string& systemVersion);

    // Judges the service's reply: the receipt link when it came with an acceptable one, none when
    // accepted without; throws VantryError::service(refusedMessage) when not accepted (a status
    // outside 200 to 299, a body that is not UTF-8, or a trimmed body not beginning "success").
    // `serviceHost` is the only host a link may name.
    static std::optional<std::string> judgeReply(std::int64_t status, std::string_view body,
                                                 std::string_view serviceHost);

    // The system description the user may attach: "<display name> <version> (<build>)", then the
    // system line, "Processors: <count>" and "Memory bytes: <physical memory>", one a line, with no
    // line feed at the end.
    static std::string systemProfile(const VantryProduct& product);
    static std::string systemProfile(const VantryProduct& product, const std::string& systemLine,
                                     std::uint64_t processors, std::uint64_t memoryBytes);

private:
    VantryProduct product_;
    std::shared_ptr<VantryHTTPTransport> transport_;
};
