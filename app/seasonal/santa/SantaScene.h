#pragma once

// The Santa scene: finding, reading and validating the catalogue (SantaManifest.h) and its scene
// file, importing the scene, and the one prepared copy every flight rig clones (SantaFlightRig.h).
//
// Files are sized before they are read: a catalogue over 299,999 bytes, or a scene file of another
// size than the catalogue gives, is refused without a byte of it read (and the digest is computed
// only for a file of the right size). Errors of file reading (platform::FileReadError), JSON
// decoding (platform::JsonDecodingError), import (platform::SceneFileError) and cancellation
// (platform::CancellationError) pass through unchanged; everything else is a SantaFlightProblem.

#include "app/seasonal/santa/SantaManifest.h"
#include "platform/core/Task.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace platform {
class Entity;
}

namespace tumbletoe {

// The Santa scene's one error. message is a lower-case sentence ("the scene catalog is
// oversized."); what() is the description the user sees, "The Santa flight could not load: "
// followed by it.
class SantaFlightProblem : public std::exception {
public:
    explicit SantaFlightProblem(std::string message);
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
    std::string description_;
};

namespace SantaScene {

// The scene file and the catalogue it passed.
struct ValidatedAsset {
    std::filesystem::path url;
    SantaManifest manifest;
};

// The imported scene and its catalogue, kept for the rigs to clone. Never posed or attached.
struct Template {
    std::shared_ptr<platform::Entity> entity;
    SantaManifest manifest;
};

// The resource folders to look in: the application's, or none when it has no resource folder.
std::vector<std::filesystem::path> resourceCandidates();

// The "Seasonal" folder of the first candidate that holds a readable catalogue. Throws
// SantaFlightProblem ("Seasonal/manifest.json is missing from the application resources.").
std::filesystem::path resourceFolder(const std::vector<std::filesystem::path>& candidates);

// Finds, reads, decodes and validates the catalogue, then checks the scene file's size and
// digest against it. Any thread; stops with CancellationError when stop is requested at its start.
ValidatedAsset verifiedAsset(const std::vector<std::filesystem::path>& candidates, std::stop_token stop = {});

// Throws SantaFlightProblem at the first rule the catalogue breaks.
void validate(const SantaManifest& manifest);
bool partsValid(const std::vector<SantaPart>& parts);
bool jointsValid(const std::vector<SantaJoint>& joints, const std::set<std::string>& roots);

// The process-wide prepared scene; main thread only. Empty at start.
const std::optional<Template>& preparedTemplate();
// Empties the cache. A preparation under way when the cache is emptied changes nothing when it
// ends (it ends with CancellationError).
void clearTemplate();

// Returns at once when the cache holds a template; otherwise verifies and imports the scene on
// background work and fills the cache, or fails: SantaFlightProblem, CancellationError (the task
// was cancelled, or the cache was emptied meanwhile), or the error of reading, decoding or import.
// Nothing partial is ever kept. Main thread; the candidates default to the application's.
platform::Task<void> prepare();
platform::Task<void> prepare(std::vector<std::filesystem::path> candidates);

} // namespace SantaScene

} // namespace tumbletoe
