/*
 * Builds the scene's string-keyed messages and turns them back into typed events. The builders
 * write the "type" entry that fromMessage branches on, and a status message goes through
 * PetRendererStatus, which fills its fields with the typed readers. Nothing here keeps state
 * between calls.
 */
#include "app/stage/PetRendererEvents.h"

#include <utility>

#include "framework/foundation/TextCut.h"

namespace tumbletoe {

namespace PetSceneMessage {

std::optional<std::string> type(const PetModelValues& message) {
    if (const auto* value = petModelValue<std::string>(message, "type")) return *value;
    return std::nullopt;
}

// An empty string under the key is still a string and is returned as it is; it doesn't bring in
// the fallback.
std::string text(const PetModelValues& message, const std::string& key, std::string fallback) {
    if (const auto* value = petModelValue<std::string>(message, key)) return *value;
    return fallback;
}

bool flag(const PetModelValues& message, const std::string& key, bool fallback) {
    if (const auto* value = petModelValue<bool>(message, key)) return *value;
    return fallback;
}

double number(const PetModelValues& message, const std::string& key, double fallback) {
    if (const auto* value = petModelValue<double>(message, key)) return *value;
    return fallback;
}

std::int64_t wholeNumber(const PetModelValues& message, const std::string& key, std::int64_t fallback) {
    if (const auto* value = petModelValue<std::int64_t>(message, key)) return *value;
    return fallback;
}

// The limit counts grapheme clusters, so a combined emoji is never split, and the result can be
// longer than 8192 bytes.
std::string cut(std::string_view text) { return TextCut::prefixGraphemes(text, messageTextLimit); }

PetModelValues error(std::string_view message) { return {{"type", "error"}, {"message", std::string(message)}}; }

PetModelValues appearanceError(std::string_view message) {
    return {{"type", "appearance-error"}, {"message", std::string(message)}};
}

PetModelValues ready() { return {{"type", "ready"}, {"ready", true}, {"renderer", std::string(rendererName)}}; }

PetModelValues departed() { return {{"type", "departed"}, {"action", "leave"}}; }

PetModelValues audio(std::string cue, std::string species, double volume) {
    return {{"type", "audio"}, {"cue", std::move(cue)}, {"species", std::move(species)}, {"volume", volume}};
}

} // namespace PetSceneMessage

PetRendererStatus::PetRendererStatus(const PetModelValues& values) {
    using namespace PetSceneMessage;
    action = text(values, "action", "idle");
    phase = text(values, "phase", "enter");
    species = text(values, "species", "cat");
    breed = text(values, "breed", "golden-retriever");
    coat = text(values, "coat", "orange-tabby");
    // The order matters: each value read is the fallback of the next. With only "coat" = "black"
    // in the message, both appearance ids become "black" too.
    appearanceID = text(values, "appearanceID", coat);
    renderedAppearanceID = text(values, "renderedAppearanceID", appearanceID);
    paused = flag(values, "paused", true);
    departed = flag(values, "departed", false);
    ready = flag(values, "ready", false);
    appearanceTransition = flag(values, "appearanceTransition", false);
    triangles = wholeNumber(values, "triangles", 0);
    age = number(values, "age", 0);
    duration = number(values, "duration", 0);
    speed = number(values, "speed", 0);
    // The pointers are tested, not the numbers, so 0 is a valid coordinate. A single coordinate,
    // or one stored as 12.0, leaves the position empty.
    const auto* x = petModelValue<std::int64_t>(values, "x");
    const auto* y = petModelValue<std::int64_t>(values, "y");
    if (x && y) desktopPosition = glm::dvec2(static_cast<double>(*x), static_cast<double>(*y));
    // Keeps entries that have no field and values rejected above for their type. Equality covers
    // this copy, so statuses with the same fields can still differ.
    diagnostics = values;
}

std::optional<PetRendererEvent> PetRendererEvent::fromMessage(const PetModelValues& message,
                                                              const std::optional<std::string>& renderedSpecies) {
    using namespace PetSceneMessage;
    const auto kind = type(message);
    if (!kind) return std::nullopt;
    if (*kind == "status") return PetRendererEvent{Status{PetRendererStatus(message)}};
    if (*kind == "audio") {
        return PetRendererEvent{
            Audio{text(message, "cue", ""), text(message, "species", renderedSpecies.value_or("cat"))}};
    }
    if (*kind == "appearance-error") {
        return PetRendererEvent{
            AppearanceError{cut(text(message, "message", "The selected appearance could not be drawn."))}};
    }
    if (*kind == "error") return PetRendererEvent{Error{cut(text(message, "message", "The pet could not be drawn."))}};
    // Only the type decides here; the message's own "ready" value isn't read.
    if (*kind == "ready") return PetRendererEvent{Ready{}};
    if (*kind == "departed") return PetRendererEvent{Departed{}};
    return std::nullopt;
}

// The text is made by a static function because the base is built before code_ is set; what() then
// carries it.
PetRendererProblem::PetRendererProblem(Code code) : std::runtime_error(localizedDescription(code)), code_(code) {}

std::string PetRendererProblem::localizedDescription(Code code) {
    // Without a default label, compilers can warn when a new code has no case here.
    switch (code) {
    case openGLUnavailable: break;
    }
    return "OpenGL is unavailable. The companion renderer could not start.";
}

} // namespace tumbletoe
