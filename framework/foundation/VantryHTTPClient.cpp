#include "framework/foundation/VantryHTTPClient.h"

#include "platform/core/BuildConstants.h"

#include <stdexcept>

namespace {
const char* const unreachableMessage = "The Vantry service could not be reached. Check your connection and try again.";
} // namespace

class VantryHTTPRequestOperation {};

class VantryHTTPClient::Engine {};

void VantryHTTPRequestHandle::cancel() const {}

VantryHTTPClient::VantryHTTPClient(platform::MainLoop& loop)
    : VantryHTTPClient(loop, [] { return VantryHTTPConfiguration::ephemeral(); }) {}

VantryHTTPClient::VantryHTTPClient(platform::MainLoop& loop, MakeConfiguration makeConfiguration)
    : makeConfiguration(std::move(makeConfiguration)), loop_(loop) {}

VantryHTTPClient::~VantryHTTPClient() = default;

std::string VantryHTTPClient::serviceURL(std::string_view path, const std::map<std::string, std::string>& query) {
    if (path.empty() || path.front() != '/') throw std::invalid_argument("A service path begins with \"/\".");
    std::string url = "https://";
    url += platform::BuildConstants::serviceHost;
    url += path;
    if (!query.empty()) url += "?" + formString(query);
    return url;
}

std::string VantryHTTPClient::formString(const std::map<std::string, std::string>&) { return {}; }

VantryHTTPRequestHandle VantryHTTPClient::perform(VantryHTTPRequest, std::int64_t, VantryHTTPCompletion completion) {
    // Not connected yet: every request fails as unreachable.
    loop_.post([completion = std::move(completion)] { completion(VantryError::service(unreachableMessage)); });
    return VantryHTTPRequestHandle(std::make_shared<VantryHTTPRequestOperation>());
}

VantryHTTPRequest VantryHTTPClient::jsonRequest(std::vector<std::uint8_t> json, std::string url) {
    VantryHTTPRequest request;
    request.url = std::move(url);
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
    request.body = std::move(json);
    request.timeoutInterval = 60;
    return request;
}

VantryHTTPRequestHandle VantryHTTPClient::postJSON(std::vector<std::uint8_t> json, std::string url, std::int64_t limit,
                                                   VantryHTTPCompletion completion) {
    return perform(jsonRequest(std::move(json), std::move(url)), limit, std::move(completion));
}

platform::Task<VantryHTTPResponse> awaitHTTPResponse(VantryHTTPTransport&, VantryHTTPRequest, std::int64_t) {
    throw VantryError::service(unreachableMessage);
    co_return VantryHTTPResponse{};
}
