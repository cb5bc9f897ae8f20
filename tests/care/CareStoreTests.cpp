/*
 * Drives a CompanionCareStore with times chosen by the test, then compares the live engine state
 * with what reached the storage beneath it. A typical test puts an encoded diary under the key
 * first, because the store reads it while being built, and then calls advance as the heartbeat or
 * applyCare as the owner's action. Storage is an in-memory store that records write batches, a
 * fake domain whose synchronisation can fail, or a property list file. The storage revision links
 * many of the tests: it rises when the stored diary is changed from outside, and adoption is
 * checked against it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/care/CompanionCareStore.h"
#include "app/care/LegacyJSON.h"
#include "app/core/VantryCompanionPreferences.h"
#include "framework/foundation/VantryPreferences.h"
#include "platform/core/PreferenceDomain.h"
#include "platform/core/testing/FakePreferenceDomain.h"
#include "platform/core/testing/RecordingSystemLog.h"
#include "app/core/testing/MemoryPreferenceStore.h"
#include "tests/support/TempFolder.h"

namespace tumbletoe {
namespace {

using platform::PropertyListValue;

const UserCalendar utc{};
constexpr double start = 1'797'580'800; // 2026-12-18 08:00 UTC
constexpr double minute = 60, hour = 3600;
const std::string key(CompanionCareStore::animalDiaryKey);
const std::string parseLine =
    "care-store: Pemberfold Tumbletoe: care diary could not be parsed; the saved data was preserved.";

// Builds a diary that can be recognised later. The love points act as a fingerprint: the tests
// store 0, 5, 9 or 12, so reading 9 from the engine shows which text the store has taken over.
std::string diaryText(bool enabled, unsigned familyLove) {
    CompanionCareState state(start, utc);
    state.enabled = enabled;
    state.familyLovePoints = familyLove;
    return LegacyJSON::encode(state);
}

TEST(CareStore, UnreadableDiaryIsNeverRewritten) {
    struct Case {
        const char* label;
        PropertyListValue stored;
        // An empty object is valid JSON, so its refusal is silent; the other three values produce
        // the parse line.
        bool logs;
    };
    const std::vector<Case> cases{
        {"number", PropertyListValue(42), true},
        {"empty text", PropertyListValue(""), true},
        {"refused schema", PropertyListValue("{}"), false},
        {"broken JSON", PropertyListValue("{\"schema\":1,"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Has to exist before the store, because the diary is already read during construction.
        platform::RecordingSystemLog log;
        MemoryPreferenceStore preferences;
        preferences.values[key] = c.stored;
        {
            // The inner block ends the store's life before storage is checked, so a write made on
            // destruction would be caught as well.
            CompanionCareStore store(preferences, start, true, utc, false);
            EXPECT_FALSE(store.readable());
            EXPECT_EQ(store.diaryError(), CompanionCareStore::unavailableText);
            double now = start;
            // At one minute a beat this covers 8 hours 20 minutes, long enough to show up a log
            // line or a write that repeats from beat to beat.
            for (int beat = 0; beat < 500; ++beat) {
                now += minute;
                store.advance(now, true);
            }
            EXPECT_EQ(store.applyCare("meal", "cat", now, true), CompanionCareStore::unavailableText);
            EXPECT_FALSE(store.setCareOption(&CompanionCareState::enabled, true, now));
            EXPECT_FALSE(store.setCareOption(&CompanionCareState::holiday, true, now));
            EXPECT_FALSE(store.clearDesktopMesses(now));
            // The current revision is passed, so the refusal cannot be put down to a stale number.
            EXPECT_FALSE(store.acknowledgeDeparture(store.storageRevision(), now));
            store.observeActivity("nap", now + hour);
            // False here means that there is no usable diary to save. With care merely turned off,
            // save returns true without writing.
            EXPECT_FALSE(store.save(now));
            EXPECT_EQ(store.reminderSummary("cat", now).state, CareSummaryState::diaryError);
            EXPECT_EQ(store.reminderSummary("cat", now).nextMeal,
                      "Feeding schedule unavailable until a fresh adoption.");
            // The revision starts at 0, and failing to read the first value does not raise it.
            EXPECT_EQ(store.storageRevision(), 0);
        }
        EXPECT_TRUE(preferences.batches.empty());
        EXPECT_EQ(preferences.values.at(key), c.stored);
        const auto lines = log.lines();
        if (c.logs) {
            // Exactly one line after 500 beats and several refused calls: the parse failure is
            // reported once.
            EXPECT_EQ(lines, std::vector<std::string>{parseLine});
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST(CareStore, AdoptionReplacesAnUnreadableDiaryOnlyWhenAsked) {
    MemoryPreferenceStore preferences;
    preferences.values[key] = PropertyListValue("not json");
    CompanionCareStore store(preferences, start, true, utc, false);
    // The current revision is 0, so 1 is a mismatch and the adoption is refused, even with a diary
    // that cannot be used.
    EXPECT_FALSE(store.adoptNewCompanion(start + minute, store.storageRevision() + 1));
    EXPECT_TRUE(preferences.batches.empty());
    // Without a revision the comparison is skipped, and the unreadable text may be replaced.
    EXPECT_TRUE(store.adoptNewCompanion(start + minute, std::nullopt));
    EXPECT_TRUE(store.readable());
    EXPECT_TRUE(store.engine().state.enabled);
    ASSERT_TRUE(preferences.values.at(key).isText());
    // Storage and live state agree right after adoption, without waiting for a heartbeat.
    EXPECT_EQ(preferences.values.at(key).asText(), LegacyJSON::encode(store.engine().state));
}

TEST(CareStore, NothingIsStoredUntilCareIsTurnedOn) {
    MemoryPreferenceStore preferences;
    CompanionCareStore store(preferences, start, true, utc, false);
    EXPECT_FALSE(store.engine().state.enabled);
    for (int beat = 1; beat <= 20; ++beat) store.advance(start + beat * 10 * minute, true);
    // True means that nothing is left to save, not that a write took place: the batch list is
    // still empty.
    EXPECT_TRUE(store.save(start + 4 * hour));
    EXPECT_TRUE(preferences.batches.empty());
    EXPECT_TRUE(store.setCareOption(&CompanionCareState::enabled, true, start + 4 * hour));
    // Turning care on writes at once and in a single batch.
    ASSERT_EQ(preferences.batches.size(), 1u);
    EXPECT_TRUE(preferences.values.contains(key));
}

TEST(CareStore, JournalEntriesTakeTheNormalisedName) {
    MemoryPreferenceStore preferences;
    preferences.values[key] = PropertyListValue(diaryText(true, 0));
    preferences.values["CatName"] = PropertyListValue("   Pip   ");
    CompanionCareStore store(preferences, start, true, utc, false);
    // The name is looked up at the care action. The value changed further down, after the store
    // was built, still reaches the next journal entry.
    store.applyCare("meal", "cat", start + minute, true);
    ASSERT_EQ(store.engine().state.journal.size(), 1u);
    EXPECT_EQ(store.engine().state.journal[0].name, "Pip");

    // Trimming leaves nothing of this value, so the entry falls back to the name Mochi.
    preferences.values["CatName"] = PropertyListValue("  ");
    store.applyCare("water", "cat", start + 2 * minute, true);
    ASSERT_EQ(store.engine().state.journal.size(), 2u);
    EXPECT_EQ(store.engine().state.journal[1].name, "Mochi");
}

TEST(CareStore, CareMessageTellsOfAFailedOrRefusedSave) {
    MemoryPreferenceStore preferences;
    preferences.values[key] = PropertyListValue(diaryText(true, 0));
    CompanionCareStore store(preferences, start, true, utc, false);

    preferences.failWrites = true;
    // The care is accepted and kept in memory; only the write fails, which the suffix at the end
    // of the answer reports.
    const auto failed = store.applyCare("meal", "cat", start + minute, true);
    EXPECT_TRUE(failed.ends_with(CompanionCareStore::saveFailedSuffix)) << failed;
    EXPECT_FALSE(store.lastSaveSucceeded());
    EXPECT_TRUE(store.hasUnsavedOwnerCare());
    // Writes have to work again before the heartbeat, or the retry fails too.
    preferences.failWrites = false;
    store.advance(start + 2 * minute, true); // a failed write is retried at the next heartbeat
    EXPECT_TRUE(store.lastSaveSucceeded());
    EXPECT_FALSE(store.hasUnsavedOwnerCare());

    // Another process wrote a diary that only the synchronisation before the write brings in.
    const auto outside = diaryText(true, 9);
    preferences.outsideEdit = platform::PropertyListDictionary{{key, PropertyListValue(outside)}};
    // The water is dropped together with the write. The outside diary becomes the live one, and
    // its 9 points show that the old state with 0 points is gone.
    EXPECT_EQ(store.applyCare("water", "cat", start + 3 * minute, true), CompanionCareStore::changedOutsideText);
    EXPECT_EQ(store.storageRevision(), 1);
    EXPECT_EQ(store.engine().state.familyLovePoints, 9u);
    EXPECT_EQ(preferences.values.at(key).asText(), outside);
}

TEST(CareStore, ClockGoingBackSavesAtTheNextHeartbeat) {
    MemoryPreferenceStore preferences;
    preferences.values[key] = PropertyListValue(diaryText(true, 0));
    CompanionCareStore store(preferences, start, true, utc, false);
    // Counted after construction, so that only writes made by the heartbeats are measured.
    const auto writes = preferences.batches.size();
    store.advance(start + minute, true);
    EXPECT_EQ(preferences.batches.size(), writes);
    // Time drops by 61 minutes, from 08:01 to 07:00, and this beat alone adds a write; the
    // ordinary beat before it added none.
    store.advance(start - hour, true);
    EXPECT_EQ(preferences.batches.size(), writes + 1);
}

// Runs the preference classes over a fake domain, so the failed synchronisation passes through
// VantryPreferences and the adapter on its way to the store.
TEST(CareStore, FailedSynchronisationBeforeAWriteKeepsTheLiveDiary) {
    auto owned = std::make_unique<platform::FakePreferenceDomain>();
    // Taken before the pointer is moved. Ownership passes to the preferences but the object stays
    // where it is, so the reference is valid for as long as they keep it.
    auto& domain = *owned;
    domain.values[key] = PropertyListValue(diaryText(true, 0));
    VantryPreferences preferences("example.vantry.Test", std::move(owned));
    VantryCompanionPreferences adapter(preferences);
    CompanionCareStore store(adapter, start, true, utc, false);
    // Construction synchronises as well, so the failure has to be armed after it or it would be
    // used up here.
    EXPECT_GE(domain.synchronizeCount, 1);

    platform::RecordingSystemLog log;
    // Only the next synchronisation fails; the one at the following heartbeat succeeds.
    domain.failingSynchronizations = 1;
    const auto message = store.applyCare("meal", "cat", start + minute, true);
    EXPECT_TRUE(message.ends_with(CompanionCareStore::saveFailedSuffix)) << message;
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"care-store: Pemberfold Tumbletoe: could not refresh the saved care "
                                       "diary before writing."});
    // Storage still holds the seeded diary while the live journal has the meal. Without a refresh
    // nothing is written, since an outside change could be overwritten unseen.
    EXPECT_EQ(domain.values.at(key).asText(), diaryText(true, 0));
    EXPECT_EQ(store.engine().state.journal.size(), 1u);

    store.advance(start + 2 * minute, true);
    EXPECT_TRUE(store.lastSaveSucceeded());
    EXPECT_EQ(domain.values.at(key).asText(), LegacyJSON::encode(store.engine().state));
}

TEST(CareStore, AdoptionAfterADepartureKeepsJournalAndChecksTheRevision) {
    MemoryPreferenceStore preferences;
    preferences.values[key] = PropertyListValue(diaryText(true, 0));
    CompanionCareStore store(preferences, start, true, utc, false);
    store.applyCare("meal", "cat", start + minute, true);
    // Leaving out the revision does not force an adoption: a readable diary whose pet is still
    // here is kept.
    EXPECT_FALSE(store.adoptNewCompanion(start + 2 * minute, std::nullopt)); // the pet has not left

    CompanionCareState left(start, utc);
    left.enabled = true;
    left.left = true;
    // The live journal goes into the departed diary, so that its survival through the adoption can
    // be checked.
    left.journal = store.engine().state.journal;
    preferences.values[key] = PropertyListValue(LegacyJSON::encode(left));
    // Revision 0 was right when the caller last looked, but this call first takes over the
    // departed diary and moves to 1, so the caller's number is out of date.
    EXPECT_FALSE(store.adoptNewCompanion(start + 3 * minute, 0)); // taken over just now
    EXPECT_EQ(store.storageRevision(), 1);
    // The same old number is refused again, now without another takeover.
    EXPECT_FALSE(store.adoptNewCompanion(start + 3 * minute, 0));
    EXPECT_TRUE(store.adoptNewCompanion(start + 3 * minute, 1));
    EXPECT_FALSE(store.engine().state.left);
    EXPECT_TRUE(store.engine().state.enabled);
    EXPECT_EQ(store.engine().state.journal, left.journal);

    // The stored diary removed from outside: unavailable, and nothing is written back.
    preferences.values.erase(key);
    const auto writes = preferences.batches.size();
    store.advance(start + 4 * minute, true);
    EXPECT_FALSE(store.readable());
    EXPECT_EQ(store.storageRevision(), 2);
    // A later beat must not bring the removed diary back from memory.
    store.advance(start + 10 * minute, true);
    EXPECT_EQ(preferences.batches.size(), writes);
    EXPECT_FALSE(preferences.values.contains(key));
}

TEST(CareStore, ObservedNapsAreSpacedAndASoiledDiaperStaysQuiet) {
    MemoryPreferenceStore preferences;
    CompanionCareState cat(start, utc);
    cat.enabled = true;
    cat.lastAutoNap = start;
    preferences.values[key] = PropertyListValue(LegacyJSON::encode(cat));
    CompanionCareStore store(preferences, start, true, utc, false);
    // A nap 20 minutes after the last one is ignored and one after 31 minutes is recorded, so the
    // required spacing lies between the two.
    store.observeActivity("nap", start + 20 * minute);
    EXPECT_EQ(store.engine().state.lastAutoNap, start);
    store.observeActivity("nap", start + 31 * minute);
    EXPECT_EQ(store.engine().state.lastAutoNap, start + 31 * minute);

    CompanionCareState baby(start, utc);
    baby.enabled = true;
    baby.babyDiaperSoiled = true;
    preferences.values[std::string(CompanionCareStore::babyDiaryKey)] = PropertyListValue(LegacyJSON::encode(baby));
    // Built on the same preferences with the last argument true, this store works with the diary
    // under babyDiaryKey.
    CompanionCareStore human(preferences, start, true, utc, true);
    int changes = 0;
    human.onChange = [&] { ++changes; };
    const auto writes = preferences.batches.size();
    // The diaper is soiled already, so a second soiling changes nothing: no callback and no write.
    human.observeActivity("poop", start + minute);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(preferences.batches.size(), writes);
}

// Two programs' stores on one preference file, and a file written by hand.
class CareStoreFileTest : public ::testing::Test {
protected:
    test_support::TempFolder folder_{"care-store"};
    std::filesystem::path file() const { return folder_.path() / "preferences.plist"; }

    // Stands for one running program. Two of these share nothing but the file, so a change can
    // pass between them only through it.
    struct Program {
        // Declared before the adapter, which is built from it: members are constructed in the
        // order of declaration, whatever the initialiser list says.
        VantryPreferences preferences;
        VantryCompanionPreferences adapter;
        explicit Program(const std::filesystem::path& file)
            : preferences("example.vantry.Test", std::make_unique<platform::FilePreferenceDomain>(
                                                     platform::FilePreferenceDomain::atPath(file))),
              adapter(preferences) {}
    };

    // Replaces the file as a text editor or another program would: a new XML file renamed over it.
    void writeByHand(const std::string& diary) const {
        // One pass over the characters, so the ampersand of an inserted entity is not escaped
        // again. Quotes may stay as they are inside element text.
        std::string escaped;
        for (char ch : diary) {
            if (ch == '&')
                escaped += "&amp;";
            else if (ch == '<')
                escaped += "&lt;";
            else if (ch == '>')
                escaped += "&gt;";
            else
                escaped += ch;
        }
        // Lies in the same folder, so the rename stays within one file system and can replace the
        // old file in one step.
        const auto temporary = folder_.path() / "edited.plist";
        {
            // The block closes the stream before the rename; otherwise part of the text could
            // still sit in its buffer.
            std::ofstream out(temporary);
            out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                   "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                   "<plist version=\"1.0\"><dict><key>"
                << key << "</key><string>" << escaped << "</string></dict></plist>\n";
        }
        std::filesystem::rename(temporary, file());
    }
};

TEST_F(CareStoreFileTest, AnotherProgramsDiaryIsTakenOverAtTheNextHeartbeat) {
    Program first(file()), second(file());
    CompanionCareStore a(first.adapter, start, true, utc, false);
    CompanionCareStore b(second.adapter, start, true, utc, false);
    // Both stores started without a diary, so this is the first one in the file and b has not seen
    // it yet.
    ASSERT_TRUE(a.setCareOption(&CompanionCareState::enabled, true, start + minute));

    int changes = 0;
    b.onChange = [&] { ++changes; };
    b.advance(start + 2 * minute, true);
    EXPECT_EQ(b.storageRevision(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(b.engine().state.enabled);

    // Care runs in both; each heartbeat takes over what the other wrote instead of overwriting it.
    a.applyCare("meal", "cat", start + 3 * minute, true);
    ASSERT_EQ(a.engine().state.journal.size(), 1u);
    b.advance(start + 4 * minute, true);
    EXPECT_EQ(b.storageRevision(), 2);
    EXPECT_EQ(b.engine().state.journal, a.engine().state.journal);
    // Adds to the journal that b has just taken over. With its own empty journal, b would lose the
    // meal at this write.
    b.applyCare("water", "cat", start + 5 * minute, true);
    a.advance(start + 6 * minute, true);
    // The revision is 1 although a has written to the file itself: a store's own writes do not
    // raise it.
    EXPECT_EQ(a.storageRevision(), 1);
    EXPECT_EQ(a.engine().state.journal, b.engine().state.journal);
    EXPECT_EQ(a.engine().state.journal.size(), 2u);
}

TEST_F(CareStoreFileTest, HandEditedDiaryIsTakenOver) {
    writeByHand("{\"schema\":1,");
    Program program(file());
    CompanionCareStore store(program.adapter, start, true, utc, false);
    ASSERT_FALSE(store.readable());
    for (int beat = 1; beat <= 100; ++beat) store.advance(start + beat * minute, true);
    {
        // A new instance has to load the file, so the check does not rely on what the running
        // program holds in memory.
        Program reader(file());
        EXPECT_EQ(reader.preferences.object(key), PropertyListValue("{\"schema\":1,"));
    }

    writeByHand(diaryText(true, 5));
    store.advance(start + 101 * minute, true);
    EXPECT_TRUE(store.readable());
    // The broken diary counted as revision 0, so the first readable one makes 1.
    EXPECT_EQ(store.storageRevision(), 1);
    EXPECT_EQ(store.engine().state.familyLovePoints, 5u);

    // A readable diary edited by hand while care runs is taken over as well.
    writeByHand(diaryText(true, 12));
    store.advance(start + 102 * minute, true);
    EXPECT_EQ(store.storageRevision(), 2);
    EXPECT_EQ(store.engine().state.familyLovePoints, 12u);
}

} // namespace
} // namespace tumbletoe
