/*
 * Loads the recommendation catalogue on first need and gives a product the entries not mapped to
 * its own family. recommendations() checks the product, runs load() at most once under a once
 * flag, then either rethrows the stored error or filters the stored items. load() moves from size
 * to JSON structure to catalogue rules, and one bad entry rejects the whole catalogue.
 */
#include "framework/online/VantryRecommendationCatalog.h"

#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantryURLParts.h"
#include "framework/online/VantryRecommendationResources.h"
#include "platform/core/StrictJson.h"
#include "platform/core/WholeFile.h"

#include <string_view>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Upper case is refused, so stored names can be compared directly with the lower-cased product
// family: "photo-2" passes, "Photo" does not.
bool isFamilyName(std::string_view name) {
    if (name.empty() || name.size() > VantryRecommendationCatalog::maximumFamilyBytes) return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    }
    return true;
}

// Changes ASCII letters only, independent of locale; other bytes stay as they are.
std::string asciiLowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// An entry as the document gives it, before its rules are checked.
struct Entry {
    std::string id, title, summary, imageResourceName, url;
    std::vector<std::string> families;
};

Entry decodeEntry(const platform::StrictJson& json) {
    Entry entry;
    entry.id = json["id"].string();
    entry.title = json["title"].string();
    entry.summary = json["summary"].string();
    entry.imageResourceName = json["imageResourceName"].string();
    // The node is kept beside its text so that a bad URL is reported as a decoding error on this
    // value.
    const platform::StrictJson url = json["url"];
    entry.url = url.string();
    if (!VantryURLParts::read(entry.url)) url.fail("\"" + entry.url + "\" is not an absolute URL");
    entry.families = json["productFamilies"].array([](const platform::StrictJson& name) { return name.string(); });
    return entry;
}

} // namespace

VantryRecommendationCatalog::VantryRecommendationCatalog(std::function<std::optional<fs::path>()> locate)
    : locate_(std::move(locate)) {}

VantryRecommendationCatalog& VantryRecommendationCatalog::shared() {
    static VantryRecommendationCatalog catalog(&VantryRecommendationCatalog::bundledFile);
    return catalog;
}

std::optional<fs::path> VantryRecommendationCatalog::bundledFile() {
    const auto& bundle = VantryRecommendationResources::bundle();
    if (!bundle) return std::nullopt;
    fs::path file = *bundle / "Recommendations" / "Catalog.json";
    // A failed query counts as a missing file, which load() then reports as unavailable.
    std::error_code error;
    if (!fs::exists(file, error)) return std::nullopt;
    return file;
}

std::vector<VantryRecommendation> VantryRecommendationCatalog::recommendations(const VantryProduct& excluding) {
    // Comes before the load, so a product without permission gets an empty list even when the
    // catalogue is broken.
    if (!excluding.permitsExternalProductRecommendations()) return {};
    const std::string family = asciiLowercased(excluding.family());
    // An exception leaving this call would keep the flag unset, and the next caller would load
    // again; catching it makes a failure final. Concurrent callers wait here, after which items_
    // and error_ no longer change and need no lock.
    std::call_once(once_, [this] {
        try {
            items_ = load(locate_());
        } catch (...) {
            error_ = std::current_exception();
        }
        // Set after failures too. It is atomic because hasLoaded() reads it without going through
        // the once flag.
        loaded_ = true;
    });
    if (error_) std::rethrow_exception(error_);
    std::vector<VantryRecommendation> shown;
    // A product of family "Photo" is compared as "photo", so an entry mapped to "photo" and "draw"
    // is left out.
    for (const Item& item : items_)
        if (!item.families.contains(family)) shown.push_back(item.recommendation);
    return shown;
}

bool VantryRecommendationCatalog::hasLoaded() const { return loaded_; }

std::vector<VantryRecommendationCatalog::Item> VantryRecommendationCatalog::load(const std::optional<fs::path>& file) {
    if (!file) throw VantryError::invalid(unavailableMessage);
    // Sized before a byte is read; the mapping closes the file on every path.
    platform::OpenedFile opened = platform::OpenedFile::open(*file);
    if (opened.size() > maximumBytes) throw VantryError::invalid(tooLargeMessage);
    const platform::FileBytes bytes = std::move(opened).read();
    // A view into the mapping, so bytes must outlive it.
    const std::string_view text(reinterpret_cast<const char*>(bytes.bytes().data()), bytes.size());

    const platform::StrictJson document = platform::StrictJson::parse(text);
    const std::int64_t formatVersion = document["formatVersion"].integer();
    // Decodes all entries before the version is checked: a document of version 2 with a missing
    // key fails as a decoding error, not as unsupported.
    const std::vector<Entry> entries = document["products"].array(decodeEntry);

    if (formatVersion != 1 || entries.size() > maximumProducts) throw VantryError::invalid(unsupportedMessage);
    // Insertion fails on a repeated id, compared exactly, case included.
    std::set<std::string> identifiers;
    for (const Entry& entry : entries)
        if (!identifiers.insert(entry.id).second) throw VantryError::invalid(unsupportedMessage);

    std::vector<Item> items;
    for (const Entry& entry : entries) {
        // Counts names as listed, before the set below merges repeats, so nine copies of one name
        // are refused.
        if (entry.families.empty() || entry.families.size() > maximumFamilies)
            throw VantryError::invalid(familyMessage);
        for (const std::string& name : entry.families)
            if (!isFamilyName(name)) throw VantryError::invalid(familyMessage);
        items.push_back({VantryRecommendation(entry.id, entry.title, entry.summary, entry.imageResourceName, entry.url,
                                              VantryRecommendationArtworkBundle::vantryKit),
                         {entry.families.begin(), entry.families.end()}});
    }
    return items;
}
