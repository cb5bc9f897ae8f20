/*
 * Keeps one diary in memory in step with the copy held in the preferences. The heartbeat and the
 * owner's operations work on engine_.state, and every write goes through persist(), which first
 * looks for a value that differs from storedDiary_ and loads it instead of writing over it.
 * Options, adoption, acknowledgement and clearing messes write a candidate first and make it live
 * only once it is stored. Care actions and observed activities change the live state first, so a
 * failed write leaves lastSaveSucceeded_ false and the next advance() tries again. While
 * diaryError_ is set, adoption is the one operation that still writes.
 */
#include "app/care/CompanionCareStore.h"

#include "app/care/LegacyJSON.h"
#include "app/core/CompanionPreferenceStore.h"
#include "app/core/CompanionSettings.h"
#include "platform/core/SystemLog.h"
#include "platform/core/Uuid.h"

#include <exception>
#include <utility>

namespace tumbletoe {
namespace {

constexpr std::string_view parseLine =
    "Pemberfold Tumbletoe: care diary could not be parsed; the saved data was preserved.";
constexpr std::string_view synchronizeLine =
    "Pemberfold Tumbletoe: could not refresh the saved care diary before writing.";
constexpr std::string_view writeLine =
    "Pemberfold Tumbletoe: care diary could not be saved; the live state was retained.";
constexpr std::string_view unavailableMeal = "Feeding schedule unavailable until a fresh adoption.";
constexpr std::string_view farewellSecond =
    "I have packed my imaginary suitcase and wandered off to find a family with better room service and more "
    "belly rubs. No hard feelings. Well\u2026 a tiny bit of pet feelings.";
constexpr std::string_view farewellThird =
    "Your pet is safe and looking for a new home. When you are ready, you can adopt a new companion. Holiday "
    "care is available whenever real life gets busy.";

// Indexed by whether the diary is readable.
constexpr double refreshIntervals[2] = {CompanionCareStore::unreadableRefreshInterval,
                                        CompanionCareStore::readableRefreshInterval};

void logLine(std::string_view line) {
    platform::SystemLog::write(platform::SystemLog::Level::error, CompanionCareStore::logCategory, line);
}

// An absent flag counts as not soiled, so going from absent to an explicit false does not trigger
// a save in advance().
bool soiled(const CompanionCareState& state) { return state.babyDiaperSoiled.value_or(false); }

} // namespace

CompanionCareStore::CompanionCareStore(CompanionPreferenceStore& preferences, double now, bool allowDecay,
                                       UserCalendar calendar, bool human)
    : preferences_(preferences), diaryKey_(human ? babyDiaryKey : animalDiaryKey) {
    if (human) {
        speciesID = "human";
    } else {
        speciesID = CompanionSettings::load(preferences_).species() == CompanionSpecies::dog ? "dog" : "cat";
    }
    // Must come before the next line, which moves the calendar away.
    engine_.state = CompanionCareState(now, calendar);
    engine_.calendar = std::move(calendar);
    engine_.decayAllowed = allowDecay;
    lastSave_ = now;
    lastSourceRefresh_ = now;
    preferences_.synchronize();
    // With nothing stored, the fresh state stays and diaryError_ is empty, so a new track starts
    // out readable. save() then writes nothing as long as care is off.
    if (auto value = preferences_.object(diaryKey_)) load(*value, now);
    // Neither onChange nor dogAccidentPlacement can be set yet, so this first step notifies nobody
    // and gets no placement.
    advance(now, allowDecay);
}

CompanionSpecies CompanionCareStore::species() const { return companionSpecies(speciesID); }

void CompanionCareStore::changed() const {
    if (onChange) onChange();
}

// Gates the periodic save and the request for a dog placement. When it is false, advance()
// refreshes from the preferences on a timer instead.
bool CompanionCareStore::careRuns(bool allowDecay) const {
    const auto& s = engine_.state;
    return s.enabled && !s.holiday && !s.left && !s.babyMeltdown.value_or(false) && allowDecay;
}

void CompanionCareStore::load(const platform::PropertyListValue& value, double now) {
    // Remembered before decoding, so a value that cannot be read is also known. Otherwise
    // readExternalChange() would see it as new, and log it again, at each step.
    storedDiary_ = value;
    if (value.isText() && !value.asText().empty()) {
        try {
            // A throwing decode leaves the previous engine state untouched; only diaryError_ then
            // marks the diary as unavailable.
            engine_.state = CompanionCareState::decodeLegacyJSON(value.asText(), now, engine_.calendar);
            diaryError_.clear();
            lastSave_ = now;
            lastSaveSucceeded_ = true;
            return;
        } catch (const LegacyJSON::Error& error) {
            diaryError_ = unavailableText;
            // An unsupported schema makes care unavailable like other failures but is not logged.
            // Other exceptions, values that are not text and empty text fall through to the shared
            // ending below.
            if (error.problem != LegacyJSON::Problem::unsupportedSchema) logLine(parseLine);
            return;
        } catch (const std::exception&) {}
    }
    diaryError_ = unavailableText;
    logLine(parseLine);
}

// Compares the preferences' current value with the last one read or written here. It does not
// synchronize, so callers that need the latest value do that first. The revision rises even when
// the new value turns out to be unreadable.
bool CompanionCareStore::readExternalChange(double now) {
    const auto current = preferences_.object(diaryKey_);
    if (!current && !storedDiary_) return false;
    if (current && storedDiary_ && *current == *storedDiary_) return false;
    ++storageRevision_;
    hasUnsavedOwnerCare_ = false;
    if (current) {
        load(*current, now);
    } else {
        // Forgetting the old value makes both sides absent at the next call, so one removal is
        // counted once. The diary stays unavailable until a value reappears or a companion is
        // adopted.
        storedDiary_.reset();
        diaryError_ = unavailableText;
    }
    return true;
}

// False means that the candidate was not stored: the refresh failed, an outside change was loaded
// instead, or the write failed. Only the outside change calls changed() here. After a success the
// caller notifies, once it has made its candidate live.
bool CompanionCareStore::persist(const CompanionCareState& candidate, double now) {
    if (!preferences_.synchronize()) {
        lastSaveSucceeded_ = false;
        logLine(synchronizeLine);
        return false;
    }
    lastSourceRefresh_ = now;
    if (readExternalChange(now)) {
        changed();
        return false;
    }
    std::string text;
    // Encoding and writing share one try, so an exception from either counts as a failed save and
    // is retried later.
    try {
        text = LegacyJSON::encode(candidate);
        lastSaveSucceeded_ = preferences_.setValues({{diaryKey_, platform::PropertyListValue(text)}});
    } catch (const std::exception&) {
        lastSaveSucceeded_ = false;
    }
    if (lastSaveSucceeded_) {
        // Updated only after a successful write, so the store's own text is not taken for an
        // outside change next time.
        storedDiary_ = platform::PropertyListValue(text);
        hasUnsavedOwnerCare_ = false;
        lastSave_ = now;
        return true;
    }
    logLine(writeLine);
    return false;
}

bool CompanionCareStore::save(double now) {
    if (!readable()) return false;
    // A track that was never stored and has care off has nothing to keep. Reporting success also
    // ends the retries in advance().
    if (!storedDiary_ && !engine_.state.enabled) {
        lastSaveSucceeded_ = true;
        return true;
    }
    return persist(engine_.state, now);
}

void CompanionCareStore::advance(double now, bool allowDecay) {
    engine_.decayAllowed = allowDecay;
    const CompanionCareState before = engine_.state;

    // While care runs, the periodic save synchronizes through persist(). A diary that is
    // unreadable or idle would otherwise go without a refresh.
    const bool consider = !readable() || (!careRuns(allowDecay) && storedDiary_);
    if (consider) {
        const double interval = refreshIntervals[readable() ? 1 : 0];
        // A clock set back refreshes at once instead of waiting to catch up. When synchronize()
        // fails, the time stays as it was, so the next step tries again.
        if ((now < lastSourceRefresh_ || now - lastSourceRefresh_ >= interval) && preferences_.synchronize()) {
            lastSourceRefresh_ = now;
        }
    }
    const bool reloaded = readExternalChange(now);
    if (!readable()) {
        if (reloaded) changed();
        return;
    }

    const auto& s = engine_.state;
    // These are copies because s refers to the live state, which the engine step below changes.
    const double updatedAt = s.updatedAt;
    const bool left = s.left;
    const bool meltdown = s.babyMeltdown.value_or(false);
    const bool diaperSoiled = soiled(s);
    const auto accidents = s.dogAccidents;

    std::optional<DogPlacement> placement;
    if (species() == CompanionSpecies::dog && careRuns(allowDecay) && dogAccidentPlacement)
        placement = dogAccidentPlacement();
    engine_.advance(now, allowDecay, species(), placement);

    const auto& after = engine_.state;
    // Events that must survive a restart are saved at once, as is a retry; plain decay waits for
    // the interval. With lastSave_ at 1000, a step at 1299 does not save and one at 1300 does.
    // After the clock goes back, updatedAt > now forces a save, and a successful write brings
    // lastSave_ back too.
    const bool needsSave = updatedAt > now || after.dogAccidents != accidents || (after.left && !left) ||
                           (after.babyMeltdown.value_or(false) && !meltdown) || soiled(after) != diaperSoiled ||
                           !lastSaveSucceeded_ || (careRuns(allowDecay) && now - lastSave_ >= periodicSaveInterval);
    if (needsSave) save(now);

    if (reloaded || !(engine_.state == before)) changed();
}

std::string CompanionCareStore::applyCare(std::string_view actionID, std::string_view careSpecies, double now,
                                          bool earnsFamilyLove) {
    // Settles the time up to now first, so the action meets the current state and a departure due
    // by now is noticed.
    advance(now, engine_.decayAllowed);
    if (!readable()) return diaryError_;
    if (engine_.state.left) {
        return "A note from " + CompanionSettings::load(preferences_).name + ":\n\n" + std::string(farewellSecond) +
               "\n\n" + std::string(farewellThird);
    }
    if (engine_.state.babyMeltdown.value_or(false)) return engine_.statusText(species());

    // An unknown species falls back to the track's own, while the journal entry keeps the text as
    // it was passed.
    const auto chosen = companionSpeciesFromRawValue(careSpecies).value_or(species());
    auto result = engine_.applyCare(actionID, chosen, now, earnsFamilyLove);
    if (!result.changed) return result.message;

    CareJournalEntry entry;
    entry.id = platform::Uuid::random().text();
    entry.timestamp = now;
    entry.action = std::string(actionID);
    entry.species = std::string(careSpecies);
    // The name as the rest of the program shows it, not the raw stored text.
    entry.name = CompanionSettings::load(preferences_).name;
    engine_.state.journal.push_back(std::move(entry));
    hasUnsavedOwnerCare_ = true;
    // Tells the two kinds of failure apart. If the revision was 4 and still is, the action lives
    // on in memory and only the write failed; at 5, another diary was taken over and the user is
    // asked to check.
    const int revision = storageRevision_;
    const bool saved = save(now);
    changed();
    if (saved) return result.message;
    if (storageRevision_ == revision) return result.message + std::string(saveFailedSuffix);
    return std::string(changedOutsideText);
}

bool CompanionCareStore::clearDesktopMesses(double now) {
    if (!readable()) return false;
    if (engine_.state.dogAccidents.empty()) return true;
    auto candidate = engine_.state;
    candidate.dogAccidents.clear();
    // Stored before it becomes live, so after a failed write the messes remain.
    if (!persist(candidate, now)) return false;
    engine_.state = std::move(candidate);
    changed();
    return true;
}

bool CompanionCareStore::setCareOption(bool CompanionCareState::*field, bool value, double now) {
    // The time so far is settled under the old value before the option flips.
    advance(now, engine_.decayAllowed);
    if (!readable()) return false;
    if (engine_.state.*field == value) return true;
    auto candidate = engine_.state;
    candidate.*field = value;
    if (!persist(candidate, now)) return false;
    engine_.state = std::move(candidate);
    changed();
    return true;
}

bool CompanionCareStore::adoptNewCompanion(double now, std::optional<int> expectedRevision) {
    if (readExternalChange(now)) {
        changed();
        return false;
    }
    if (expectedRevision && *expectedRevision != storageRevision_) return false;
    // A readable diary can be replaced only after a departure or a meltdown. An unreadable one
    // passes, and since persist() does not check readable(), this is the way it gets overwritten.
    if (readable() && !engine_.state.left && !engine_.state.babyMeltdown.value_or(false)) return false;
    CompanionCareState fresh(now, engine_.calendar);
    // Animals start with care on, while a baby keeps its setting. The journal and the accidents
    // carry over from the state in memory.
    fresh.enabled = species() == CompanionSpecies::human ? engine_.state.enabled : true;
    fresh.journal = engine_.state.journal;
    fresh.dogAccidents = engine_.state.dogAccidents;
    if (!persist(fresh, now)) return false;
    engine_.state = std::move(fresh);
    diaryError_.clear();
    changed();
    return true;
}

bool CompanionCareStore::acknowledgeDeparture(int expectedRevision, double now) {
    if (expectedRevision != storageRevision_ || !engine_.state.left || !readable()) return false;
    auto candidate = engine_.state;
    candidate.departureAcknowledged = true;
    if (!persist(candidate, now)) return false;
    engine_.state = std::move(candidate);
    changed();
    return true;
}

void CompanionCareStore::observeActivity(std::string_view activity, double now) {
    const auto& s = engine_.state;
    if (!s.enabled || !readable() || s.holiday || s.left || s.babyMeltdown.value_or(false) || !engine_.decayAllowed)
        return;
    if (activity == "poop" && species() == CompanionSpecies::human) {
        if (soiled(s)) return;
        advance(now, true);
        if (engine_.soilBabyDiaper()) {
            save(now);
            changed();
        }
        return;
    }
    if (activity != "nap") return;
    // Naps closer together than the spacing are ignored: after one at 10000, 11799 is too early
    // and 11800 counts. A clock set back lets the nap through to the engine.
    if (!(now < s.updatedAt || now - s.lastAutoNap >= automaticNapSpacing)) return;
    advance(now, true);
    if (engine_.observeActivity(activity, now)) {
        save(now);
        changed();
    }
}

CompanionCareSummary CompanionCareStore::reminderSummary(std::string_view summarySpecies, double now) const {
    if (readable()) {
        return engine_.reminderSummary(companionSpeciesFromRawValue(summarySpecies).value_or(species()), now);
    }
    // The engine's state may not match an unreadable diary, so none of its values are shown.
    CompanionCareSummary summary;
    summary.active = false;
    summary.state = CareSummaryState::diaryError;
    summary.urgency = CareUrgency::okay;
    summary.summary = diaryError_;
    summary.nextMeal = unavailableMeal;
    summary.nextMealDueAt = 0;
    summary.mealAvailableAt = 0;
    summary.mealsToday = 0;
    return summary;
}

} // namespace tumbletoe
