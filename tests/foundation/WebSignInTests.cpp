#include "framework/foundation/VantryDiagnostics.h"
#include "framework/foundation/VantryWebSignIn.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "platform/core/testing/RecordingDesktopOpener.h"
#include "platform/core/testing/RecordingSystemLog.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <set>

namespace {

using Kind = VantryAuthenticationError::Kind;

// RFC 7636, Appendix B.
const std::string exampleVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// A SHA-256 digest is 32 bytes, or 256 bits; at 6 bits per character, unpadded base64url needs 43
// characters, the length of this text.
const std::string exampleChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

const std::string endpoint = "https://www.vantry.example/oauth/authorize";
const std::string redirect = "com.vantry.example://signin/callback";
// 43 characters is the shortest state the request accepts; the building table refuses one of 42.
const std::string exampleState = std::string(43, 's');

// Fixed verifier and state make two calls with the same arguments give equal URLs, so a test can
// build a second request just to compare against.
VantryPKCERequest exampleRequest(const std::string& verifier = exampleVerifier,
                                 const std::string& state = exampleState) {
    return VantryPKCERequest(endpoint, "tumbletoe", redirect, "profile email", verifier, state);
}

// Returns a copy of the security error thrown by the body, or nothing if the body finishes. Any
// other exception passes through and fails the calling test, so a refusal of the wrong type cannot
// be mistaken for the expected one.
std::optional<VantrySecurityError> securityError(const std::function<void()>& body) {
    try {
        body();
    } catch (const VantrySecurityError& error) {
        return error;
    }
    return std::nullopt;
}

// Accepts ASCII letters, digits and the four marks - . _ ~ under the default C locale. Empty text
// passes too, so callers check the length separately. The cast matters because std::isalnum is
// undefined for negative values, which a plain char above 0x7F can hold.
bool isUnreservedText(const std::string& text) {
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_' && c != '~') return false;
    return true;
}

// The query is appended as given, so callers must percent-encode it themselves; the tables depend
// on this to pass in broken escapes and raw spaces.
std::string callback(const std::string& query) { return redirect + "?" + query; }

} // namespace

TEST(VantrySha256, DigestAndRefusals) {
    std::array<std::uint8_t, 32> digest{};
    // An assertion that stops the test, as comparing the digest means nothing if the call failed.
    ASSERT_EQ(vantry_sha256("abc", 3, digest.data()), 0);
    const std::array<std::uint8_t, 32> abc = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                              0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                              0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    EXPECT_EQ(digest, abc);

    // A known filler in the output buffer lets the last loop show that the refused calls wrote
    // nothing to it.
    digest.fill(7);
    const char byte = 'x';
    // A count of zero is refused even with valid pointers, so callers cannot get the digest of
    // empty input from this function.
    EXPECT_EQ(vantry_sha256(&byte, 0, digest.data()), -1);
    EXPECT_EQ(vantry_sha256(nullptr, 1, digest.data()), -1);
    EXPECT_EQ(vantry_sha256(&byte, 1, nullptr), -1);
    // Refused on the count alone: nothing is read.
    EXPECT_EQ(vantry_sha256(&byte, 2'147'483'648u, digest.data()), -1);
    for (const auto value : digest) EXPECT_EQ(value, 7);
}

TEST(VantryPKCERequest, TheChallengeOfTheExampleVerifier) {
    EXPECT_EQ(VantryPKCERequest::challenge(exampleVerifier), exampleChallenge);
    // The whole URL is compared, which fixes the order of the items as well as their encoding: in
    // the redirect, :// becomes %3A%2F%2F, and the space in the scope becomes %20 rather than +.
    EXPECT_EQ(exampleRequest().authorizationURL,
              "https://www.vantry.example/oauth/authorize?response_type=code&client_id=tumbletoe"
              "&redirect_uri=com.vantry.example%3A%2F%2Fsignin%2Fcallback&scope=profile%20email&state=" +
                  exampleState + "&code_challenge=" + exampleChallenge + "&code_challenge_method=S256");
}

TEST(VantryPKCERequest, MadeVerifierStateAndChallengeAreUnpaddedUnreservedText) {
    // One set holds the verifiers, states and challenges of 20 rounds, 60 texts in all. A repeat
    // is therefore caught between rounds and also within one request, for instance if the state
    // were a copy of the verifier.
    std::set<std::string> seen;
    for (int round = 0; round < 20; ++round) {
        const VantryPKCERequest request(endpoint, "tumbletoe", redirect, "profile");
        for (const auto& text :
             {request.codeVerifier, request.state, VantryPKCERequest::challenge(request.codeVerifier)}) {
            EXPECT_EQ(text.size(), 43u) << text;
            EXPECT_TRUE(isUnreservedText(text)) << text;
            EXPECT_TRUE(seen.insert(text).second) << "repeated: " << text;
        }
        EXPECT_EQ(request.redirectURL, redirect);
    }
}

TEST(VantryPKCERequest, BuildingRules) {
    // Each default is a valid value, so a row names only what it changes and a refusal can be
    // traced to that one part. A row without accepted expects refusal. Designated initializers
    // must follow the order of the fields. The :: prefix is needed because a plain endpoint or
    // redirect would name the field being initialized.
    struct Case {
        const char* name;
        std::string endpoint = ::endpoint;
        std::string clientID = "tumbletoe";
        std::string redirect = ::redirect;
        std::string scope = "profile";
        std::string verifier = exampleVerifier;
        std::string state = exampleState;
        bool accepted = false;
    };
    // Length limits are tested on both sides: 42 and 43, 128 and 129 for the verifier, 256 and 257
    // bytes for the client, 512 and 513 for the scope. Rows about a forbidden character keep the
    // length legal, so that only the character can cause the refusal: 42 letters plus one + make
    // 43.
    const Case cases[] = {
        {.name = "the example", .accepted = true},
        {.name = "verifier of 42", .verifier = std::string(42, 'v')},
        {.name = "verifier of 43", .verifier = std::string(43, 'v'), .accepted = true},
        {.name = "verifier of 128", .verifier = std::string(128, 'v'), .accepted = true},
        {.name = "verifier of 129", .verifier = std::string(129, 'v')},
        {.name = "verifier with +", .verifier = std::string(42, 'v') + "+"},
        {.name = "verifier with /", .verifier = std::string(42, 'v') + "/"},
        {.name = "verifier with =", .verifier = std::string(42, 'v') + "="},
        {.name = "verifier of every unreserved kind", .verifier = std::string(39, 'v') + "-._~", .accepted = true},
        {.name = "state of 42", .state = std::string(42, 's')},
        {.name = "state with a space", .state = std::string(42, 's') + " "},
        {.name = "state of 128", .state = std::string(128, 's'), .accepted = true},
        {.name = "unlisted host", .endpoint = "https://login.example.com/oauth/authorize"},
        {.name = "a host below ours", .endpoint = "https://evil.www.vantry.example/oauth/authorize"},
        {.name = "our host as a prefix", .endpoint = "https://www.vantry.example.evil/oauth/authorize"},
        {.name = "http", .endpoint = "http://www.vantry.example/oauth/authorize"},
        {.name = "port 8443", .endpoint = "https://www.vantry.example:8443/oauth/authorize"},
        {.name = "a query", .endpoint = "https://www.vantry.example/oauth/authorize?x=1"},
        {.name = "an empty query", .endpoint = "https://www.vantry.example/oauth/authorize?"},
        {.name = "a fragment", .endpoint = "https://www.vantry.example/oauth/authorize#x"},
        {.name = "a user", .endpoint = "https://someone@www.vantry.example/oauth/authorize"},
        {.name = "a user and password", .endpoint = "https://a:b@www.vantry.example/oauth/authorize"},
        {.name = "not a URL", .endpoint = "https://www.vantry.example/o auth"},
        {.name = "upper case with 443", .endpoint = "HTTPS://WWW.VANTRY.EXAMPLE:443/oauth/authorize", .accepted = true},
        {.name = "the parent domain", .endpoint = "https://vantry.example/oauth/authorize", .accepted = true},
        {.name = "empty client", .clientID = ""},
        {.name = "client of 256 bytes", .clientID = std::string(256, 'c'), .accepted = true},
        {.name = "client of 257 bytes", .clientID = std::string(257, 'c')},
        {.name = "client with a line feed", .clientID = "tumble\ntoe"},
        {.name = "client with a zero-width joiner", .clientID = "tumble\xE2\x80\x8Dtoe"},
        {.name = "client not UTF-8", .clientID = "tumble\xFFtoe"},
        {.name = "empty scope", .scope = ""},
        {.name = "scope of 512 bytes", .scope = std::string(512, 'p'), .accepted = true},
        {.name = "scope of 513 bytes", .scope = std::string(513, 'p')},
        {.name = "scope with a tab", .scope = "profile\temail"},
        {.name = "redirect scheme without a dot", .redirect = "tumbletoe://signin/callback"},
        {.name = "redirect over https", .redirect = "https://signin/callback"},
        {.name = "redirect over HtTpS", .redirect = "HtTpS://signin/callback"},
        {.name = "redirect without a path", .redirect = "com.vantry.example://signin"},
        {.name = "redirect without a host", .redirect = "com.vantry.example:/callback"},
        {.name = "redirect with an empty host", .redirect = "com.vantry.example:///callback"},
        {.name = "redirect with a query", .redirect = "com.vantry.example://signin/callback?x=1"},
        {.name = "redirect with a fragment", .redirect = "com.vantry.example://signin/callback#x"},
        {.name = "redirect with a port", .redirect = "com.vantry.example://signin:1/callback"},
        {.name = "redirect with a user", .redirect = "com.vantry.example://me@signin/callback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expectations inside the body run only when the constructor returns, so for refused
        // rows the error compared below is what decides.
        const auto error = securityError([&] {
            const VantryPKCERequest request(c.endpoint, c.clientID, c.redirect, c.scope, c.verifier, c.state);
            EXPECT_EQ(request.codeVerifier, c.verifier);
            EXPECT_EQ(request.state, c.state);
            EXPECT_EQ(request.redirectURL, c.redirect);
            // The endpoint is kept exactly as written. The row with the upper-case host and :443
            // is accepted, and its URL must still begin with that spelling.
            EXPECT_TRUE(request.authorizationURL.starts_with(c.endpoint + "?response_type=code&"));
        });
        // A row expected to be refused fails both when nothing is thrown, since the optional is
        // then empty, and when the security error is a different one.
        if (c.accepted)
            EXPECT_EQ(error, std::nullopt);
        else
            EXPECT_EQ(error, VantrySecurityError::invalidConfiguration());
    }
}

// Reserved characters must be escaped or they would change the query's structure: a raw & would
// start a new item and a raw # would start the fragment. Here a&b=c#d+e%f has to appear as
// a%26b%3Dc%23d%2Be%25f. The & at the end of each searched text proves that the item stops there,
// and é is escaped as its two UTF-8 bytes, C3 and A9.
TEST(VantryPKCERequest, QueryValuesCannotEndTheirItem) {
    const VantryPKCERequest request(endpoint, "a&b=c#d+e%f", redirect, "read write\xC3\xA9", exampleVerifier,
                                    exampleState);
    EXPECT_NE(request.authorizationURL.find("&client_id=a%26b%3Dc%23d%2Be%25f&"), std::string::npos)
        << request.authorizationURL;
    EXPECT_NE(request.authorizationURL.find("&scope=read%20write%C3%A9&"), std::string::npos)
        << request.authorizationURL;
}

TEST(VantryPKCERequest, CallbackChecks) {
    const auto request = exampleRequest();
    // Many rows extend this valid query with one more item, so what they add is the reason for
    // their rejection.
    const std::string good = "state=" + exampleState + "&code=abc";
    struct Case {
        const char* name;
        std::string url;
        std::optional<std::string> code; // none: rejected
    };
    // Text checks apply to the decoded code: a%2Fb%3D%C3%A9 comes back as a/b=é, while %0A, %FF
    // and the invisible U+200E are rejected although their escapes are well formed. Unknown items
    // such as x=1 or a bare y are tolerated, but state and code must each appear once with a
    // value, and an error item rejects the answer even beside a good code. Scheme, host and path
    // must match the redirect letter for letter.
    const Case cases[] = {
        {"the answer", callback(good), "abc"},
        {"items in another order, with others", callback("x=1&code=abc&state=" + exampleState + "&y"), "abc"},
        {"a code with escapes", callback("state=" + exampleState + "&code=a%2Fb%3D%C3%A9"), "a/b=\xC3\xA9"},
        {"a code of 4,096 bytes", callback("state=" + exampleState + "&code=" + std::string(4096, 'c')),
         std::string(4096, 'c')},
        {"a code of 4,097 bytes", callback("state=" + exampleState + "&code=" + std::string(4097, 'c')), {}},
        {"an error item", callback(good + "&error=access_denied"), {}},
        {"an error item without a value", callback(good + "&error"), {}},
        {"two codes", callback(good + "&code=def"), {}},
        {"two states", callback(good + "&state=" + exampleState), {}},
        {"no state", callback("code=abc"), {}},
        {"another state", callback("state=" + std::string(43, 't') + "&code=abc"), {}},
        {"a state without a value", callback("state&code=abc"), {}},
        {"no code", callback("state=" + exampleState), {}},
        {"an empty code", callback("state=" + exampleState + "&code="), {}},
        {"a code without a value", callback("state=" + exampleState + "&code"), {}},
        {"a code with a line feed", callback("state=" + exampleState + "&code=a%0Ab"), {}},
        {"a code with a format character", callback("state=" + exampleState + "&code=a%E2%80%8Eb"), {}},
        {"a code that is not UTF-8", callback("state=" + exampleState + "&code=a%FFb"), {}},
        {"a broken escape", callback("state=" + exampleState + "&code=a%G1"), {}},
        {"no query", redirect, {}},
        {"a port", "com.vantry.example://signin:80/callback?" + good, {}},
        {"an empty port", "com.vantry.example://signin:/callback?" + good, {}},
        {"a user", "com.vantry.example://me@signin/callback?" + good, {}},
        {"a fragment", callback(good) + "#top", {}},
        {"the host in other letters", "com.vantry.example://SignIn/callback?" + good, {}},
        {"the scheme in other letters", "com.Vantry.example://signin/callback?" + good, {}},
        {"another path", "com.vantry.example://signin/callback/?" + good, {}},
        {"another scheme", "com.vantry.other://signin/callback?" + good, {}},
        {"no host", "com.vantry.example:/callback?" + good, {}},
        {"a space", callback(good + " "), {}},
        {"too long", callback(good + "&pad=" + std::string(VantryPKCERequest::maximumCallbackBytes, 'p')), {}},
        {"empty", "", {}},
    };
    // One request serves the whole table, so reading a callback must not depend on the answers
    // read before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const auto code = request.authorizationCode(c.url);
            // Also guards the rejected rows: if such a URL returned a code, the filled optional
            // would differ from the row's empty one.
            EXPECT_EQ(std::optional(code), c.code);
        } catch (const VantryAuthenticationError& error) {
            EXPECT_EQ(c.code, std::nullopt);
            EXPECT_EQ(error.kind(), Kind::callbackRejected);
        }
    }
}

// The messages are compared word for word, so a change of wording has to be made here as well.
// They are fixed sentences that repeat nothing from the rejected URL.
TEST(VantryAuthenticationError, Descriptions) {
    EXPECT_STREQ(VantryAuthenticationError::callbackRejected().what(),
                 "The sign-in response could not be verified. Start sign-in again.");
    EXPECT_STREQ(VantryAuthenticationError::unavailable().what(),
                 "The system sign-in window could not be opened. Please try again.");
    EXPECT_STREQ(VantryAuthenticationError::alreadySigningIn().what(),
                 "A sign-in request is already open. Complete or cancel it first.");
}

namespace {

// Members are initialized in the order written, and the browser must exist before the
// authentication that is built on it; destruction runs in reverse. The authentication is optional
// so that a test can end it early with reset.
struct SignIn : testing::Test {
    platform::ManualMainLoop loop;
    platform::RecordingDesktopOpener browser;
    std::optional<VantryWebAuthentication> authentication{std::in_place, browser};

    // A sign-in left waiting ends with its object, and its task with the loop's next turn.
    void TearDown() override {
        // Resetting an optional that is already empty does nothing, so tests that ended the object
        // themselves can pass through here too.
        authentication.reset();
        loop.runPending();
    }

    // Only queues the sign-in: the browser is asked to open once the loop runs, which leaves room
    // to cancel first. The authentication must still be present, as dereferencing an empty
    // optional is undefined.
    platform::TaskHandle<std::string> start(VantryPKCERequest request) {
        return platform::startTask({&loop, nullptr}, authentication->authorize(std::move(request)));
    }

    // Turns a task's state into one short word or text for comparison. A finished task either
    // returns its code or rethrows its exception from result. The std::exception handler comes
    // last because, placed earlier, it would also catch the types derived from it.
    static std::string outcome(const platform::TaskHandle<std::string>& handle) {
        if (!handle.isFinished()) return "waiting";
        try {
            return "code " + handle.result();
        } catch (const platform::CancellationError&) {
            return "cancelled";
        } catch (const VantryAuthenticationError& error) {
            switch (error.kind()) {
            case Kind::callbackRejected: return "rejected";
            case Kind::unavailable: return "unavailable";
            case Kind::alreadySigningIn: return "already signing in";
            }
        } catch (const std::exception& error) {
            return std::string("error ") + error.what();
        }
        // Reached only when an authentication error carries a kind outside the three cases above;
        // the other paths have returned by now.
        return "?";
    }
};

} // namespace

TEST_F(SignIn, TheBrowserOpensTheRequestAndTheCallbackGivesTheCode) {
    const auto handle = start(exampleRequest());
    loop.runPending();
    ASSERT_EQ(browser.openedURLs, std::vector<std::string>{exampleRequest().authorizationURL});
    EXPECT_TRUE(authentication->isSigningIn());
    EXPECT_EQ(outcome(handle), "waiting");

    EXPECT_TRUE(authentication->handleCallback(callback("state=" + exampleState + "&code=the-code")));
    // The sign-in is over as soon as the callback is taken, but the waiting task learns its result
    // only when the loop runs again.
    EXPECT_FALSE(authentication->isSigningIn());
    loop.runPending();
    EXPECT_EQ(outcome(handle), "code the-code");
}

// A refused opening must also free the object, or later attempts would be told that a sign-in is
// already open.
TEST_F(SignIn, ABrowserThatCannotOpenIsUnavailable) {
    browser.accepts = false;
    const auto handle = start(exampleRequest());
    loop.runPending();
    EXPECT_EQ(outcome(handle), "unavailable");
    EXPECT_FALSE(authentication->isSigningIn());
}

TEST_F(SignIn, OneSignInAtATime) {
    const auto first = start(exampleRequest());
    // Both tasks are queued before the loop runs, and the one started first takes the place. The
    // second has its own state, so the callback below, which carries the first one's, can only be
    // meant for the first.
    const auto second = start(exampleRequest(exampleVerifier, std::string(43, 't')));
    loop.runPending();
    EXPECT_EQ(outcome(second), "already signing in");
    EXPECT_EQ(outcome(first), "waiting");
    // The refused sign-in must not open a browser window, nor disturb the one that is waiting.
    EXPECT_EQ(browser.openedURLs.size(), 1u);

    EXPECT_TRUE(authentication->handleCallback(callback("state=" + exampleState + "&code=first")));
    loop.runPending();
    EXPECT_EQ(outcome(first), "code first");
}

TEST_F(SignIn, ARejectedAnswerEndsTheSignIn) {
    const auto handle = start(exampleRequest());
    loop.runPending();
    // True means that the URL belonged to the pending sign-in, not that it succeeded: the error
    // item still makes the outcome a rejection.
    EXPECT_TRUE(authentication->handleCallback(callback("state=" + exampleState + "&error=access_denied")));
    loop.runPending();
    EXPECT_EQ(outcome(handle), "rejected");
}

// Only the sign-in's own state addresses it: a stray or forged URL, or the late answer of an
// earlier sign-in, changes nothing.
TEST_F(SignIn, AURLWithoutTheStateOfThePendingSignInIsIgnored) {
    const auto handle = start(exampleRequest());
    loop.runPending();
    for (const std::string& url :
         {callback("code=abc"), callback("state=" + std::string(43, 't') + "&code=abc"),
          callback("state=" + exampleState + "&state=" + exampleState + "&code=abc"), std::string("not a url")}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(authentication->handleCallback(url));
    }
    // Running the loop before checking gives a wrongly resumed task the chance to show itself.
    loop.runPending();
    EXPECT_EQ(outcome(handle), "waiting");
    EXPECT_TRUE(authentication->isSigningIn());
}

TEST_F(SignIn, ACallbackAfterCancelChangesNothing) {
    const auto first = start(exampleRequest());
    loop.runPending();
    authentication->cancel();
    EXPECT_FALSE(authentication->isSigningIn());
    loop.runPending();
    EXPECT_EQ(outcome(first), "cancelled");
    EXPECT_FALSE(authentication->handleCallback(callback("state=" + exampleState + "&code=late")));
    // Cancelling with nothing pending must leave the object usable, which the second sign-in below
    // confirms.
    authentication->cancel();

    // A new sign-in is not disturbed by the first one's late answer.
    const std::string secondState(43, 't');
    const auto second = start(exampleRequest(exampleVerifier, secondState));
    loop.runPending();
    // The first sign-in's answer arrives while the second is waiting. It must be turned away by
    // its state without using up the second, whose own answer is then accepted.
    EXPECT_FALSE(authentication->handleCallback(callback("state=" + exampleState + "&code=late")));
    EXPECT_TRUE(authentication->handleCallback(callback("state=" + secondState + "&code=second")));
    loop.runPending();
    EXPECT_EQ(outcome(first), "cancelled");
    EXPECT_EQ(outcome(second), "code second");
}

TEST_F(SignIn, CancellingTheAwaitingTaskEndsTheSignIn) {
    const auto handle = start(exampleRequest());
    loop.runPending();
    // Cancels through the task instead of the authentication object. The loop has to run before
    // the sign-in is seen to end, unlike the object's own cancel, which takes effect at once.
    handle.cancel();
    loop.runPending();
    EXPECT_EQ(outcome(handle), "cancelled");
    EXPECT_FALSE(authentication->isSigningIn());
    EXPECT_FALSE(authentication->handleCallback(callback("state=" + exampleState + "&code=late")));

    // Cancelled before it began: nothing opens.
    const auto early = start(exampleRequest());
    early.cancel();
    loop.runPending();
    EXPECT_EQ(outcome(early), "cancelled");
    // The one URL is from the first sign-in; the task cancelled early added none.
    EXPECT_EQ(browser.openedURLs.size(), 1u);
    EXPECT_FALSE(authentication->isSigningIn());
}

TEST_F(SignIn, ASignInOutlivedByItsTaskEndsCancelled) {
    const auto handle = start(exampleRequest());
    loop.runPending();
    // The object goes while its task still waits. The task must be resumed as cancelled, or it
    // would wait for an answer that can no longer come.
    authentication.reset();
    loop.runPending();
    EXPECT_EQ(outcome(handle), "cancelled");
    handle.cancel(); // its handler finds nothing left
    loop.runPending();
}

// The task's cancel only posts its handler's work; the object may go before the loop runs it.
// (On the heap, so that the sanitizer sees a use of the object after it went.)
TEST_F(SignIn, ATaskCancelledJustBeforeItsSignInGoesEndsCancelled) {
    auto owned = std::make_unique<VantryWebAuthentication>(browser);
    const auto handle = platform::startTask({&loop, nullptr}, owned->authorize(exampleRequest()));
    loop.runPending();
    // Without a sign-in really pending, the steps below would not exercise the case, so the test
    // stops here.
    ASSERT_TRUE(owned->isSigningIn());
    // The loop must not run between the cancel and the reset: the point is that the posted work
    // finds the object already gone.
    handle.cancel();
    owned.reset();
    loop.runPending();
    EXPECT_EQ(outcome(handle), "cancelled");
}

// The verifier and the code are secrets: they reach neither log, nor any error text, and the
// browser only ever sees the challenge.
TEST_F(SignIn, SecretsReachNoLog) {
    platform::RecordingSystemLog systemLog;
    // One known line shows that the recorder is capturing. The later comparison with exactly this
    // line then means that nothing else was logged, not that recording was off.
    platform::SystemLog::write(platform::SystemLog::Level::info, "test", "the recorder records");
    // The diagnostics are shared by the whole process, so text left by earlier tests is removed
    // first.
    VantryDiagnostics::shared().clear();

    // 9 characters plus 40 make 49, within the accepted 43 to 128, and the hyphen is allowed, so
    // the request is built normally with a text that is easy to search for.
    const std::string verifier = "VERIFIER-" + std::string(40, 'v');
    const std::string code = "SECRET-CODE-4711";
    std::vector<std::string> texts;
    // Runs one sign-in to its end and keeps the outcome text. The cancel after the answer ends a
    // sign-in that the answer left waiting, so that the next run does not find one still open.
    const auto run = [&](const std::string& answer) {
        const auto handle = start(exampleRequest(verifier));
        loop.runPending();
        authentication->handleCallback(answer);
        authentication->cancel();
        loop.runPending();
        texts.push_back(outcome(handle));
    };
    // The successful run has to come first, because the checks below treat the first text as the
    // one that may contain the code.
    run(callback("state=" + exampleState + "&code=" + code));
    // The verifier is placed in the error item's value, so an error message that quoted the answer
    // would reveal it.
    run(callback("state=" + exampleState + "&code=" + code + "&error=" + verifier));
    run(callback("state=" + exampleState + "&code=" + code + "&code=" + code));
    try {
        (void)exampleRequest(verifier).authorizationCode(callback("state=x&code=" + code));
    } catch (const std::exception& error) {
        texts.push_back(error.what());
    }
    // The added + makes the verifier invalid by character, not by length, so the refusal concerns
    // the secret itself and its message can be searched for it.
    const auto refused = securityError([&] { (void)exampleRequest(verifier + "+"); });
    ASSERT_TRUE(refused.has_value());
    texts.push_back(refused->what());
    // This text holds the code by design, being the result handed to the caller. That is why the
    // search over the texts starts at index 1.
    EXPECT_EQ(texts.front(), "code " + code);

    ASSERT_EQ(systemLog.lines(), std::vector<std::string>{"test: the recorder records"});
    // The challenge must be present as well as the verifier absent, which shows that the URL was
    // built from this verifier and carries only its hash.
    for (const auto& url : browser.openedURLs) {
        EXPECT_EQ(url.find(verifier), std::string::npos);
        EXPECT_NE(url.find(VantryPKCERequest::challenge(verifier)), std::string::npos);
    }
    const auto diagnostics = VantryDiagnostics::shared().text();
    for (const std::string& secret : {verifier, code}) {
        EXPECT_EQ(diagnostics.find(secret), std::string::npos);
        for (std::size_t index = 1; index < texts.size(); ++index)
            EXPECT_EQ(texts[index].find(secret), std::string::npos);
    }
}
