#pragma once

#include "platform/audio/SoundOutput.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {

// A deterministic stand-in for the audio output: records what it is asked and plays
// until told the clip has finished.
class FakeSound final : public Sound {
public:
    explicit FakeSound(std::filesystem::path file) : file(std::move(file)) {}

    void rewind() override { ++rewinds; }
    void setVolume(float value) override { volume = value; }
    void setLooping(bool value) override { looping = value; }
    bool play() override;
    void stop() override;
    bool isPlaying() const override { return playing; }

    // Ends the clip as if it had been heard to its end.
    void finish() { playing = false; }

    std::filesystem::path file;
    float volume = 1;
    bool looping = false;
    bool playing = false;
    // When false, play() refuses to start.
    bool startSucceeds = true;
    int rewinds = 0;
    int starts = 0;
    int stops = 0;
};

class FakeSoundLoader final : public SoundLoader {
public:
    std::shared_ptr<Sound> load(const std::filesystem::path& file) override;

    // Files (by file name) that cannot be loaded.
    std::set<std::string> missing;
    // Whether sounds made from now on start when asked.
    bool startSucceeds = true;
    // Every sound made, in order.
    std::vector<std::shared_ptr<FakeSound>> made;
    int loads = 0;

    // The most recent sound made for this file name, or none.
    std::shared_ptr<FakeSound> latest(const std::string& filename) const;
    // The sound that is playing now, or none.
    std::shared_ptr<FakeSound> playing() const;
};

} // namespace platform
