/*
 * Checks how VantryPreferences converts, batches, restores, exports and imports values, without
 * touching real files. Read tests give the store an in-memory dictionary; tests that must count
 * writes or provoke failures put a FakePreferenceDomain underneath and keep a pointer to it. A
 * batch goes through validation, comparison with the stored values, writing, one flush and a
 * read-back, and the fake's counters show how far it came. The diagnostics log is shared by the
 * whole process, so tests compare its length before and after instead of expecting an absolute
 * number.
 */
#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryError.h"
#include "framework/foundation/VantryPreferences.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "tests/support/PropertyListPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using platform::FakePreferenceDomain;
using platform::PropertyListArray;
using platform::PropertyListDictionary;
using platform::PropertyListValue;

namespace {

// A store over a fake domain the test keeps a handle on.
struct FakeStore {
    // Not owned: the object belongs to the store below, so this pointer is valid only while that
    // store lives.
    FakePreferenceDomain* domain;
    std::unique_ptr<VantryPreferences> store;
};

FakeStore makeFakeStore(PropertyListDictionary values = {}) {
    auto domain = std::make_unique<FakePreferenceDomain>();
    domain->values = std::move(values);
    // Taken before the move, which leaves the unique_ptr null; the object itself stays at the same
    // address.
    auto* handle = domain.get();
    return {handle, std::make_unique<VantryPreferences>("example.vantry.Test", std::move(domain))};
}

std::size_t diagnosticsCount() { return VantryDiagnostics::shared().lineList().size(); }

// Runs the call and returns the VantryError it throws, so tests can compare kind and message
// together. Another exception type is not caught here and reaches the test framework as a failure.
template <class Call> VantryError errorOf(Call call) {
    try {
        call();
    } catch (const VantryError& error) {
        return error;
    }
    ADD_FAILURE() << "no VantryError thrown";
    // ADD_FAILURE does not leave the function, so a value must still be returned; the test has
    // already failed by then.
    return VantryError::service("none");
}

} // namespace

TEST(VantryPreferencesReads, StoredValueThenDefaultThenCallerDefault) {
    VantryPreferences store("example.vantry.Test", PropertyListDictionary{{"Stored", 5}});
    store.registerDefaults({{"Stored", 1}, {"Registered", 2}});
    // A second registration merges into the first: "Registered" goes from 2 to 3, and later
    // registrations win for a repeated key.
    store.registerDefaults({{"Registered", 3}});
    EXPECT_EQ(store.integer("Stored", 0), 5);
    EXPECT_EQ(store.integer("Registered", 0), 3);
    // Neither stored nor registered, so the third step of the lookup answers with the caller's 9.
    EXPECT_EQ(store.integer("Missing", 9), 9);
    EXPECT_FALSE(store.object("Registered")); // defaults are not stored values
    EXPECT_EQ(store.object("Stored"), PropertyListValue(5));
}

TEST(VantryPreferencesReads, BoolAcceptsNumbersAndWholeWordsIgnoringCase) {
    // An empty optional marks a value that is not readable as a bool. Text must match a whole word
    // exactly apart from case, so a surrounding space, "y" and "2" all fall through to the
    // default.
    const std::vector<std::pair<PropertyListValue, std::optional<bool>>> cases{
        {"YES", true},
        {"Yes", true},
        {"true", true},
        {"TRUE", true},
        {"1", true},
        {"No", false},
        {"0", false},
        {"false", false},
        {" true", std::nullopt},
        {"true ", std::nullopt},
        {"y", std::nullopt},
        {"2", std::nullopt},
        {"", std::nullopt},
        {true, true},
        {false, false},
        {0, false},
        {1, true},
        {0.0, false},
        {PropertyListValue::date(0), std::nullopt},
        {PropertyListArray{}, std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        VantryPreferences store("example.vantry.Test", PropertyListDictionary{{"Key", stored}});
        ::testing::Message label;
        label << ::testing::PrintToString(stored);
        if (expected) {
            // The default passed is the opposite of the expected answer, so a conversion that
            // silently fell back to the default would fail here.
            EXPECT_EQ(store.boolValue("Key", !*expected), *expected) << label;
        } else {
            // Asking with both defaults proves that the answer comes from the caller: a value
            // wrongly read as true or false would fail one of the two.
            EXPECT_TRUE(store.boolValue("Key", true)) << label;
            EXPECT_FALSE(store.boolValue("Key", false)) << label;
        }
    }
}

TEST(VantryPreferencesReads, DoubleAcceptsFiniteNumbersAndWholeCLocaleLiterals) {
    // The explicit length keeps the trailing NUL; built from the bare literal, the string would be
    // just "5" and would be accepted.
    const std::string withNul("5\0", 2);
    // Accepted text must be one complete number: "0x1p-2" is 1 × 2^-2 = 0.25, while "2,5" stops at
    // the comma. Overflow such as "1e999" is refused like infinity. The literal with a leading NUL
    // is split in two because "\05" would be read as a single octal escape.
    const std::vector<std::pair<PropertyListValue, std::optional<double>>> cases{
        {"1e3", 1000},
        {"0x1A", 26},
        {"-2.5", -2.5},
        {"+4", 4},
        {"0x1p-2", 0.25},
        {2.5, 2.5},
        {7, 7},
        {true, 1},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"\t5", std::nullopt},
        {withNul, std::nullopt},
        {std::string("\0"
                     "5",
                     2),
         std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e999", std::nullopt},
        {"2,5", std::nullopt},
        {"", std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::nan(""), std::nullopt},
        {PropertyListValue::date(3), std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        VantryPreferences store("example.vantry.Test", PropertyListDictionary{{"Key", stored}});
        // -99 is not among the expected results, so receiving it means the stored value was
        // refused.
        EXPECT_EQ(store.doubleValue("Key", -99), expected.value_or(-99)) << ::testing::PrintToString(stored);
    }
}

TEST(VantryPreferencesReads, IntegerTruncatesInRangeDoubles) {
    // Truncation goes toward zero, so -3.9 gives -3. The range is that of a 64-bit integer: -2^63
    // is representable and accepted, but 2^63 is one above the maximum and yields the default -7.
    // Converting such a double without a range check would be undefined behaviour in C++.
    const std::vector<std::pair<PropertyListValue, std::int64_t>> cases{
        {3.9, 3},
        {-3.9, -3},
        {true, 1},
        {"42", 42},
        {1e19, -7},
        {-9.3e18, -7},
        {-9'223'372'036'854'775'808.0, std::numeric_limits<std::int64_t>::min()},
        {9'223'372'036'854'775'808.0, -7},
        {"x", -7},
    };
    for (const auto& [stored, expected] : cases) {
        VantryPreferences store("example.vantry.Test", PropertyListDictionary{{"Key", stored}});
        EXPECT_EQ(store.integer("Key", -7), expected) << ::testing::PrintToString(stored);
    }
    VantryPreferences empty("example.vantry.Test", PropertyListDictionary{});
    // The largest integer must come back exactly; a detour through double would round 2^63 - 1 up
    // to 2^63.
    EXPECT_EQ(empty.integer("Key", std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max());
}

TEST(VantryPreferencesReads, StringDictionaryAndDataReadOnlyTheirKinds) {
    VantryPreferences store("example.vantry.Test", PropertyListDictionary{{"Text", "hello"},
                                                                          {"Five", 5},
                                                                          {"Real", 2.5},
                                                                          {"Yes", true},
                                                                          {"Date", PropertyListValue::date(10)},
                                                                          {"Map", PropertyListDictionary{{"a", 1}}},
                                                                          {"Bytes", platform::PropertyListData{1, 2}}});
    EXPECT_EQ(store.string("Text", "d"), "hello");
    // Numbers are readable as text, and a bool reads as a number, so true gives "1" rather than
    // "true". A date has no text form and falls back to the default.
    EXPECT_EQ(store.string("Five", "d"), "5");
    EXPECT_EQ(store.string("Real", "d"), "2.5");
    EXPECT_EQ(store.string("Yes", "d"), "1");
    EXPECT_EQ(store.string("Date", "d"), "d");
    EXPECT_EQ(store.dictionary("Map"), (PropertyListDictionary{{"a", 1}}));
    EXPECT_FALSE(store.dictionary("Text"));
    EXPECT_EQ(store.data("Bytes"), (platform::PropertyListData{1, 2}));
    EXPECT_FALSE(store.data("Text"));
}

TEST(VantryPreferencesBatch, UnchangedOrEmptyBatchesNeitherWriteNorFlush) {
    auto [domain, store] = makeFakeStore({{"A", 1}, {"B", PropertyListArray{1, "x"}}});
    EXPECT_TRUE(store->setValues({}));
    // Comparison is by numeric value and also reaches into arrays, so 1.0 against a stored 1 is no
    // change.
    EXPECT_TRUE(store->setValues({{"A", 1.0}, {"B", PropertyListArray{1.0, "x"}}})); // equal numbers
    // Empty text and nullopt both mean removal, and removing a key that is not stored changes
    // nothing.
    EXPECT_TRUE(store->set(PropertyListValue(""), "NotStored"));
    EXPECT_TRUE(store->set(std::nullopt, "NotStored"));
    EXPECT_EQ(domain->setCount, 0);
    EXPECT_EQ(domain->synchronizeCount, 0);
}

TEST(VantryPreferencesBatch, WritesFlushesAndTreatsEmptyTextAsRemoval) {
    auto [domain, store] = makeFakeStore({{"Old", "x"}});
    store->registerDefaults({{"Volume", 0.5}});
    // "Volume" equals its registered default but is not stored yet, so it still counts as a change
    // and is written. "Old" is removed by its empty text, and the three changes share a single
    // flush.
    EXPECT_TRUE(store->setValues({{"Volume", 0.5}, {"Old", ""}, {"Flag", true}}));
    EXPECT_EQ(domain->values, (PropertyListDictionary{{"Volume", 0.5}, {"Flag", true}}));
    EXPECT_EQ(domain->synchronizeCount, 1);
    EXPECT_TRUE(store->set(std::nullopt, "Flag"));
    EXPECT_FALSE(store->object("Flag"));
    // A NaN verifies and, written again, counts as unchanged.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself under ==, so a plain comparison would report every read-back as
    // different and every repeated write as a change.
    EXPECT_TRUE(store->set(PropertyListValue(nan), "Ratio"));
    EXPECT_TRUE(std::isnan(store->object("Ratio")->asDouble()));
    const auto writes = domain->setCount;
    EXPECT_TRUE(store->setValues({{"Ratio", nan}}));
    EXPECT_EQ(domain->setCount, writes);
}

TEST(VantryPreferencesBatch, InvalidKeysOrValuesRefuseTheWholeBatchSilently) {
    // The key limit is counted in bytes, not characters: the last character takes two bytes in
    // UTF-8, so 1,022 + 2 = 1,024 is accepted and 1,023 + 2 = 1,025 is refused, although the
    // latter has only 1,024 characters.
    const std::string longest = std::string(1'022, 'k') + "\xC3\xA9"; // 1,024 bytes, 1,023 characters
    const std::string tooLong = std::string(1'023, 'k') + "\xC3\xA9";
    const auto before = diagnosticsCount();
    // Each batch pairs a valid entry with one bad part: an empty key, an overlong key, text that
    // is not UTF-8, a NUL inside a nested string, or a date out of range.
    const std::vector<PropertyListDictionary> refused{
        {{"Good", 1}, {"", 2}},
        {{"Good", 1}, {tooLong, 2}},
        {{"Good", 1}, {"Bad", std::string("\xFF\xFE")}},
        {{"Good", 1}, {"Bad", PropertyListArray{std::string("a\0b", 3)}}},
        {{"Good", 1}, {"Bad", PropertyListValue::date(1e13)}},
    };
    for (const auto& batch : refused) {
        SCOPED_TRACE(testing::Message() << "batch " << (&batch - refused.data()));
        auto [domain, store] = makeFakeStore();
        EXPECT_FALSE(store->setValues(batch));
        // Zero writes means that "Good" was not stored either: validation covers the whole batch
        // before the first value is set.
        EXPECT_EQ(domain->setCount, 0);
        EXPECT_EQ(domain->synchronizeCount, 0);
    }
    EXPECT_EQ(diagnosticsCount(), before);
    auto [domain, store] = makeFakeStore();
    EXPECT_TRUE(store->set(PropertyListValue(1), longest));
    EXPECT_EQ(store->object(longest), PropertyListValue(1));
}

TEST(VantryPreferencesBatch, FailedFlushRestoresEveryKeyAndLogsOnce) {
    auto [domain, store] = makeFakeStore({{"A", 1}, {"B", "b"}});
    // Only the first flush fails, so the flush that follows the restore succeeds.
    domain->failingSynchronizations = 1;
    const auto before = diagnosticsCount();
    // The batch holds one change of each sort, and each is undone differently: "A" goes back from
    // 2 to 1, the removed "B" is put back, and the new "C" is deleted again.
    EXPECT_FALSE(store->setValues({{"A", 2}, {"B", ""}, {"C", 3}}));
    EXPECT_EQ(domain->values, (PropertyListDictionary{{"A", 1}, {"B", "b"}}));
    EXPECT_EQ(domain->synchronizeCount, 2); // the write and the restore
    const auto lines = VantryDiagnostics::shared().lineList();
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_NE(lines.back().find(
                  "  A preference change could not be verified; its previous values were restored where possible."),
              std::string::npos);
}

TEST(VantryPreferencesBatch, ReadBackDifferenceRestoresEveryKeyOfTheBatch) {
    auto [domain, store] = makeFakeStore({{"A", 1}});
    // The flush succeeds here, but "B" reads back as "tampered" instead of 5. One differing key is
    // enough to undo the whole batch, including "A" and "C", which were written correctly.
    domain->readBackOverrides["B"] = PropertyListValue("tampered");
    const auto before = diagnosticsCount();
    EXPECT_FALSE(store->setValues({{"A", 2}, {"B", 5}, {"C", 3}}));
    EXPECT_EQ(store->object("A"), PropertyListValue(1));
    EXPECT_FALSE(store->object("B"));
    EXPECT_FALSE(store->object("C"));
    EXPECT_EQ(diagnosticsCount(), before + 1);
}

TEST(VantryPreferencesBatch, StoredValuesSkipDefaultsAndReportUnreadableStorage) {
    auto [domain, store] = makeFakeStore({{"A", 1}, {"B", 2}});
    store->registerDefaults({{"C", 3}});
    // "C" has only a default and "D" has nothing, so both are left out of the result rather than
    // reported as errors.
    EXPECT_EQ(store->storedValues({"A", "C", "D"}), (PropertyListDictionary{{"A", 1}}));
    domain->failCopyMultiple = true;
    // A failed read throws instead of giving an empty dictionary, which a caller could not tell
    // from "nothing stored". The init-capture turns the structured binding into an ordinary
    // reference, as C++17 lambdas cannot capture a binding directly.
    EXPECT_EQ(errorOf([&, &store = store] { store->storedValues({"A"}); }),
              VantryError::storage("The saved privacy settings could not be read."));
    VantryPreferences memory("example.vantry.Test", PropertyListDictionary{{"A", 1}});
    EXPECT_EQ(memory.storedValues({"A", "B"}), (PropertyListDictionary{{"A", 1}}));
    EXPECT_TRUE(memory.synchronize());
}

TEST(VantryPreferencesTransfer, ExportHoldsOnlyStoredListedKeys) {
    VantryPreferences store("example.vantry.Test", PropertyListDictionary{{"A", 1}, {"B", "two"}, {"Other", 3}});
    store.registerDefaults({{"D", 4}});
    const auto exported = store.exportSettings({"A", "B", "D", "Missing"});
    // rfind with position 0 can match only at the start, so this checks the prefix and thereby the
    // XML format.
    EXPECT_EQ(exported.rfind("<?xml", 0), 0u);
    EXPECT_EQ(platform::decodePropertyList(exported),
              PropertyListValue(PropertyListDictionary{{"A", 1}, {"B", "two"}}));
    // When none of the listed keys is stored, the export is still a valid property list with an
    // empty dictionary.
    EXPECT_EQ(platform::decodePropertyList(store.exportSettings({"Missing"})),
              PropertyListValue(PropertyListDictionary{}));
    // One protected key refuses the whole selection, even though "A" alone could be exported.
    EXPECT_EQ(errorOf([&] {
                  store.exportSettings({"A", "Vantry.Activity.Consent.v1"});
              }),
              VantryError::invalid("This selection contains protected settings."));
}

TEST(VantryPreferencesTransfer, ImportWritesOneBatchOfAllowedKeys) {
    VantryPreferences source("example.vantry.Test", PropertyListDictionary{{"A", 5}, {"B", "x"}});
    VantryPreferences target("example.vantry.Test", PropertyListDictionary{{"B", "old"}, {"C", "keep"}});
    // "A" is added and "B" replaced. "C" is allowed but absent from the file, so it keeps its
    // value: an import merges and does not clear what the file leaves out.
    target.importSettings(source.exportSettings({"A", "B"}), {"A", "B", "C"});
    EXPECT_EQ(target.storedValues({"A", "B", "C"}), (PropertyListDictionary{{"A", 5}, {"B", "x"}, {"C", "keep"}}));
    // An empty text removes; an empty dictionary is fine.
    target.importSettings(
        platform::encodePropertyList(PropertyListDictionary{{"C", ""}}, platform::PropertyListFormat::binary), {"C"});
    // "C" still held "keep" from above. The file was in the binary format, so both encodings are
    // accepted on import.
    EXPECT_FALSE(target.object("C"));
    target.importSettings(platform::encodePropertyList(PropertyListDictionary{}, platform::PropertyListFormat::xml),
                          {});
}

TEST(VantryPreferencesTransfer, ImportRefusesUnsupportedFilesAndWritesNothing) {
    const auto unsupported = VantryError::invalid("This settings file contains unsupported keys.");
    const auto xml = [](const PropertyListValue& value) {
        return platform::encodePropertyList(value, platform::PropertyListFormat::xml);
    };
    // The protected key is listed as allowed on purpose: the last file below is therefore refused
    // because the key is protected, not because it is unlisted.
    const std::set<std::string> allowed{"A", "Vantry.Activity.Consent.v1"};
    std::string oversized = xml(PropertyListDictionary{{"A", 1}});
    // Newlines before the root element are legal XML whitespace, so the padded text stays a
    // well-formed property list with an allowed key, and only its size of 2,000,001 bytes can be
    // the reason for refusal.
    oversized.insert(oversized.find("<plist"), std::string(2'000'001 - oversized.size(), '\n'));
    ASSERT_EQ(oversized.size(), 2'000'001u);
    // Too large, not a dictionary, one unlisted key beside an allowed one, and a protected key:
    // all four give the same message, and no write is attempted.
    for (const auto& file : {oversized, xml(PropertyListArray{1}), xml(PropertyListDictionary{{"A", 1}, {"Z", 2}}),
                             xml(PropertyListDictionary{{"Vantry.Activity.Consent.v1", true}})}) {
        auto [domain, store] = makeFakeStore();
        EXPECT_EQ(errorOf([&, &store = store] { store->importSettings(file, allowed); }), unsupported);
        EXPECT_EQ(domain->setCount, 0);
    }
    // Exactly 2,000,000 bytes are read.
    VantryPreferences store("example.vantry.Test", PropertyListDictionary{});
    std::string exact = xml(PropertyListDictionary{{"A", 1}});
    exact.insert(exact.find("<plist"), std::string(2'000'000 - exact.size(), '\n'));
    store.importSettings(exact, allowed);
    EXPECT_EQ(store.object("A"), PropertyListValue(1));
}

TEST(VantryPreferencesTransfer, ImportPassesParseErrorsAndReportsFailedWrites) {
    VantryPreferences store("example.vantry.Test", PropertyListDictionary{});
    // Parse errors keep their own type and are not turned into a VantryError, so callers of
    // importSettings have to handle both.
    EXPECT_THROW(store.importSettings("not a property list", {"A"}), platform::PropertyListError);
    // Well-formed XML that declares an entity and uses it as the value. It is refused instead of
    // expanded, so "A" stays unset.
    const std::string entity = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a "
                               "\"x\">]><plist><dict><key>A</key><string>&a;</string></dict></plist>";
    EXPECT_THROW(store.importSettings(entity, {"A"}), platform::PropertyListError);
    EXPECT_FALSE(store.object("A"));

    auto [domain, fake] = makeFakeStore({{"A", 1}});
    // The import goes through the same verified batch as setValues: its flush fails, 1 is put back
    // in place of 2, and the failure surfaces as a storage error instead of a false result.
    domain->failingSynchronizations = 1;
    EXPECT_EQ(
        errorOf([&, &fake = fake] {
            fake->importSettings(
                platform::encodePropertyList(PropertyListDictionary{{"A", 2}}, platform::PropertyListFormat::xml),
                {"A"});
        }),
        VantryError::storage("The settings could not be saved. Their previous values were restored where possible."));
    EXPECT_EQ(fake->object("A"), PropertyListValue(1));
}

TEST(VantryPreferencesTransfer, ResetRemovesKeysButNeverProtectedOnes) {
    auto [domain, store] = makeFakeStore({{"A", 1}, {"B", 2}, {"Vantry.Activity.Consent.v1", true}});
    EXPECT_EQ(errorOf([&, &store = store] {
                  store->resetSettings({"A", "Vantry.Activity.Consent.v1"});
              }),
              VantryError::invalid("This selection contains protected settings."));
    // All three entries remain, "A" included: the selection is checked for protected keys before
    // anything is removed.
    EXPECT_EQ(domain->values.size(), 3u);
    // A key that is not stored is skipped without an error.
    store->resetSettings({"A", "Missing"});
    EXPECT_EQ(domain->values, (PropertyListDictionary{{"B", 2}, {"Vantry.Activity.Consent.v1", true}}));
    domain->failingSynchronizations = 1;
    EXPECT_EQ(
        errorOf([&, &store = store] { store->resetSettings({"B"}); }),
        VantryError::storage("The settings could not be reset. Their previous values were restored where possible."));
    // The removal of "B" was undone after its flush failed, so a failed reset leaves the setting
    // as it was.
    EXPECT_EQ(store->object("B"), PropertyListValue(2));
}
