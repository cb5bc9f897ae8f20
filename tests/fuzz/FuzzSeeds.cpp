// Writes small seed corpora for the fuzz targets: fuzz_seeds <diary folder> <ledger folder>.
#include <filesystem>
#include <fstream>
#include <string>

#include "app/care/CompanionCareState.h"
#include "app/care/CompanionReminderLedger.h"
#include "app/care/LegacyJSON.h"

namespace {
void write(const std::filesystem::path& folder, const std::string& name, const std::string& text) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << text;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const UserCalendar calendar{"Europe/Zurich"};
    constexpr double now = 1'797'600'000;

    CompanionCareState fresh(now, calendar);
    write(argv[1], "fresh", LegacyJSON::encode(fresh));
    CompanionCareState busy = fresh;
    busy.enabled = true;
    busy.babyDiaperSoiled = true;
    busy.food = 12.5;
    busy.familyLovePoints = 42;
    busy.mealsToday = 2;
    busy.journal.push_back({"0F8FAD5B-D9CB-469F-A165-70867728950E", now - 60, "meal", "dog", "Pip"});
    busy.dogAccidents.push_back({"7C9E6679-7425-40DE-944B-E07FC1F90AE7", DogAccident::Kind::pee, "primary", 0.5, 0.25, 1.2});
    write(argv[1], "busy", LegacyJSON::encode(busy));
    write(argv[1], "sparse", R"({"schema":1,"enabled":true,"food":-4,"completedCareDays":2.5})");
    write(argv[1], "numbers", R"({"schema":1.0,"food":-0.0,"water":1E-7,"updatedAt":1.7976e9,"familyLovePoints":1e19})");

    CompanionReminderLedger ledger;
    ledger.reconcileClock(now, calendar);
    write(argv[2], "empty", ledger.legacyJSON());
    ledger.reserve(now - 30'000, false, "food,water");
    ledger.reserve(now - 10'000, true, "litter");
    ledger.retryAfter = now + 300;
    ledger.cardNeeds = "litter";
    ledger.cardUrgency = "urgent";
    write(argv[2], "two", ledger.legacyJSON());
    return 0;
}
