#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/behaviour/PetCatalog.h"

namespace tumbletoe {

// One sound file of a cue, inside the "Audio" resource folder, with its loudness factor.
struct CompanionSoundClip {
    std::string filename;
    double gain = 1;

    bool operator==(const CompanionSoundClip&) const = default;
};

// A named sound event: the species it belongs to, its channel, the least time between two of its
// starts and its clips (order matters: rotation counts positions, the distress loop uses the
// first).
struct CompanionSoundCue {
    enum class Channel { pet, seasonal, babyDistress };

    static std::string_view rawValue(Channel channel);
    // The channel with this raw value, or none.
    static std::optional<Channel> channelFromRawValue(std::string_view rawValue);

    std::string identifier;
    std::set<CompanionSpecies> species;
    Channel channel = Channel::pet;
    double cooldown = 0;
    std::vector<CompanionSoundClip> clips;
};

// The fixed table of every cue the companion knows.
struct CompanionSoundCatalog {
    // Built once on first use; never changes afterwards.
    static const std::vector<CompanionSoundCue>& cues();
    // The first cue with this identifier; the seasonal cue whatever the species, any other only
    // when it belongs to `species` (the settings' text: one that names no species finds only the
    // seasonal cue).
    static const CompanionSoundCue* cue(std::string_view identifier, std::string_view species);
};

// A player's memory of recent starts: cue cool-downs, channel gaps and clip rotation. Times are
// monotonic seconds supplied by the caller.
struct CompanionSoundPolicy {
    std::map<std::string, double> cueStarts;
    std::map<CompanionSoundCue::Channel, double> channelStarts;
    std::map<std::string, std::int64_t> lastClip;

    bool permits(const CompanionSoundCue& cue, double now, bool channelIsPlaying) const;
    // A clip position other than the one played last (when there is a choice).
    std::optional<std::int64_t> clipIndex(const CompanionSoundCue& cue, std::int64_t randomIndex) const;
    // Notes a start that really happened.
    void record(const CompanionSoundCue& cue, std::int64_t clipIndex, double now);
};

} // namespace tumbletoe
