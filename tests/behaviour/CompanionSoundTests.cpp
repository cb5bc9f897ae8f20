/*
 * Checks the sound rules without playing anything: which cues exist, when one may start, which
 * clip it uses and which cue a pet's action asks for. CompanionSoundCatalog turns an identifier
 * and a species into a cue, and CompanionSoundPolicy decides from recorded starts whether that cue
 * is permitted and which clip comes next. PetActionAudio sits in front of both, turning an action
 * or a contact into a cue identifier. Times are plain numbers passed in by the tests, so the
 * limits can be tried exactly.
 */
#include "app/behaviour/CompanionSound.h"
#include "app/behaviour/PetActionAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace tumbletoe {

namespace {

using Channel = CompanionSoundCue::Channel;

// Meant for pairs the catalogue holds; a test that expects no match calls the catalogue directly.
// EXPECT is used because the ASSERT macros need a function that returns void.
const CompanionSoundCue& cue(const char* identifier, const char* species) {
    const CompanionSoundCue* found = CompanionSoundCatalog::cue(identifier, species);
    EXPECT_NE(found, nullptr) << identifier;
    return *found;
}

TEST(CompanionSoundCatalog, TableShape) {
    const auto& cues = CompanionSoundCatalog::cues();
    // ASSERT, since front() below needs a list that is not empty.
    ASSERT_EQ(cues.size(), 34u);
    std::set<std::string> identifiers, files;
    for (const auto& c : cues) {
        // insert reports false in second when the identifier is already there, so this line
        // catches duplicates.
        EXPECT_TRUE(identifiers.insert(c.identifier).second) << c.identifier;
        for (const auto& clip : c.clips) {
            files.insert(clip.filename);
            EXPECT_GE(clip.gain, 0.45);
            EXPECT_LE(clip.gain, 0.8);
        }
    }
    // The set counts a file once even when several cues share it, so this is the number of
    // different files, not of clips.
    EXPECT_EQ(files.size(), 40u);
    const auto& baby = cues.front();
    EXPECT_EQ(baby.identifier, "baby-cry");
    EXPECT_EQ(baby.species, std::set<CompanionSpecies>{CompanionSpecies::human});
    EXPECT_EQ(baby.clips, (std::vector<CompanionSoundClip>{{"baby-cry.wav", 0.57}}));
    const auto& meltdown = cue("baby-meltdown", "human");
    EXPECT_EQ(meltdown.channel, Channel::babyDistress);
    EXPECT_EQ(meltdown.clips.front().filename, "baby-cry-loop.wav");
    EXPECT_EQ(cue("cat-chirp", "cat").clips.at(2).filename, "cat-trill.wav");
}

TEST(CompanionSoundCatalog, LookupBySpecies) {
    EXPECT_EQ(cue("santa-entrance", "cat").channel, Channel::seasonal);
    // A cue open to every companion is found even with no species given, while the species-bound
    // ones below need a match.
    EXPECT_NE(CompanionSoundCatalog::cue("santa-entrance", ""), nullptr);
    EXPECT_EQ(CompanionSoundCatalog::cue("cat-meow", "dog"), nullptr);
    // Identifiers are compared with their exact case.
    EXPECT_EQ(CompanionSoundCatalog::cue("Cat-Meow", "cat"), nullptr);
    EXPECT_EQ(CompanionSoundCatalog::cue("pet-eat", "human"), nullptr);
    EXPECT_NE(CompanionSoundCatalog::cue("pet-eat", "dog"), nullptr);
    EXPECT_EQ(CompanionSoundCatalog::cue("nothing", "cat"), nullptr);
}

TEST(CompanionSoundCue, ChannelRawValues) {
    for (auto channel : {Channel::pet, Channel::seasonal, Channel::babyDistress})
        EXPECT_EQ(CompanionSoundCue::channelFromRawValue(CompanionSoundCue::rawValue(channel)), channel);
    EXPECT_EQ(CompanionSoundCue::rawValue(Channel::babyDistress), "babyDistress");
    EXPECT_EQ(CompanionSoundCue::channelFromRawValue("Pet"), std::nullopt);
}

TEST(CompanionSoundPolicy, CooldownsAndGaps) {
    CompanionSoundPolicy policy;
    const auto& eat = cue("pet-eat", "cat");
    // Pet-eat has a cool-down of 25 s. Recorded at 100, it is refused at 124.9 and allowed at
    // exactly 125, so the limit itself counts as elapsed.
    policy.record(eat, 0, 100);
    EXPECT_FALSE(policy.permits(eat, 124.9, false));
    EXPECT_TRUE(policy.permits(eat, 125, false));
    // The last argument says the channel is still sounding, and that refuses the cue however much
    // time has passed.
    EXPECT_FALSE(policy.permits(eat, 125, true));

    // Any animal cue holds the pet channel for 12 s.
    EXPECT_FALSE(policy.permits(cue("dog-woof", "dog"), 111.99, false));
    EXPECT_TRUE(policy.permits(cue("dog-woof", "dog"), 112, false));
    // The seasonal channel is separate.
    EXPECT_TRUE(policy.permits(cue("santa-entrance", ""), 100, false));

    // A fresh policy, because the one above still has a start at 100 on the same pet channel. A
    // baby cue leaves a far shorter gap than an animal cue: 1.34 s is too soon and 1.36 s is
    // enough.
    CompanionSoundPolicy babyPolicy;
    babyPolicy.record(cue("baby-cry", "human"), 0, 100);
    EXPECT_FALSE(babyPolicy.permits(cue("baby-giggle", "human"), 101.34, false));
    EXPECT_TRUE(babyPolicy.permits(cue("baby-giggle", "human"), 101.36, false));

    const double bad[] = {-1, std::numeric_limits<double>::infinity(), std::nan("")};
    // A new policy each time has no recorded starts, so only the clock value can cause the
    // refusal. Zero, tested next, is still a valid time.
    for (double now : bad) EXPECT_FALSE(CompanionSoundPolicy{}.permits(eat, now, false)) << now;
    EXPECT_TRUE(CompanionSoundPolicy{}.permits(eat, 0, false));
}

TEST(CompanionSoundPolicy, ClipRotationAvoidsLastClip) {
    CompanionSoundPolicy policy;
    const auto& chirp = cue("cat-chirp", "cat");
    // With three clips, 5 leaves a remainder of 2. A negative number gives the first clip instead
    // of a negative index.
    EXPECT_EQ(policy.clipIndex(chirp, 5), 2);
    EXPECT_EQ(policy.clipIndex(chirp, -7), 0);
    policy.record(chirp, 1, 10);
    // Clip 1 was played last, so the choice is between 0 and 2. An even number gives 0, and 1
    // gives the second remaining clip, which is index 2.
    const std::pair<std::int64_t, std::int64_t> cases[] = {{0, 0}, {1, 2}, {2, 0}, {-3, 0}};
    for (auto [random, expected] : cases) EXPECT_EQ(policy.clipIndex(chirp, random), expected) << random;
    // With a single clip there is nothing to rotate to, so it is chosen whatever the number.
    EXPECT_EQ(policy.clipIndex(cue("cat-yawn", "cat"), 99), 0);
    CompanionSoundCue empty;
    EXPECT_EQ(policy.clipIndex(empty, 3), std::nullopt);
    EXPECT_FALSE(policy.permits(empty, 10, false));
}

TEST(CompanionSoundPolicy, RecordIgnoresImpossibleStarts) {
    CompanionSoundPolicy policy;
    const auto& eat = cue("pet-eat", "cat");
    // Pet-eat has clips 0 and 1, so index 2 is just past the end. The next calls try a negative
    // index, an infinite time and a negative time.
    policy.record(eat, 2, 10);
    policy.record(eat, -1, 10);
    policy.record(eat, 0, std::numeric_limits<double>::infinity());
    policy.record(eat, 0, -5);
    // All three maps must stay empty: a half-recorded start could hold a channel for a sound that
    // never played.
    EXPECT_TRUE(policy.cueStarts.empty());
    EXPECT_TRUE(policy.channelStarts.empty());
    EXPECT_TRUE(policy.lastClip.empty());
    policy.record(eat, 1, 10);
    EXPECT_EQ(policy.lastClip.at("pet-eat"), 1);
    EXPECT_EQ(policy.channelStarts.at(Channel::pet), 10);
}

// The sound beats are asked with the behaviour's action and species; texts that name neither are
// refused where they are read, so they give no beat either.
std::optional<PetActionAudio::Beat> beatFor(std::string_view action, std::string_view species) {
    const auto knownAction = petActionFromRawValue(action);
    const auto knownSpecies = companionSpeciesFromRawValue(species);
    if (!knownAction || !knownSpecies) return std::nullopt;
    return PetActionAudio::entryBeat(*knownAction, *knownSpecies);
}

// Only the action and the species are parsed here; the contact text goes through as it is.
std::optional<std::string> contactCueFor(std::string_view contact, std::string_view action, std::string_view species) {
    const auto knownAction = petActionFromRawValue(action);
    const auto knownSpecies = companionSpeciesFromRawValue(species);
    if (!knownAction || !knownSpecies) return std::nullopt;
    return PetActionAudio::contactCue(contact, *knownAction, *knownSpecies);
}

TEST(PetActionAudio, EntryBeats) {
    struct Case {
        const char* action;
        const char* species;
        std::optional<std::string> cue;
        double delay;
        double minimumSpeed;
    };
    // The delays are compared exactly, so the box row widens 3.2f: as a double it is slightly more
    // than 3.2, and the plain literal would not match. "Cat" fails on its capital letter and
    // "bird" is no species. A treat has no entry beat because its crunch comes from contactCue.
    const Case cases[] = {
        {"box", "cat", "cat-box", double(3.2f), 0}, {"box", "dog", std::nullopt, 0, 0},
        {"stroll", "human", "baby-crawl", 0.48, 7}, {"cursor", "human", "baby-crawl", 0.48, 7},
        {"idle", "Cat", std::nullopt, 0, 0},        {"idle", "dog", "dog-huff", 1.8, 0},
        {"knead", "cat", "cat-purr", 1.9, 0},       {"baby-peekaboo", "human", "baby-giggle", 1.83, 0},
        {"wake", "dog", "dog-yawn", 4.4, 0},        {"treat", "cat", std::nullopt, 0, 0},
        {"idle", "bird", std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.action) + "/" + c.species);
        auto beat = beatFor(c.action, c.species);
        // Stops the test on a mismatch, so that the cue text is read below only when both sides
        // have one.
        ASSERT_EQ(beat.has_value(), c.cue.has_value());
        if (!beat) continue;
        EXPECT_EQ(beat->cue, *c.cue);
        EXPECT_EQ(beat->delay, c.delay);
        EXPECT_EQ(beat->minimumSpeed, c.minimumSpeed);
        // Ties the two tables together: a beat naming a cue that its species cannot use would
        // never be heard.
        EXPECT_NE(CompanionSoundCatalog::cue(beat->cue, c.species), nullptr);
    }
}

TEST(PetActionAudio, ContactCues) {
    EXPECT_EQ(contactCueFor("crunch", "treat", "cat"), "pet-eat");
    EXPECT_EQ(contactCueFor("crunch", "treat", "dog"), "pet-eat");
    // The same crunch gives another cue for another action, and chewing has one for dogs only.
    EXPECT_EQ(contactCueFor("crunch", "chew", "dog"), "dog-chew");
    EXPECT_EQ(contactCueFor("crunch", "chew", "cat"), std::nullopt);
    EXPECT_EQ(contactCueFor("woof", "fetch", "cat"), std::nullopt);
    EXPECT_EQ(contactCueFor("woof", "cat-chase", "dog"), "dog-woof");
    EXPECT_EQ(contactCueFor("chirp", "yarn", "cat"), "cat-chirp");
    EXPECT_EQ(contactCueFor("crunch", "treat", "human"), std::nullopt);
    EXPECT_EQ(contactCueFor("woof", "treat", "dog"), std::nullopt);
}

} // namespace

} // namespace tumbletoe
