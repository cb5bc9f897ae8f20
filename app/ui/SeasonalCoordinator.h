#pragma once

#include "app/core/controller/CompanionStage.h"

#include <map>
#include <string>
#include <vector>

namespace tumbletoe {

// The seasonal decorations' coordinator, without decorations yet: it keeps every owner's lease
// and seasonal settings as the decorations will read them, and remembers each call in order.
class SeasonalCoordinator final : public SeasonalPresentation {
public:
    struct Lease {
        std::string theme;     // "seasonalTheme"
        std::string placement; // "seasonalPlacement"
        bool visible = false;
        bool paused = true;
    };

    void configure(const platform::Uuid& owner, const platform::PropertyListDictionary& values,
                   std::function<void(const std::string&)> onError) override;
    void setState(const platform::Uuid& owner, bool visible, bool paused) override;
    void remove(const platform::Uuid& owner) override;

    // The decorations show while any owner is visible, and move while a visible one is not paused.
    bool decorationsVisible() const;
    bool decorationsAnimating() const;

    const std::map<std::string, Lease>& leases() const { return leases_; }
    // "configure <owner>", "setState <owner> visible|hidden paused|running", "remove <owner>".
    const std::vector<std::string>& calls() const { return calls_; }

private:
    std::map<std::string, Lease> leases_;
    std::map<std::string, std::function<void(const std::string&)>> errorHandlers_;
    std::vector<std::string> calls_;
};

} // namespace tumbletoe
