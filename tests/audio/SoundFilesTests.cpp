/*
 * Checks the sound files on disk against what the cue catalog asks for, and the WAV reader against
 * bytes built by hand. The first two tests take the set of filenames from the catalog, read each
 * file from the resource folder and decode its bytes to 16-bit samples before measuring peaks,
 * steps and edges. The last test needs no clip: it changes one header field at a time and expects
 * the parser to refuse the result.
 */
#include "app/behaviour/CompanionSound.h"
#include "platform/audio/WavFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace tumbletoe {

namespace {

const std::filesystem::path audioFolder = std::filesystem::path(TUMBLETOE_RESOURCE_DIR) / "Audio";

// Joins byte pairs, low byte first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF wraps to -1. An odd
// last byte is dropped by the halved size.
std::vector<std::int16_t> samplesOf(const platform::WavFile& file) {
    std::vector<std::int16_t> out(file.samples.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::int16_t(file.samples[2 * i] | file.samples[2 * i + 1] << 8);
    return out;
}

// A set, so a clip shared by several cues is read once and can't be reported as a duplicate of
// itself.
std::set<std::string> cueFiles() {
    std::set<std::string> files;
    for (const auto& cue : CompanionSoundCatalog::cues())
        for (const auto& clip : cue.clips) files.insert(clip.filename);
    return files;
}

TEST(SoundFiles, EveryCueFileIsADistinctShortPcmClipBelowFullScale) {
    std::map<std::vector<std::uint8_t>, std::string> seen;
    for (const std::string& name : cueFiles()) {
        SCOPED_TRACE(name);
        std::string error;
        auto file = platform::WavFile::read(audioFolder / name, &error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->bitsPerSample, 16);
        EXPECT_EQ(file->channels, 1);
        EXPECT_GT(file->duration(), 0.2);
        EXPECT_LE(file->duration(), 3.0);
        const auto samples = samplesOf(*file);
        int peak = 0;
        for (auto s : samples) peak = std::max(peak, std::abs(int(s)));
        // Of a full scale of 32768, 30000 is about -0.8 dB and 8000 about -12 dB.
        EXPECT_LT(peak, 30000);
        EXPECT_GT(peak, 8000) << "too quiet to hear";
        // The map is keyed by the sample bytes; on a repeat, emplace keeps the earlier entry, so
        // the message can name that file.
        auto [where, fresh] = seen.emplace(file->samples, name);
        EXPECT_TRUE(fresh) << "same sound as " << where->second;
    }
    EXPECT_EQ(seen.size(), 40u);
}

TEST(SoundFiles, OneShotClipsStartAndEndInSilenceAndTheLoopJoinsWithoutAClick) {
    for (const std::string& name : cueFiles()) {
        SCOPED_TRACE(name);
        auto file = platform::WavFile::read(audioFolder / name);
        ASSERT_TRUE(file);
        const auto s = samplesOf(*file);
        int largestStep = 0;
        for (std::size_t i = 1; i < s.size(); ++i)
            largestStep = std::max(largestStep, std::abs(int(s[i]) - int(s[i - 1])));
        if (name == "baby-cry-loop.wav") {
            // The step across the seam is no larger than steps inside the clip, and the sound
            // does not fade out there.
            EXPECT_LE(std::abs(int(s.front()) - int(s.back())), largestStep);
            int edge = 0;
            for (std::size_t i = 0; i < 400; ++i)
                edge = std::max({edge, std::abs(int(s[i])), std::abs(int(s[s.size() - 1 - i]))});
            EXPECT_GT(edge, 1000);
        } else {
            // 200 is about -44 dB of full scale.
            EXPECT_LT(std::abs(int(s.front())), 200);
            EXPECT_LT(std::abs(int(s.back())), 200);
        }
    }
}

TEST(WavFile, RejectsMalformedFiles) {
    // Four data bytes follow the 44-byte header whatever dataSize claims, so 400 runs past the end
    // while 3 fits and fails only as one and a half 2-byte frames.
    auto header = [](std::uint16_t format, std::uint16_t bits, std::uint32_t dataSize) {
        std::vector<std::uint8_t> b;
        auto put = [&](std::uint32_t v, int n) {
            for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
        };
        auto tag = [&](const char* t) {
            for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(t[i]));
        };
        tag("RIFF");
        put(36 + dataSize, 4);
        tag("WAVE");
        tag("fmt ");
        put(16, 4);
        put(format, 2);
        put(1, 2);
        put(22050, 4);
        put(22050 * bits / 8, 4);
        put(bits / 8, 2);
        put(bits, 2);
        tag("data");
        put(dataSize, 4);
        for (std::uint32_t i = 0; i < 4; ++i) b.push_back(0);
        return b;
    };
    // The accepted baseline: each refusal below differs from it in one argument.
    EXPECT_TRUE(platform::WavFile::parse(header(1, 16, 4)));
    EXPECT_FALSE(platform::WavFile::parse(header(3, 16, 4))); // floating point
    EXPECT_FALSE(platform::WavFile::parse(header(1, 24, 4)));
    EXPECT_FALSE(platform::WavFile::parse(header(1, 16, 400))); // data past the end
    EXPECT_FALSE(platform::WavFile::parse(header(1, 16, 3)));   // half a frame
    const std::vector<std::uint8_t> junk{'R', 'I', 'F', 'F', 0, 0};
    EXPECT_FALSE(platform::WavFile::parse(junk));
    EXPECT_FALSE(platform::WavFile::read(audioFolder / "no-such-file.wav"));
}

} // namespace

} // namespace tumbletoe
