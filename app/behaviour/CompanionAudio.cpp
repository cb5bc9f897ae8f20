/*
 * Starts, adjusts and stops the companion's sounds. A request passes the settings, the catalogue
 * and the policy before a clip is picked and its sound fetched from a cache keyed by filename.
 * Only a start that succeeds becomes the channel's voice and is noted in the policy. The looping
 * cry shares that cache and the voices but bypasses the policy, so it has no cool-down and leaves
 * no record.
 */
#include "app/behaviour/CompanionAudio.h"

#include "app/core/CompanionSettings.h"
#include "framework/foundation/VantryDiagnostics.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <random>

namespace tumbletoe {

namespace {

using Channel = CompanionSoundCue::Channel;

bool soundOn(const CompanionSettings& settings) {
    // A NaN volume is not above 0 either.
    return settings.audioEnabled && settings.volume > 0;
}

// Caps the setting at 1 before applying the gain, so volume 1.5 with gain 0.57 gives 0.57. There
// is no lower limit here: callers check soundOn first.
float voiceVolume(const CompanionSettings& settings, double gain) {
    return static_cast<float>(std::min(settings.volume, 1.0) * gain);
}

} // namespace

CompanionAudio::CompanionAudio(Services services) : services(std::move(services)) {
    if (!this->services.uptime)
        this->services.uptime = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    if (!this->services.randomIndex)
        this->services.randomIndex = [] {
            static std::random_device device;
            // The distribution includes its upper bound, hence the extra minus 1 to keep the
            // largest value out.
            std::uniform_int_distribution<std::int64_t> draw(0, std::numeric_limits<std::int64_t>::max() - 1);
            return draw(device);
        };
}

// A voice stays in the map after its clip has run out, so finding an entry is not enough and the
// sound itself is asked.
bool CompanionAudio::channelIsPlaying(Channel channel) const {
    auto voice = voices.find(channel);
    return voice != voices.end() && voice->second.sound && voice->second.sound->isPlaying();
}

void CompanionAudio::play(std::string_view cueIdentifier, const std::optional<std::string>& speciesID,
                          const CompanionSettings& settings, bool paused) {
    if (!soundOn(settings) || paused) return;
    const std::string& species = speciesID ? *speciesID : settings.speciesID;
    const CompanionSoundCue* cue = CompanionSoundCatalog::cue(cueIdentifier, species);
    if (!cue) return;
    // One clock reading serves both the permission check and the record, so the cool-down starts
    // at the moment that was checked.
    const double now = services.uptime();
    if (!policy.permits(*cue, now, channelIsPlaying(cue->channel))) return;
    const auto index = policy.clipIndex(*cue, services.randomIndex());
    if (!index) return;
    const CompanionSoundClip& clip = cue->clips[std::size_t(*index)];
    auto loaded = sound(clip);
    if (!loaded) return;
    // The cached sound may have been used by another cue, so position, volume and looping are all
    // set again: "cat-trill.wav" plays at gain 0.8 for the chirp and 0.65 for the trill.
    loaded->rewind();
    loaded->setVolume(voiceVolume(settings, clip.gain));
    loaded->setLooping(false);
    if (loaded->play()) {
        voices[cue->channel] = Voice{loaded, clip.gain};
        policy.record(*cue, *index, now);
    } else {
        // Load the file afresh next time; no cool-down begins.
        voices.erase(cue->channel);
        sounds.erase(clip.filename);
    }
}

// Turning the cry on while sound is off falls through to the stop at the end. Repeated calls while
// it is sounding leave it untouched, so the loop does not restart; volume changes reach it through
// apply().
void CompanionAudio::setBabyDistress(bool on, const CompanionSettings& settings) {
    if (on && soundOn(settings)) {
        if (channelIsPlaying(Channel::babyDistress)) return;
        const CompanionSoundCue* cue = CompanionSoundCatalog::cue("baby-meltdown", "human");
        if (!cue || cue->clips.empty()) return;
        const CompanionSoundClip& clip = cue->clips.front();
        auto loaded = sound(clip);
        if (!loaded) return;
        loaded->rewind();
        loaded->setVolume(voiceVolume(settings, clip.gain));
        loaded->setLooping(true);
        if (loaded->play()) voices[Channel::babyDistress] = Voice{loaded, clip.gain};
        return;
    }
    stop(Channel::babyDistress);
}

void CompanionAudio::apply(const CompanionSettings& settings) {
    if (!soundOn(settings)) {
        stop();
        return;
    }
    for (auto& [channel, voice] : voices)
        if (voice.sound) voice.sound->setVolume(voiceVolume(settings, voice.gain));
}

void CompanionAudio::stop(Channel channel) {
    auto voice = voices.find(channel);
    if (voice == voices.end()) return;
    // The local pointer keeps the sound alive while its entry is erased, and the channel is
    // already free when the sound is stopped.
    auto sound = std::move(voice->second.sound);
    voices.erase(voice);
    if (sound) sound->stop();
}

void CompanionAudio::stop() {
    for (auto& [channel, voice] : voices)
        if (voice.sound) voice.sound->stop();
    voices.clear();
}

// Only successful loads are cached. A failed file is tried again on the next request, but the
// diagnostic is written once per filename because the set accepts each name a single time.
std::shared_ptr<platform::Sound> CompanionAudio::sound(const CompanionSoundClip& clip) {
    if (auto cached = sounds.find(clip.filename); cached != sounds.end()) return cached->second;
    std::optional<std::filesystem::path> url;
    if (services.resourceURL) url = services.resourceURL("Audio", clip.filename);
    std::shared_ptr<platform::Sound> loaded;
    if (url && services.loader) loaded = services.loader->load(*url);
    if (loaded) {
        sounds[clip.filename] = loaded;
        return loaded;
    }
    if (reportedMissingFiles.insert(clip.filename).second)
        VantryDiagnostics::shared().record("Bundled sound could not load: " + clip.filename);
    return nullptr;
}

} // namespace tumbletoe
