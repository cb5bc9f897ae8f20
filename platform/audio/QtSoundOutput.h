#pragma once

#include "platform/audio/SoundOutput.h"

namespace platform {

// Plays WAV clips through the desktop's default audio output (Qt Multimedia). Needs a Qt
// application object; main thread only.
class QtSoundLoader final : public SoundLoader {
public:
    std::shared_ptr<Sound> load(const std::filesystem::path& file) override;
};

} // namespace platform
