#pragma once

#include "platform/audio/SoundOutput.h"

namespace platform {

// Plays WAV clips through the desktop's default audio output (Qt Multimedia). Needs a Qt
// application object; main thread only.
class QtSoundLoader final : public SoundLoader {
public:
    std::shared_ptr<Sound> load(const std::filesystem::path& file) override;

    // The sounds holding an output to the sound server: those playing, and for a second after a
    // clip's end, those that just ended (tests).
    static int outputsOpen();
};

// Ends a process that has played sound through Qt, once its own objects (the Qt application among
// them) are gone: what C's streams hold is written out and the process exits with `status`, the
// libraries' static teardown skipped. Qt Multimedia closes its connection to the sound server in
// that teardown while the connection's thread may still be answering the server, which reports
// every stream another program starts or ends; PulseAudio's library then aborts the process, after
// all was saved, and the abort is recorded as a crash.
[[noreturn]] void exitSkippingLibraryTeardown(int status);

} // namespace platform
