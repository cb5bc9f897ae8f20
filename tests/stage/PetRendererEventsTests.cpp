/*
 * Checks how the untyped messages of a renderer become typed events and statuses. The event tests
 * send dictionaries through fromMessage and compare the optional result; the status tests
 * construct a status from a dictionary and compare it with a default one that has a few fields
 * changed. Both conversions are lenient: an unrecognised type gives no event, and a value of the
 * wrong type gives a fallback or default. The message builders are run through the same
 * conversion, which ties the sending side to the reading side.
 */
#include "app/stage/PetRendererEvents.h"

#include <gtest/gtest.h>

namespace tumbletoe {

namespace {

using Event = PetRendererEvent;

// Wraps a case in an optional, so that one table column can hold either an event or std::nullopt.
std::optional<Event> event(Event::Case value) { return Event{std::move(value)}; }

} // namespace

TEST(PetRendererEvent, MessagesMakeEventsByTheirType) {
    const std::string drawnFallback = "The pet could not be drawn.";
    const std::string appearanceFallback = "The selected appearance could not be drawn.";
    const PetModelValues statusMessage{{"type", "status"}, {"action", "nap"}, {"paused", false}};
    PetRendererStatus napping;
    napping.action = "nap";
    napping.paused = false;
    // A status keeps the whole message it was read from, so the expected one needs it too or the
    // comparison fails.
    napping.diagnostics = statusMessage;
    struct Case {
        const char* what;
        PetModelValues message;
        // The species drawn at the moment. In the rows it matters to audio alone: it fills in when
        // the message has no species text, and with neither of them the event says "cat".
        std::optional<std::string> renderedSpecies;
        std::optional<Event> expected;
    };
    // The type is matched exactly, so "Error" makes no event. A missing message and one that is
    // not text both give the fallback sentence, while an empty text is a valid text and stays
    // empty. A missing or non-text cue becomes an empty string instead of cancelling the event.
    const Case cases[] = {
        {"empty", {}, "dog", std::nullopt},
        {"no type", {{"message", "boom"}}, "dog", std::nullopt},
        {"type not a string", {{"type", 3}, {"message", "boom"}}, "dog", std::nullopt},
        {"type in another case", {{"type", "Error"}, {"message", "boom"}}, "dog", std::nullopt},
        {"unknown type", {{"type", "sparkle"}}, "dog", std::nullopt},
        {"loading is never a message", {{"type", "loading"}, {"loading", true}}, "dog", std::nullopt},
        {"ready", {{"type", "ready"}, {"ready", true}, {"renderer", "OpenGL"}}, "dog", event(Event::Ready{})},
        {"bare ready", {{"type", "ready"}}, std::nullopt, event(Event::Ready{})},
        {"departed", {{"type", "departed"}, {"action", "leave"}}, "dog", event(Event::Departed{})},
        {"error", {{"type", "error"}, {"message", "boom"}}, "dog", event(Event::Error{"boom"})},
        {"error without message", {{"type", "error"}}, "dog", event(Event::Error{drawnFallback})},
        {"error with a number", {{"type", "error"}, {"message", 5}}, "dog", event(Event::Error{drawnFallback})},
        {"error with an empty text", {{"type", "error"}, {"message", ""}}, "dog", event(Event::Error{""})},
        {"appearance error",
         {{"type", "appearance-error"}, {"message", "no coat"}},
         "dog",
         event(Event::AppearanceError{"no coat"})},
        {"appearance error without message",
         {{"type", "appearance-error"}},
         "dog",
         event(Event::AppearanceError{appearanceFallback})},
        {"appearance error with a flag",
         {{"type", "appearance-error"}, {"message", true}},
         "dog",
         event(Event::AppearanceError{appearanceFallback})},
        {"audio",
         {{"type", "audio"}, {"cue", "purr"}, {"species", "human"}, {"volume", 0.4}},
         "dog",
         event(Event::Audio{"purr", "human"})},
        {"audio without species names the drawn pet",
         {{"type", "audio"}, {"cue", "bark"}},
         "dog",
         event(Event::Audio{"bark", "dog"})},
        {"audio with a species of another type",
         {{"type", "audio"}, {"species", 2}},
         "dog",
         event(Event::Audio{"", "dog"})},
        {"audio without a scene driver",
         {{"type", "audio"}, {"cue", 7}, {"species", false}},
         std::nullopt,
         event(Event::Audio{"", "cat"})},
        {"status", statusMessage, "dog", event(Event::Status{napping})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(Event::fromMessage(test.message, test.renderedSpecies), test.expected);
    }
}

TEST(PetRendererEvent, ErrorTextsAreCutToTheirFirst8192Characters) {
    // The 8,192nd character is an e with a combining accent: three bytes that stay together.
    const std::string accented = "e\xCC\x81";
    // 8,191 letters plus the accented e make 8,192 characters in 8,194 bytes. A cut after 8,192
    // bytes or code points would end right behind the bare e and lose its accent, so this text
    // tells those ways of counting apart from whole characters.
    const std::string kept = std::string(8191, 'a') + accented;
    // Brings the text to 9,998 characters, well past the limit, for both error types.
    const std::string longText = kept + std::string(1806, 'b');
    for (const char* type : {"error", "appearance-error"}) {
        SCOPED_TRACE(type);
        const auto made = Event::fromMessage({{"type", type}, {"message", longText}}, std::nullopt);
        ASSERT_TRUE(made);
        // At most one of the two casts below matches. The pointer refers into the event held by
        // made, so it is good for this pass of the loop only.
        const std::string* text = nullptr;
        if (const auto* error = made->as<Event::Error>()) text = &error->message;
        if (const auto* error = made->as<Event::AppearanceError>()) text = &error->message;
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(*text, kept);
    }
    const std::string plain(10'000, 'x');
    // The same limit for plain text that comes from the message builder: 10,000 characters go in
    // and 8,192 come out. The test looks at the end result, not at which of the two steps cuts.
    const auto made = Event::fromMessage(PetSceneMessage::error(plain), std::nullopt);
    ASSERT_TRUE(made && made->as<Event::Error>());
    EXPECT_EQ(made->as<Event::Error>()->message, std::string(8192, 'x'));
}

TEST(PetRendererEvent, TheRendererOwnMessagesMakeTheirEvents) {
    // These two messages are pinned key by key. The other builders are checked below only through
    // the events that their messages make.
    EXPECT_EQ(PetSceneMessage::ready(), (PetModelValues{{"type", "ready"}, {"ready", true}, {"renderer", "OpenGL"}}));
    EXPECT_EQ(PetSceneMessage::departed(), (PetModelValues{{"type", "departed"}, {"action", "leave"}}));
    struct Case {
        PetModelValues message;
        Event expected;
    };
    const Case cases[] = {
        {PetSceneMessage::ready(), Event{Event::Ready{}}},
        {PetSceneMessage::departed(), Event{Event::Departed{}}},
        {PetSceneMessage::error("The native cat renderer received an invalid desktop size."),
         Event{Event::Error{"The native cat renderer received an invalid desktop size."}}},
        {PetSceneMessage::appearanceError("gone"), Event{Event::AppearanceError{"gone"}}},
        {PetSceneMessage::audio("meow", "cat", 0.25), Event{Event::Audio{"meow", "cat"}}},
    };
    for (const Case& test : cases) {
        // The row number comes from pointer subtraction, which works because the loop variable is
        // a reference into the array and not a copy.
        SCOPED_TRACE(testing::Message() << "row " << (&test - cases));
        EXPECT_EQ(Event::fromMessage(test.message, "dog"), test.expected);
    }
}

TEST(PetRendererStatus, AnEmptyMessageGivesEveryDefault) {
    const PetRendererStatus status{PetModelValues{}};
    // Equality covers every compared field at once, so the checks after it serve to spell out
    // which defaults matter.
    EXPECT_EQ(status, PetRendererStatus{});
    // A renderer that said nothing yet is paused, not ready, and nowhere on the desktop.
    EXPECT_TRUE(status.paused);
    EXPECT_FALSE(status.ready);
    EXPECT_FALSE(status.desktopPosition);
    EXPECT_TRUE(status.diagnostics.empty());
}

TEST(PetRendererStatus, ReadsEveryKeyOfItsType) {
    // The kind of each number counts: triangles, x and y are whole numbers, while age, duration
    // and speed are doubles. The asked and the rendered appearance differ, so reading one in place
    // of the other would be noticed.
    const PetModelValues message{
        {"type", "status"},
        {"action", "yarn"},
        {"phase", "active"},
        {"species", "dog"},
        {"breed", "corgi"},
        {"coat", "red"},
        {"appearanceID", "dog-corgi-red"},
        {"renderedAppearanceID", "dog-corgi-sable"},
        {"paused", false},
        {"departed", true},
        {"ready", true},
        {"appearanceTransition", true},
        {"triangles", 48211},
        {"age", 1.5},
        {"duration", 6.0},
        {"speed", 84.25},
        {"x", -120},
        {"y", 455},
        {"renderer", "OpenGL"},
        {"actions", PetModelValue::List{"idle", "walk"}},
    };
    const PetRendererStatus status(message);
    EXPECT_EQ(status.action, "yarn");
    EXPECT_EQ(status.phase, "active");
    EXPECT_EQ(status.species, "dog");
    EXPECT_EQ(status.breed, "corgi");
    EXPECT_EQ(status.coat, "red");
    EXPECT_EQ(status.appearanceID, "dog-corgi-red");
    EXPECT_EQ(status.renderedAppearanceID, "dog-corgi-sable");
    EXPECT_FALSE(status.paused);
    EXPECT_TRUE(status.departed);
    EXPECT_TRUE(status.ready);
    EXPECT_TRUE(status.appearanceTransition);
    EXPECT_EQ(status.triangles, 48211);
    EXPECT_EQ(status.age, 1.5);
    EXPECT_EQ(status.duration, 6.0);
    EXPECT_EQ(status.speed, 84.25);
    ASSERT_TRUE(status.desktopPosition);
    // Two separate whole-number keys become one point of doubles.
    EXPECT_EQ(*status.desktopPosition, glm::dvec2(-120, 455));
    // Keys without a field of their own, such as the renderer and the actions, remain available
    // here.
    EXPECT_EQ(status.diagnostics, message);
}

TEST(PetRendererStatus, AValueOfAnotherTypeGivesTheDefault) {
    struct Case {
        const char* what;
        PetModelValues message;
        PetRendererStatus expected;
    };
    // Makes an expected status from the defaults plus the given change. The parameter is auto
    // because each lambda passed in has a type of its own.
    const auto with = [](auto change) {
        PetRendererStatus status;
        change(status);
        return status;
    };
    // No value is converted between kinds. A count of 3.0 is not taken as 3, an age of 2 is not
    // taken as 2.0, and paused given as 0 stays at its default of true. A position needs both
    // coordinates as whole numbers; one bad or missing coordinate drops the pair.
    const Case cases[] = {
        {"a text as a number", {{"action", 4}, {"phase", true}, {"species", 1.0}}, {}},
        {"a coat that is no text", {{"coat", PetModelValue::List{"calico"}}}, {}},
        {"flags as numbers", {{"paused", 0}, {"departed", 1}, {"ready", 1}, {"appearanceTransition", 1.0}}, {}},
        {"a whole count given as a double", {{"triangles", 3.0}}, {}},
        {"times given as whole numbers", {{"age", 2}, {"duration", 5}, {"speed", 80}}, {}},
        {"x given as a double", {{"x", 12.5}, {"y", 40}}, {}},
        {"x without y", {{"x", 12}}, {}},
        {"y as a text", {{"x", 12}, {"y", "40"}}, {}},
        {"the coat names both appearances", {{"coat", "calico"}}, with([](PetRendererStatus& s) {
             s.coat = s.appearanceID = s.renderedAppearanceID = "calico";
         })},
        {"the asked appearance names the rendered one",
         {{"coat", "calico"}, {"appearanceID", "tuxedo"}},
         with([](PetRendererStatus& s) {
             s.coat = "calico";
             // The fallback runs in a chain: the rendered appearance takes the asked one, and the
             // asked one takes the coat. With the coat "calico" and the asked appearance "tuxedo",
             // the rendered one is therefore "tuxedo".
             s.appearanceID = s.renderedAppearanceID = "tuxedo";
         })},
        {"an appearance of another type falls back to the coat",
         {{"coat", "calico"}, {"appearanceID", 9}, {"renderedAppearanceID", false}},
         with([](PetRendererStatus& s) { s.coat = s.appearanceID = s.renderedAppearanceID = "calico"; })},
        {"whole numbers at zero", {{"x", 0}, {"y", 0}, {"triangles", 0}}, with([](PetRendererStatus& s) {
             // The origin is a real position and must not be confused with having none. The
             // triangle count of 0 equals its default, so it needs no change here.
             s.desktopPosition = glm::dvec2(0, 0);
         })},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PetRendererStatus expected = test.expected;
        // Filled in here for every row, as a status keeps its message even when none of the values
        // could be used.
        expected.diagnostics = test.message;
        EXPECT_EQ(PetRendererStatus(test.message), expected);
    }
}

} // namespace tumbletoe
