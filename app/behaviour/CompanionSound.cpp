/*
 * Holds the fixed cue table, finds cues in it and decides when one may start and with which clip.
 * A caller asks permits(), then clipIndex(), and calls record() once the sound has really started.
 * The first two change nothing, so a refused or failed start costs no cool-down and does not
 * advance the rotation. The policy reads no clock and draws no random numbers; both come in as
 * arguments.
 */
#include "app/behaviour/CompanionSound.h"

#include <cmath>

#include "app/core/RawValueTable.h"

namespace tumbletoe {

namespace {

using Channel = CompanionSoundCue::Channel;

constexpr RawValueTable<Channel, 3> channelNames{{{
    {Channel::pet, "pet"},
    {Channel::seasonal, "seasonal"},
    {Channel::babyDistress, "babyDistress"},
}}};
static_assert(channelNames.inCaseOrder());

// The identifier is the filename without its last four characters, so "baby-cry.wav" becomes
// "baby-cry"; the extension must therefore be four characters long, dot included.
CompanionSoundCue baby(const std::string& filename, double cooldown, double gain) {
    return {
        filename.substr(0, filename.size() - 4), {CompanionSpecies::human}, Channel::pet, cooldown, {{filename, gain}}};
}

// Identifiers must be unique across species, because the lookup stops at the first match and would
// not reach a second row for another animal. The seasonal row can leave its species empty since
// the lookup skips the species test for that channel.
std::vector<CompanionSoundCue> makeCatalogue() {
    const std::set<CompanionSpecies> cat{CompanionSpecies::cat};
    const std::set<CompanionSpecies> dog{CompanionSpecies::dog};
    const std::set<CompanionSpecies> animals{CompanionSpecies::cat, CompanionSpecies::dog};
    return {
        baby("baby-cry.wav", 8, 0.57),
        baby("baby-giggle.wav", 3.5, 0.69),
        baby("baby-rattle.wav", 3, 0.59),
        baby("baby-coo.wav", 36, 0.56),
        baby("baby-crawl.wav", 9, 0.57),
        baby("baby-soother.wav", 3, 0.53),
        baby("baby-poof.wav", 4, 0.56),
        baby("baby-land.wav", 4, 0.59),
        baby("baby-doze.wav", 45, 0.46),
        baby("baby-stretch.wav", 4, 0.53),
        baby("baby-spoon.wav", 3, 0.54),
        baby("baby-sip.wav", 3, 0.53),
        baby("baby-diaper.wav", 3, 0.55),
        baby("baby-bath.wav", 3, 0.58),
        {"baby-meltdown", {CompanionSpecies::human}, Channel::babyDistress, 1, {{"baby-cry-loop.wav", 0.52}}},
        {"cat-meow", cat, Channel::pet, 65, {{"meow.wav", 0.75}, {"cat-meow-2.wav", 0.75}}},
        {"cat-chirp", cat, Channel::pet, 38, {{"chirp.wav", 0.8}, {"cat-chirp-2.wav", 0.8}, {"cat-trill.wav", 0.8}}},
        {"cat-trill", cat, Channel::pet, 50, {{"cat-trill.wav", 0.65}}},
        {"cat-purr", cat, Channel::pet, 45, {{"purr.wav", 0.6}, {"cat-purr-2.wav", 0.6}}},
        {"cat-yawn", cat, Channel::pet, 50, {{"cat-yawn.wav", 0.75}}},
        {"cat-box", cat, Channel::pet, 24, {{"cardboard-rustle.wav", 0.6}}},
        {"dog-woof", dog, Channel::pet, 55, {{"woof.wav", 0.75}, {"dog-woof-2.wav", 0.75}}},
        {"dog-pant", dog, Channel::pet, 42, {{"pant.wav", 0.6}}},
        {"dog-huff", dog, Channel::pet, 60, {{"dog-huff.wav", 0.65}}},
        {"dog-sniff", dog, Channel::pet, 32, {{"sniff.wav", 0.75}, {"dog-sniff-2.wav", 0.75}}},
        {"dog-yawn", dog, Channel::pet, 50, {{"dog-yawn.wav", 0.7}}},
        {"dog-sleep", dog, Channel::pet, 65, {{"dog-sleep.wav", 0.45}}},
        {"dog-shake", dog, Channel::pet, 30, {{"fur-shake.wav", 0.65}}},
        {"dog-scratch", dog, Channel::pet, 30, {{"scratch-rustle.wav", 0.6}}},
        {"dog-chew", dog, Channel::pet, 32, {{"toy-squeak.wav", 0.55}}},
        {"pet-eat", animals, Channel::pet, 25, {{"crunch.wav", 0.7}, {"crunch-2.wav", 0.7}}},
        {"pet-drink", animals, Channel::pet, 28, {{"water-lap.wav", 0.7}}},
        {"pet-paws", animals, Channel::pet, 36, {{"soft-paws.wav", 0.45}}},
        {"santa-entrance", {}, Channel::seasonal, 70, {{"santa-jingle.wav", 0.8}}},
    };
}

// Rejects NaN, infinities and negative times, which would make the differences in permits()
// meaningless.
bool usableTime(double now) { return std::isfinite(now) && now >= 0; }

} // namespace

std::string_view CompanionSoundCue::rawValue(Channel channel) { return channelNames.rawValue(channel); }

std::optional<CompanionSoundCue::Channel> CompanionSoundCue::channelFromRawValue(std::string_view rawValue) {
    return channelNames.fromRawValue(rawValue);
}

const std::vector<CompanionSoundCue>& CompanionSoundCatalog::cues() {
    // The table is built on the first call and not changed afterwards, so the pointers cue() hands
    // out stay valid while the program runs.
    static const std::vector<CompanionSoundCue> table = makeCatalogue();
    return table;
}

const CompanionSoundCue* CompanionSoundCatalog::cue(std::string_view identifier, std::string_view species) {
    for (const CompanionSoundCue& candidate : cues()) {
        if (candidate.identifier != identifier) continue;
        if (candidate.channel == Channel::seasonal) return &candidate;
        // Text that names no species yields no cue, just as a species the cue does not belong to.
        const auto known = companionSpeciesFromRawValue(species);
        return known && candidate.species.contains(*known) ? &candidate : nullptr;
    }
    return nullptr;
}

bool CompanionSoundPolicy::permits(const CompanionSoundCue& cue, double now, bool channelIsPlaying) const {
    if (channelIsPlaying || !usableTime(now) || cue.clips.empty()) return false;
    // A wait of exactly the cool-down is enough: with a cool-down of 8 and a start at 100, 107.9
    // is refused and 108 passes. A cue without a recorded start has nothing to wait for.
    if (auto last = cueStarts.find(cue.identifier); last != cueStarts.end() && now - last->second < cue.cooldown)
        return false;
    // The gap is measured from the last start of whichever cue used the channel, and its length
    // depends on the cue asking now. After "cat-meow" at 100, "cat-chirp" has to wait until 112
    // even if it has never played, while baby cues need just 1.35 seconds.
    double gap = 1;
    if (cue.channel == Channel::pet)
        gap = cue.species == std::set<CompanionSpecies>{CompanionSpecies::human} ? 1.35 : 12;
    if (auto last = channelStarts.find(cue.channel); last != channelStarts.end() && now - last->second < gap)
        return false;
    return true;
}

std::optional<std::int64_t> CompanionSoundPolicy::clipIndex(const CompanionSoundCue& cue,
                                                            std::int64_t randomIndex) const {
    const auto n = static_cast<std::int64_t>(cue.clips.size());
    if (n == 0) return std::nullopt;
    if (n == 1) return 0;
    // A negative number would give a negative remainder and so an invalid position; it counts as
    // 0.
    const std::int64_t r = randomIndex < 0 ? 0 : randomIndex;
    if (auto last = lastClip.find(cue.identifier); last != lastClip.end()) {
        // Draws from one position fewer and steps over the last one. With three clips, last
        // position 1 and random number 7, the remainder 7 % 2 is 1, which shifts to 2; an even
        // number gives 0.
        const std::int64_t c = r % (n - 1);
        return c >= last->second ? c + 1 : c;
    }
    return r % n;
}

void CompanionSoundPolicy::record(const CompanionSoundCue& cue, std::int64_t clipIndex, double now) {
    // Bad input is dropped before the first write, so the three maps are updated together or not
    // at all.
    if (!usableTime(now) || clipIndex < 0 || clipIndex >= static_cast<std::int64_t>(cue.clips.size())) return;
    cueStarts[cue.identifier] = now;
    channelStarts[cue.channel] = now;
    lastClip[cue.identifier] = clipIndex;
}

} // namespace tumbletoe
