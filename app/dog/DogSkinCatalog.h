#pragma once

// Reading the dog model catalogue and validating one breed's entry and model file before the model
// is imported. Stateless: these run on any thread (background work reads and validates while the
// main thread renders); the remembered catalogue is DogSkinTemplates' business.
//
// Every refusal is a DogSkinProblem whose message names the breed and the kind of fault; a file
// that cannot be opened, examined or read is the system's error (platform::FileReadError), passed
// on unchanged. Files are sized before they are read: a catalogue over its limit or a model file
// of another size than its entry gives is refused without reading a byte of it.

#include "app/dog/DogSkinManifest.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tumbletoe {

// The dog model's one error. message is a lower-case sentence end ("the selected coat does not
// belong to this dog."); what() is the description the user sees, "The dog model could not
// load: " followed by it.
class DogSkinProblem : public std::exception {
public:
    explicit DogSkinProblem(std::string message);
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& message() const { return message_; }

private:
    std::string message_;
    std::string description_;
};

namespace DogSkinCatalog {

// A catalogue as read: the resource folder it was found in, its "PetModels" folder there, and the
// decoded catalogue.
struct PreparedCatalog {
    std::filesystem::path resources;
    std::filesystem::path folder;
    DogSkinManifest manifest;
};

// The resource folders to look in: the application's, or none when it has no resource folder.
std::vector<std::filesystem::path> resourceCandidates();

// The first candidate's catalogue that is a readable file, read and decoded. Throws DogSkinProblem
// ("PetModels/manifest.json is missing from the application resources." when no candidate has a
// readable one; oversized, undecodable or of another version) or FileReadError, which ends the
// search.
PreparedCatalog readCatalog(const std::vector<std::filesystem::path>& candidates);

// The catalogue entry of the breed once it and the breed's model file have passed every check, in
// the order: structure, coat catalogue, coat texture entries, skeleton, joint names, surface parts,
// joint bounds, ear attachments, then the model file's size and SHA-256 digest. Throws
// DogSkinProblem with the first failing check's message, or FileReadError for the model file.
DogSkinBreed validatedDefinition(std::string_view breed, const PreparedCatalog& catalog);

// A file of the catalogue (relative to "PetModels", such as "Coats/dog-beagle-tan.png") inside the
// catalogue's resource folder; nothing for a name that would lead outside it.
std::optional<std::filesystem::path> file(const PreparedCatalog& catalog, std::string_view relative);

// Whether text is 64 characters of "0123456789abcdef".
bool isDigestText(std::string_view text);

} // namespace DogSkinCatalog

} // namespace tumbletoe
