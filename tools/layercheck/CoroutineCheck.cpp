#include "tools/layercheck/CoroutineCheck.h"

#include "tools/layercheck/LayerCheck.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace layercheck {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view lambdaReason =
    "a lambda that captures by copy is made inside a co_await expression; name it before awaiting";
constexpr std::string_view bracedReason =
    "a braced temporary is made inside a co_await expression; name it before awaiting";

enum class Kind { word, number, literal, punctuation };

struct Token {
    Kind kind;
    std::string_view text;
    int line;
};

bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isWordChar(char c) { return isWordStart(c) || (c >= '0' && c <= '9'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

// The end of the quoted literal that opens at `at` (a " or '): past its closing quote, or at the
// end of its line when it has none.
std::size_t quotedEnd(std::string_view text, std::size_t at) {
    const char quote = text[at];
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == quote) {
            return i + 1;
        } else if (text[i] == '\n') {
            return i;
        }
    }
    return text.size();
}

// The end of the raw string whose opening quote is at `at`: R"delimiter( ... )delimiter".
std::size_t rawEnd(std::string_view text, std::size_t at) {
    const std::size_t open = text.find('(', at);
    if (open == std::string_view::npos) return text.size();
    const std::string closing = ")" + std::string(text.substr(at + 1, open - at - 1)) + "\"";
    const std::size_t close = text.find(closing, open);
    return close == std::string_view::npos ? text.size() : close + closing.size();
}

// The tokens of a C++ source: words (keywords included), numbers, literals and punctuation, each
// with its line; comments dropped. Only `::`, `->`, `&&` and `...` are joined of the multi-character
// operators (`>>` stays two closing angles).
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    int line = 1;
    std::size_t i = 0;
    const auto add = [&](Kind kind, std::size_t end) {
        tokens.push_back({kind, text.substr(i, end - i), line});
        line += static_cast<int>(std::count(text.begin() + i, text.begin() + end, '\n'));
        i = end;
    };
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == '\\') {
            ++i;
        } else if (c == '/' && next == '/') {
            i = std::min(text.find('\n', i), text.size());
        } else if (c == '/' && next == '*') {
            const std::size_t close = text.find("*/", i + 2);
            const std::size_t end = close == std::string_view::npos ? text.size() : close + 2;
            line += static_cast<int>(std::count(text.begin() + i, text.begin() + end, '\n'));
            i = end;
        } else if (isWordStart(c)) {
            std::size_t end = i;
            while (end < text.size() && isWordChar(text[end])) ++end;
            const std::string_view word = text.substr(i, end - i);
            const char after = end < text.size() ? text[end] : '\0';
            if (after == '"' && isOneOf(word, {"R", "u8R", "uR", "UR", "LR"})) {
                add(Kind::literal, rawEnd(text, end));
            } else if ((after == '"' || after == '\'') && isOneOf(word, {"u8", "u", "U", "L"})) {
                add(Kind::literal, quotedEnd(text, end));
            } else {
                add(Kind::word, end);
            }
        } else if (isDigit(c) || (c == '.' && isDigit(next))) {
            std::size_t end = i + 1;
            while (end < text.size()) {
                const char d = text[end];
                const char before = text[end - 1];
                const bool separator = d == '\'' && end + 1 < text.size() && isWordChar(text[end + 1]);
                const bool sign =
                    (d == '+' || d == '-') && std::string_view("eEpP").find(before) != std::string_view::npos;
                if (!isWordChar(d) && d != '.' && !separator && !sign) break;
                ++end;
            }
            add(Kind::number, end);
        } else if (c == '"' || c == '\'') {
            add(Kind::literal, quotedEnd(text, i));
        } else if (text.compare(i, 3, "...") == 0) {
            add(Kind::punctuation, i + 3);
        } else if ((c == ':' && next == ':') || (c == '-' && next == '>') || (c == '&' && next == '&')) {
            add(Kind::punctuation, i + 2);
        } else {
            add(Kind::punctuation, i + 1);
        }
    }
    return tokens;
}

bool is(const std::vector<Token>& tokens, std::size_t at, std::string_view text) {
    return at < tokens.size() && tokens[at].kind != Kind::literal && tokens[at].text == text;
}
bool isOpener(std::string_view text) { return text == "(" || text == "[" || text == "{"; }
bool isCloser(std::string_view text) { return text == ")" || text == "]" || text == "}"; }

// The index of the bracket that closes the one opened at `at` (any of (, [, {), or the end.
std::size_t matching(const std::vector<Token>& tokens, std::size_t at) {
    int depth = 0;
    for (std::size_t i = at; i < tokens.size(); ++i) {
        if (tokens[i].kind != Kind::punctuation) continue;
        if (isOpener(tokens[i].text)) ++depth;
        if (isCloser(tokens[i].text) && --depth == 0) return i;
    }
    return tokens.size();
}

// Whether the `[` at `at` opens a lambda: it does unless it follows something that can be
// subscripted (a name, a literal, `)` or `]`) or belongs to an attribute or a structured binding.
bool opensLambda(const std::vector<Token>& tokens, std::size_t at) {
    if (is(tokens, at + 1, "[")) return false; // [[attribute]]
    if (at == 0) return true;
    const Token& before = tokens[at - 1];
    if (before.text == "[") return false;
    if (before.kind == Kind::number || before.kind == Kind::literal) return false;
    if (before.kind == Kind::word)
        return isOneOf(before.text, {"return", "co_return", "co_await", "co_yield", "throw", "else", "do", "case"});
    if (before.text == ")" || before.text == "]") return false;
    if ((before.text == "&" || before.text == "&&") && at >= 2 && tokens[at - 2].text == "auto") return false;
    return true;
}

// Whether the capture list between the `[` at `open` and the `]` at `close` holds a capture by
// copy: anything but `this` or a capture that starts with `&`.
bool capturesByCopy(const std::vector<Token>& tokens, std::size_t open, std::size_t close) {
    std::size_t first = open + 1; // the first token of the current capture
    for (std::size_t i = open + 1; i <= close; ++i) {
        if (i < close && tokens[i].kind == Kind::punctuation && isOpener(tokens[i].text)) {
            i = matching(tokens, i);
            continue;
        }
        if (i < close && !is(tokens, i, ",")) continue;
        if (i > first) {
            const bool byReference = is(tokens, first, "&");
            const bool self = i == first + 1 && is(tokens, first, "this");
            if (!byReference && !self) return true;
        }
        first = i + 1;
    }
    return false;
}

// The `{` that opens the body of the lambda whose capture list closes at `close`, if there is one:
// past an optional template head, the parameters, the qualifiers and a trailing return type.
std::optional<std::size_t> lambdaBody(const std::vector<Token>& tokens, std::size_t close) {
    std::size_t i = close + 1;
    if (is(tokens, i, "<")) {
        int depth = 0;
        for (; i < tokens.size(); ++i) {
            if (is(tokens, i, "<")) ++depth;
            if (is(tokens, i, ">") && --depth == 0) break;
        }
        ++i;
    }
    for (; i < tokens.size(); ++i) {
        if (tokens[i].kind != Kind::punctuation) continue;
        if (tokens[i].text == "{") return i;
        if (tokens[i].text == "(" || tokens[i].text == "[") {
            i = matching(tokens, i);
        } else if (tokens[i].text == ";" || isCloser(tokens[i].text)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Whether the `{` at `at` (not a lambda body) makes a braced temporary.
bool opensBracedTemporary(const std::vector<Token>& tokens, std::size_t at) {
    if (at == 0) return false;
    const Token& before = tokens[at - 1];
    if (before.kind == Kind::word) {
        if (isOneOf(before.text, {"else",     "do",    "try",    "mutable",   "noexcept",  "const",    "volatile",
                                  "override", "final", "return", "co_return", "co_yield",  "requires", "namespace",
                                  "struct",   "class", "union",  "enum",      "constexpr", "consteval"}))
            return false;
        // A local type: struct Name {
        return !(at >= 2 && isOneOf(tokens[at - 2].text, {"struct", "class", "union", "enum"}));
    }
    return isOneOf(before.text, {">", "(", ","});
}

} // namespace

std::vector<AwaitViolation> checkAwaitTemporaries(const std::string& file, std::string_view text) {
    const std::vector<Token> tokens = tokenize(text);
    // Each line and reason once: the spans of nested co_awaits overlap.
    std::set<std::pair<int, std::string_view>> reported;
    std::vector<AwaitViolation> out;
    for (std::size_t start = 0; start < tokens.size(); ++start) {
        if (tokens[start].kind != Kind::word || tokens[start].text != "co_await") continue;
        if (start > 0 && tokens[start - 1].text == "operator") continue;
        std::set<std::size_t> bodies; // the `{` of each lambda body met in the span
        int depth = 0;
        for (std::size_t i = start + 1; i < tokens.size(); ++i) {
            const Token& token = tokens[i];
            if (token.kind != Kind::punctuation) continue;
            if (token.text == ";" && depth == 0) break;
            if (isCloser(token.text)) {
                if (depth == 0) break;
                --depth;
                continue;
            }
            if (!isOpener(token.text)) continue;
            ++depth;
            std::optional<std::string_view> reason;
            if (token.text == "[" && opensLambda(tokens, i)) {
                const std::size_t close = matching(tokens, i);
                if (close < tokens.size()) {
                    if (const auto body = lambdaBody(tokens, close)) bodies.insert(*body);
                    if (capturesByCopy(tokens, i, close)) reason = lambdaReason;
                }
            } else if (token.text == "{" && !bodies.contains(i) && opensBracedTemporary(tokens, i)) {
                reason = bracedReason;
            }
            if (reason && reported.emplace(token.line, *reason).second)
                out.push_back({file, token.line, std::string(*reason)});
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const AwaitViolation& a, const AwaitViolation& b) { return a.line < b.line; });
    return out;
}

std::vector<AwaitViolation> checkCoroutineTemporaries(const fs::path& root) {
    std::vector<AwaitViolation> out;
    for (const auto& file : sourceFiles(root)) {
        std::ifstream in(root / file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + (root / file).string());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto found = checkAwaitTemporaries(file, text);
        out.insert(out.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return out;
}

} // namespace layercheck
