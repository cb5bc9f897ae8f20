/*
 * Plays no audio: starting and stopping only change counters and a flag. The loader keeps a shared
 * pointer to each sound it makes, so its searches still find one that the caller has dropped.
 */
#include "platform/audio/testing/FakeSoundOutput.h"

namespace platform {

bool FakeSound::play() {
    if (!startSucceeds) return false;
    ++starts;
    playing = true;
    return true;
}

void FakeSound::stop() {
    ++stops;
    playing = false;
}

std::shared_ptr<Sound> FakeSoundLoader::load(const std::filesystem::path& file) {
    ++loads;
    if (missing.contains(file.filename().string())) return nullptr;
    auto sound = std::make_shared<FakeSound>(file);
    // Copied at creation, so changing the loader's flag later leaves existing sounds as they are.
    sound->startSucceeds = startSucceeds;
    made.push_back(sound);
    return sound;
}

std::shared_ptr<FakeSound> FakeSoundLoader::latest(const std::string& filename) const {
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if ((*it)->file.filename() == filename) return *it;
    return nullptr;
}

std::shared_ptr<FakeSound> FakeSoundLoader::playing() const {
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if ((*it)->playing) return *it;
    return nullptr;
}

} // namespace platform
