#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/care/CareCalendar.h"
#include "app/care/CompanionCareEngine.h"
#include "app/care/CompanionCareState.h"
#include "app/care/CompanionCareSummary.h"
#include "platform/core/PropertyList.h"

namespace tumbletoe {

class CompanionPreferenceStore;

// One care track (the animals' or the baby's): its diary, loaded from the preferences, advanced
// on the care heartbeat and written back with a verified write. A stored diary that cannot be read
// is never overwritten (care is unavailable until the user adopts anew), and a stored diary that
// changed without this store writing it is taken over rather than overwritten, each takeover
// counted in `storageRevision`.
//
// Main thread only; never reads the clock (every operation takes `now`, seconds since 1970) and
// never throws. The preference store must outlive it.
class CompanionCareStore {
public:
    static constexpr std::string_view animalDiaryKey = "CatCareState";
    static constexpr std::string_view babyDiaryKey = "HumanCareState";
    static constexpr std::string_view unavailableText =
        "Care is temporarily unavailable. Your pet can still play. If this persists, contact support.";
    static constexpr std::string_view changedOutsideText =
        "The saved care diary changed. Check your companion and try again.";
    static constexpr std::string_view saveFailedSuffix =
        " The diary could not be saved. Keep the app open while it retries.";
    static constexpr std::string_view logCategory = "care-store";

    static constexpr double readableRefreshInterval = 300;
    static constexpr double unreadableRefreshInterval = 5;
    static constexpr double periodicSaveInterval = 300;
    static constexpr double automaticNapSpacing = 1'800;

    // `human` picks the baby track; the animal track's species comes from the stored settings.
    CompanionCareStore(CompanionPreferenceStore& preferences, double now, bool allowDecay, UserCalendar calendar,
                       bool human);

    CompanionCareStore(const CompanionCareStore&) = delete;
    CompanionCareStore& operator=(const CompanionCareStore&) = delete;

    // Readable by the owner; changed only by the operations below.
    const CompanionCareEngine& engine() const { return engine_; }
    int storageRevision() const { return storageRevision_; }
    bool hasUnsavedOwnerCare() const { return hasUnsavedOwnerCare_; }
    // Empty while the diary is readable; otherwise the text of the unavailable state.
    const std::string& diaryError() const { return diaryError_; }
    bool readable() const { return diaryError_.empty(); }
    // Whether a diary was ever stored for this track.
    bool hasStoredDiary() const { return storedDiary_.has_value(); }
    bool lastSaveSucceeded() const { return lastSaveSucceeded_; }

    // "cat", "dog" or "human"; the owner updates it when the animal species changes.
    std::string speciesID;
    // The dog's current place, asked for when it may make a mess.
    std::function<std::optional<DogPlacement>()> dogAccidentPlacement;
    // Called after the diary or the store's state changed.
    std::function<void()> onChange;

    // The heartbeat step.
    void advance(double now, bool allowDecay);
    // Writes the current diary when there is one to keep; false when it could not be written.
    bool save(double now);
    // One care action of the user; returns what to tell them.
    std::string applyCare(std::string_view actionID, std::string_view speciesID, double now, bool earnsFamilyLove);
    bool clearDesktopMesses(double now);
    // Sets one Bool field of the diary (care mode or holiday care).
    bool setCareOption(bool CompanionCareState::*field, bool value, double now);
    // A fresh diary after a departure, a meltdown or an unreadable diary; refused when
    // `expectedRevision` is given and the diary has been taken over since.
    bool adoptNewCompanion(double now, std::optional<int> expectedRevision);
    bool acknowledgeDeparture(int expectedRevision, double now);
    // An activity the pet performed on its own ("nap", or a baby's "poop").
    void observeActivity(std::string_view activity, double now);
    CompanionCareSummary reminderSummary(std::string_view speciesID, double now) const;

private:
    void load(const platform::PropertyListValue& value, double now);
    bool readExternalChange(double now);
    bool persist(const CompanionCareState& candidate, double now);
    bool careRuns(bool allowDecay) const;
    CompanionSpecies species() const;
    void changed() const;

    CompanionPreferenceStore& preferences_;
    std::string diaryKey_;
    CompanionCareEngine engine_;
    double lastSave_ = 0;
    double lastSourceRefresh_ = 0;
    std::optional<platform::PropertyListValue> storedDiary_;
    int storageRevision_ = 0;
    bool hasUnsavedOwnerCare_ = false;
    std::string diaryError_;
    bool lastSaveSucceeded_ = true;
};

} // namespace tumbletoe
