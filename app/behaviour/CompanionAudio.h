#pragma once

#include "app/behaviour/CompanionSound.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/audio/SoundOutput.h"

namespace tumbletoe {

struct CompanionSettings;

// Plays the companion's sound cues: one voice per channel, each clip file loaded once, the
// user's audio settings applied, cue cool-downs, channel gaps and clip rotation enforced, and the
// looping cry of a baby meltdown on its own channel. Main thread only.
class CompanionAudio {
public:
    // Where the player finds clips and time. Unset members take the defaults: the monotonic
    // clock and the system random generator; without a resource lookup nothing can load.
    struct Services {
        std::shared_ptr<platform::SoundLoader> loader;
        // The file `filename` in the resource folder `directory`, or none.
        std::function<std::optional<std::filesystem::path>(std::string_view directory, std::string_view filename)>
            resourceURL;
        // Monotonic seconds (the system uptime).
        std::function<double()> uptime;
        // Uniform in 0 up to (not including) the largest signed 64-bit integer.
        std::function<std::int64_t()> randomIndex;
    };

    explicit CompanionAudio(Services services);
    CompanionAudio(const CompanionAudio&) = delete;
    CompanionAudio& operator=(const CompanionAudio&) = delete;

    // Starts one cue when the settings, the pause, the catalogue and the policy all allow it.
    // Without a species the settings' species is used.
    void play(std::string_view cue, const std::optional<std::string>& speciesID, const CompanionSettings& settings,
              bool paused);
    // Starts (once) or stops the looping meltdown cry.
    void setBabyDistress(bool on, const CompanionSettings& settings);
    // Re-applies the volume to what is sounding, or stops everything when sound is now off.
    void apply(const CompanionSettings& settings);
    void stop(CompanionSoundCue::Channel channel);
    void stop();

    const CompanionSoundPolicy& soundPolicy() const { return policy; }
    bool hasVoice(CompanionSoundCue::Channel channel) const { return voices.contains(channel); }

private:
    struct Voice {
        std::shared_ptr<platform::Sound> sound;
        double gain = 1;
    };

    std::shared_ptr<platform::Sound> sound(const CompanionSoundClip& clip);
    bool channelIsPlaying(CompanionSoundCue::Channel channel) const;

    std::map<CompanionSoundCue::Channel, Voice> voices;
    std::unordered_map<std::string, std::shared_ptr<platform::Sound>> sounds;
    CompanionSoundPolicy policy;
    std::set<std::string> reportedMissingFiles;
    Services services;
};

} // namespace tumbletoe
