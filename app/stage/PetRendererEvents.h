#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include <glm/vec2.hpp>

#include "app/behaviour/PetModelValue.h"

namespace tumbletoe {

// The scene messages: string-keyed dictionaries with a "type" entry that the scene driver and the
// renderer produce and the renderer turns into events. The kinds and their further keys:
//   "status"            the scene driver's status dictionary (see PetRendererStatus)
//   "audio"             "cue" (string), "species" (string), "volume" (double)
//   "error"             "message" (string): the renderer cannot go on
//   "appearance-error"  "message" (string): a new look could not be shown; the old one stays
//   "departed"          "action" = "leave", once, when the pet has left
//   "ready"             "ready" = true, "renderer" = the renderer's name, once per renderer
// Every reader tests the type of a value and falls back to its default when the key is missing or
// holds another type.
namespace PetSceneMessage {

// Reported as "renderer" in the ready message and in status.
inline constexpr std::string_view rendererName = "OpenGL";
// Error texts are cut to this many characters before they leave the renderer.
inline constexpr std::size_t messageTextLimit = 8192;

// The "type" entry when it is a string.
std::optional<std::string> type(const PetModelValues& message);

std::string text(const PetModelValues& message, const std::string& key, std::string fallback);
bool flag(const PetModelValues& message, const std::string& key, bool fallback);
// Only a double is a double: a whole number under the key gives the fallback.
double number(const PetModelValues& message, const std::string& key, double fallback);
// Only a whole number is a whole number: a double under the key gives the fallback.
std::int64_t wholeNumber(const PetModelValues& message, const std::string& key, std::int64_t fallback);

// The first messageTextLimit characters (grapheme clusters) of text.
std::string cut(std::string_view text);

// The messages as their producers send them; texts are passed on whole (the event cuts them).
PetModelValues error(std::string_view message);
PetModelValues appearanceError(std::string_view message);
PetModelValues ready();
PetModelValues departed();
PetModelValues audio(std::string cue, std::string species, double volume);

} // namespace PetSceneMessage

// What a renderer reports about its scene, read from a "status" message. A plain value; every
// field has its default when the message lacks the key or holds another type there.
struct PetRendererStatus {
    std::string action = "idle";
    // "enter", "active", "approach" or "settle".
    std::string phase = "enter";
    std::string species = "cat";
    std::string breed = "golden-retriever";
    std::string coat = "orange-tabby";
    // The appearance the settings ask for; defaults to the coat read.
    std::string appearanceID = "orange-tabby";
    // The appearance the rig shows; defaults to the appearance read.
    std::string renderedAppearanceID = "orange-tabby";
    bool paused = true;
    bool departed = false;
    bool ready = false;
    // A change of presentation is pending.
    bool appearanceTransition = false;
    std::int64_t triangles = 0;
    double age = 0;
    double duration = 0;
    double speed = 0;
    // The pet's place on the desktop; present only when both "x" and "y" are whole numbers.
    std::optional<glm::dvec2> desktopPosition;
    // The whole message, for diagnostics.
    PetModelValues diagnostics;

    PetRendererStatus() = default;
    // Never fails.
    explicit PetRendererStatus(const PetModelValues& values);

    bool operator==(const PetRendererStatus&) const = default;
};

// What a renderer reports to its owner, one case each.
struct PetRendererEvent {
    struct Status {
        PetRendererStatus status;
        bool operator==(const Status&) const = default;
    };
    struct Audio {
        std::string cue;
        std::string species;
        bool operator==(const Audio&) const = default;
    };
    // The renderer started or ended preparing an appearance; never made from a message.
    struct Loading {
        bool loading = false;
        bool operator==(const Loading&) const = default;
    };
    struct AppearanceError {
        std::string message;
        bool operator==(const AppearanceError&) const = default;
    };
    struct Error {
        std::string message;
        bool operator==(const Error&) const = default;
    };
    struct Ready {
        bool operator==(const Ready&) const = default;
    };
    struct Departed {
        bool operator==(const Departed&) const = default;
    };
    using Case = std::variant<Status, Audio, Loading, AppearanceError, Error, Ready, Departed>;

    Case value;

    // The event a scene message makes; none for an empty message, a "type" that is not a string
    // and kinds that make no event. An audio message without a species names renderedSpecies, the
    // species the scene driver shows (none without a scene driver: "cat"); its volume is dropped.
    static std::optional<PetRendererEvent> fromMessage(const PetModelValues& message,
                                                       const std::optional<std::string>& renderedSpecies);

    // The case when it is T, else nullptr.
    template <typename T> const T* as() const { return std::get_if<T>(&value); }

    bool operator==(const PetRendererEvent&) const = default;
};

// The renderer's construction error: the system cannot draw.
class PetRendererProblem : public std::runtime_error {
public:
    enum Code { openGLUnavailable };

    explicit PetRendererProblem(Code code);

    Code code() const noexcept { return code_; }
    // The user-facing sentence for the case.
    static std::string localizedDescription(Code code);
    std::string localizedDescription() const { return what(); }

private:
    Code code_;
};

} // namespace tumbletoe
