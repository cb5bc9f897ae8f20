/*
 * Feeds catalogue texts to VantryRecommendationCatalog and checks which it accepts, what a refusal
 * says and what a product gets to see. Most texts start from one valid entry with a single thing
 * changed, so a refusal can be traced to that change. CatalogueFile writes the text to disk and
 * hands the catalog a function that returns the path and counts its calls. The file is looked up
 * at the first permitted request, and the outcome, good or bad, then serves later requests, which
 * the count confirms.
 */
#include "framework/foundation/VantryError.h"
#include "framework/online/VantryRecommendationCatalog.h"
#include "platform/core/StrictJson.h"
#include "tests/online/RecommendationTesting.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using recommendation_test::product;

// The page is built from the id given here. Changing the id afterwards through with() leaves the
// page ending in sample-app, so the page itself stays well formed.
json entry(const std::string& id = "sample-app") {
    return {{"id", id},
            {"title", "Sample App"},
            {"summary", "Does one thing well."},
            {"imageResourceName", "sample"},
            {"url", "https://www.vantry.example/products/" + id},
            {"productFamilies", {"sample"}}};
}

// The default is one valid entry, so padded(catalogue(), n) varies nothing but the size.
json catalogue(std::vector<json> entries = {entry()}) { return {{"formatVersion", 1}, {"products", entries}}; }

// A catalogue file in a folder of its own, read by a loader of its own.
struct CatalogueFile {
    // Members are built in this order: file needs folder, and the function given to catalog uses
    // located and file. That function captures this, so the struct must stay where it was built.
    test_support::TempFolder folder{"recommendations"};
    fs::path file = folder / "Catalog.json";
    // Goes up whenever the catalog asks for the path, so 0 means the file was not looked for and 1
    // means one load served all requests.
    int located = 0;
    VantryRecommendationCatalog catalog{[this]() -> std::optional<fs::path> {
        ++located;
        return file;
    }};

    // Writing after the catalog is built is early enough, because the path is asked for at the
    // first request and not in the constructor.
    explicit CatalogueFile(const std::string& text) { write(text); }
    // Replaces the previous contents. Binary mode keeps the byte count exact for the size limit
    // rows, and the temporary stream closes at the end of the statement, so the next read sees the
    // whole text.
    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
};

// Spaces after a JSON value are still valid JSON, so the size grows while the content stays the
// same. The size must be at least that of the dump, since resize() would otherwise cut the
// document off.
std::string padded(const json& document, std::size_t size) {
    std::string text = document.dump();
    text.resize(size, ' ');
    return text;
}

// Ids run from app-0 to app-(count - 1) without a repeat, so a list of 65 can be refused for its
// length but not for a duplicate.
std::vector<json> numberedEntries(int count) {
    std::vector<json> entries;
    for (int index = 0; index < count; ++index) entries.push_back(entry("app-" + std::to_string(index)));
    return entries;
}

json with(const std::string& key, json value) {
    json changed = entry();
    changed[key] = std::move(value);
    return catalogue({changed});
}

constexpr const char* text = VantryRecommendation::invalidTextMessage;
constexpr const char* image = VantryRecommendation::invalidImageMessage;
constexpr const char* page = VantryRecommendation::untrustedPageMessage;
constexpr const char* family = VantryRecommendationCatalog::familyMessage;
constexpr const char* format = VantryRecommendationCatalog::unsupportedMessage;
// A marker, not a message: it stands in the table where a JsonDecodingError is expected. A
// VantryError in such a row fails the comparison, and so does a JsonDecodingError in a row that
// names a real message.
constexpr const char* decoding = "(decoding)"; // the JSON reader's own refusal

struct Refused {
    const char* name;
    std::string file;
    const char* message;
};

TEST(RecommendationCatalog, EveryBrokenRuleRefusesTheWholeCatalogueWithItsMessage) {
    // Plain letters, which an id may contain, so the length is the one thing wrong with it.
    const std::string eightyOne(81, 'a');
    const std::string host = "https://www.vantry.example";
    // Several rows go one step past a limit that AcceptsWhatIsJustWithinTheRules meets exactly:
    // title 101 against 100, summary 241 against 240, families nine against eight, products 65
    // against 64, and bytes 131,073 against 131,072. Change both tables together when a limit
    // moves.
    const std::vector<Refused> cases = {
        {"empty id", with("id", "").dump(), text},
        {"id of 81 bytes", with("id", eightyOne).dump(), text},
        {"id with a dot", with("id", "sample.app").dump(), text},
        {"id with a space", with("id", "sample app").dump(), text},
        {"title of 101 characters", with("title", std::string(101, 'x')).dump(), text},
        {"title of spaces", with("title", "    ").dump(), text},
        {"title with a line break", with("title", "Sample\nApp").dump(), text},
        {"summary of 241 characters", with("summary", std::string(241, 'x')).dump(), text},
        {"image named .", with("imageResourceName", ".").dump(), image},
        {"image named ..", with("imageResourceName", "..").dump(), image},
        {"image with a slash", with("imageResourceName", "art/sample").dump(), image},
        {"image with a backslash", with("imageResourceName", "art\\sample").dump(), image},
        {"image with a colon", with("imageResourceName", "art:sample").dump(), image},
        {"image with a control", with("imageResourceName", "art\x07sample").dump(), image},
        {"page over http", with("url", "http://www.vantry.example/products/sample-app").dump(), page},
        {"page on another host", with("url", "https://www.example.com/products/sample-app").dump(), page},
        {"page on another port", with("url", host + ":8443/products/sample-app").dump(), page},
        {"page with a query", with("url", host + "/products/sample-app?ref=1").dump(), page},
        {"page with a fragment", with("url", host + "/products/sample-app#top").dump(), page},
        {"products alone", with("url", host + "/products/").dump(), page},
        {"three pieces", with("url", host + "/products/sample-app/more").dump(), page},
        {"no family", with("productFamilies", json::array()).dump(), family},
        {"nine families", with("productFamilies", {"a", "b", "c", "d", "e", "f", "g", "h", "i"}).dump(), family},
        {"family in capitals", with("productFamilies", {"Tools"}).dump(), family},
        {"format 2", json({{"formatVersion", 2}, {"products", {entry()}}}).dump(), format},
        {"65 products", catalogue(numberedEntries(65)).dump(), format},
        {"a repeated id", catalogue({entry(), entry()}).dump(), format},
        {"131,073 bytes", padded(catalogue(), 131'073), VantryRecommendationCatalog::tooLargeMessage},
        {"bad JSON", "{\"formatVersion\": 1, ", decoding},
        {"a wrong type", with("id", 5).dump(), decoding},
        {"a url that is no URL", with("url", "products/sample-app").dump(), decoding},
        {"an empty file", "", decoding},
    };
    for (const Refused& refused : cases) {
        SCOPED_TRACE(refused.name);
        // A catalog keeps its first failure, so a row needs a catalog of its own to be judged by
        // its own text.
        CatalogueFile file(refused.file);
        try {
            file.catalog.recommendations(product());
            ADD_FAILURE() << "accepted";
        } catch (const VantryError& error) {
            EXPECT_EQ(error.kind(), VantryError::Kind::invalid);
            EXPECT_EQ(error.errorDescription(), refused.message);
        } catch (const platform::JsonDecodingError&) {
            // Wrapped in a string so that the characters are compared and not two pointers.
            EXPECT_EQ(std::string(refused.message), decoding);
        }
    }
}

TEST(RecommendationCatalog, AcceptsWhatIsJustWithinTheRules) {
    // Each round adds three bytes and two code points, so the title has 300 bytes and 200 code
    // points but 100 characters. It passes only if the limit of 100 counts characters as a reader
    // sees them.
    const std::string accentedHundred = [] {
        std::string title;
        for (int index = 0; index < 100; ++index) title += "e\xCC\x81"; // e and a combining acute: one character
        return title;
    }();
    // Differs from sample-app in case alone and stands beside it in the same list, so the check
    // for repeated ids must respect case.
    json edges = entry("Sample-App");
    edges["title"] = accentedHundred;
    edges["summary"] = std::string(240, 'x');
    // A dot inside a name is allowed, although the names . and .. are refused.
    edges["imageResourceName"] = "icon.png";
    edges["url"] = "https://www.vantry.example/products/Sample-App/";
    edges["productFamilies"] = {"a", "b", "c", "d", "e", "f", "g", "h"};
    // Letters of any script, in the id and (percent-encoded) in the page.
    json accented = entry("caf\xC3\xA9_2");
    accented["url"] = "https://www.vantry.example/products/caf%C3%A9_2";
    const struct {
        const char* name;
        std::string file;
        std::size_t count;
    } cases[] = {
        {"131,072 bytes", padded(catalogue(), 131'072), 1},
        {"64 products", catalogue(numberedEntries(64)).dump(), 64},
        {"ids differing in case, and every edge", catalogue({entry("sample-app"), edges, accented}).dump(), 3},
    };
    for (const auto& accepted : cases) {
        SCOPED_TRACE(accepted.name);
        CatalogueFile file(accepted.file);
        const auto shown = file.catalog.recommendations(product());
        // Stops the test on a wrong count, because front() on an empty result would be undefined.
        ASSERT_EQ(shown.size(), accepted.count);
        EXPECT_EQ(shown.front().artworkBundle(), VantryRecommendationArtworkBundle::vantryKit);
    }
}

TEST(RecommendationCatalog, LeavesOutTheProductsOwnFamilyInCatalogueOrder) {
    json tools = entry("tool-app");
    // One shared family is enough to leave an entry out: the second one, other, does not save it.
    // The product says Tools and the file says tools, so the comparison ignores case.
    tools["productFamilies"] = {"tools", "other"};
    CatalogueFile file(catalogue({entry("first"), tools, entry("last")}).dump());
    std::vector<std::string> ids;
    for (const auto& shown : file.catalog.recommendations(product("Tools"))) ids.push_back(shown.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"first", "last"}));
    // The same catalog answers for a second product and now gives all three, so the filter runs
    // per request over the full loaded list.
    EXPECT_EQ(file.catalog.recommendations(product("Games")).size(), 3u);
    EXPECT_EQ(file.located, 1);
}

TEST(RecommendationCatalog, AFailedLoadStaysFailedWithoutReadingAgain) {
    CatalogueFile file(with("title", "").dump());
    const auto failure = [&] {
        try {
            file.catalog.recommendations(product());
        } catch (const VantryError& error) {
            return error.errorDescription();
        }
        // Matches no refusal message, so an unexpected success shows up as a failed comparison.
        return std::string("no error");
    };
    EXPECT_EQ(failure(), text);
    // The file is valid from here on. A second read would succeed and give "no error", so the old
    // message proves the stored failure was used.
    file.write(catalogue().dump());
    EXPECT_EQ(failure(), text);
    EXPECT_EQ(file.located, 1);
}

TEST(RecommendationCatalog, MissingFileOrBundleIsUnavailable) {
    // Having no path at all gives a VantryError, while a path to a missing file, further down,
    // lets the system_error through.
    VantryRecommendationCatalog none([] { return std::optional<fs::path>(); });
    try {
        none.recommendations(product());
        ADD_FAILURE() << "accepted";
    } catch (const VantryError& error) {
        EXPECT_EQ(error.errorDescription(), VantryRecommendationCatalog::unavailableMessage);
    }
    CatalogueFile file("");
    fs::remove(file.file);
    EXPECT_THROW(file.catalog.recommendations(product()), std::system_error);
}

TEST(RecommendationCatalog, ProductsThatMayNotRecommendNeverOpenTheFile) {
    // The first product forbids recommendations itself; the others allow them but come through a
    // channel that does not.
    const VantryProduct products[] = {
        product("Tools", "retail", false),
        product("Tools", "appstore"),
        product("Tools", "setapp"),
        product("Tools", ""),
    };
    // Any attempt to load this text throws, so an empty result can't come from a file that was
    // read.
    CatalogueFile file("not even JSON");
    for (const VantryProduct& forbidding : products) {
        SCOPED_TRACE(forbidding.distributionChannel());
        EXPECT_TRUE(file.catalog.recommendations(forbidding).empty());
    }
    EXPECT_EQ(file.located, 0);
    EXPECT_FALSE(file.catalog.hasLoaded());
    // The counterpart: a permitted channel does reach the same file and fails on it.
    EXPECT_THROW(file.catalog.recommendations(product("Tools", "development")), platform::JsonDecodingError);
}

TEST(RecommendationCatalog, TheShippedCatalogueIsValidAndListsNothing) {
    VantryRecommendationCatalog shipped(
        [] { return std::optional<fs::path>(TUMBLETOE_SOURCE_DIR "/framework/online/Recommendations/Catalog.json"); });
    EXPECT_TRUE(shipped.recommendations(product()).empty());
    // Tells a loaded catalogue without entries from a product that was turned away, since both
    // give an empty result.
    EXPECT_TRUE(shipped.hasLoaded());
}

} // namespace
