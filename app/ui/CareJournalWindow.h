#pragma once

#include "app/care/CompanionCareState.h"

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QStackedWidget;
class QTimer;
class QWidget;
class VantryPreferences;

namespace tumbletoe {

// A care journal line's time as the user's locale writes the year, abbreviated month, day, hour
// and minute (a day-period marker where the clock has twelve hours), in the user's time zone.
// Empty locale and zone: the user's own.
std::string careJournalTimeText(double timestamp, const std::string& localeID = {}, const std::string& zoneID = {});

// The "Care Journal" window: the bond line, and every care action of the diary, newest first,
// each with the pet's name of its day and its time; an empty diary shows where the first action
// will appear. Its frame is kept in the preferences and it opens centred at its saved size. Closing
// only hides it. Main thread only.
class CareJournalWindowController {
public:
    static constexpr const char* framePreference = "NSWindow Frame PemberfoldTumbletoe.CareJournal";

    // `preferences` may be null (nothing is kept then).
    explicit CareJournalWindowController(VantryPreferences* preferences);
    ~CareJournalWindowController();
    CareJournalWindowController(const CareJournalWindowController&) = delete;
    CareJournalWindowController& operator=(const CareJournalWindowController&) = delete;

    // Shows the diary's journal and bond; an unchanged diary changes nothing on screen.
    void refresh(const CompanionCareState& state);
    void showWindow();
    void close();

    QWidget* window() const;
    const std::vector<CareJournalEntry>& entries() const { return entries_; }
    const std::string& bond() const { return bond_; }
    // How often the list was rebuilt (each change of the entries).
    int rebuilds() const { return rebuilds_; }
    QListWidget* list() const { return list_; }
    QLabel* bondLabel() const { return bondLabel_; }
    QLabel* emptyText() const { return emptyText_; }

private:
    class Window;
    void rebuild();
    void saveFrame();

    VantryPreferences* preferences_;
    std::unique_ptr<Window> window_;
    std::vector<CareJournalEntry> entries_;
    std::string bond_;
    int rebuilds_ = 0;
    QTimer* saveTimer_ = nullptr; // the window's: keeps the frame after the last change
    QLabel* bondLabel_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* emptyText_ = nullptr;
};

} // namespace tumbletoe
