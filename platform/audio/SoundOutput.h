#pragma once

#include <filesystem>
#include <memory>

namespace platform {

// One loaded clip that can be played, rewound and stopped. Main thread only.
class Sound {
public:
    virtual ~Sound() = default;
    // Moves the play position back to the start.
    virtual void rewind() = 0;
    // 0 (silent) to 1 (full).
    virtual void setVolume(float volume) = 0;
    virtual void setLooping(bool looping) = 0;
    // Starts playing from the current position; false when the sound could not start (for
    // example because the machine has no audio output).
    virtual bool play() = 0;
    virtual void stop() = 0;
    // True from a successful start until the clip has been heard to its end or stopped.
    virtual bool isPlaying() const = 0;
};

// Makes sounds from clip files.
class SoundLoader {
public:
    virtual ~SoundLoader() = default;
    // None when the file is missing or is not a playable WAV file.
    virtual std::shared_ptr<Sound> load(const std::filesystem::path& file) = 0;
};

} // namespace platform
