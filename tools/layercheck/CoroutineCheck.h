#pragma once

// The coroutine check: temporaries that must not be made inside a co_await expression.
//
// g++ 12 (the compiler of Debian 12) destroys twice an aggregate or a lambda with captures that is
// made as a temporary inside a co_await expression, so that whatever they own is freed twice:
//
//     co_return co_await platform::runInBackground([name] { return name.size(); });
//     co_await f(Record{text});
//
// The same goes for an aggregate made with parentheses (`co_await f(Record(text))`), which the
// check cannot tell from a constructor call by reading tokens: that form is left to the writer.
// Naming the object first is safe (`auto job = [name] {...}; co_await run(std::move(job));`), and
// so are temporaries made by a constructor of a class that has one (`name + "-x"`,
// `std::string(...)`), lambdas that capture only by reference or `this`, and captureless lambdas.
//
// The check reads the sources as tokens, without comments and literals. From each co_await it
// takes the rest of the statement: up to the `;` at its own bracket depth or the closing bracket
// whose opener comes before the co_await. Lambda bodies inside that stretch are part of it. In it,
// it refuses
//   - a lambda introducer with any capture but `this`, `&` or `&name` (`[=]`, `[x]`, `[*this]`,
//     `[x = ...]`), told from a subscript by what comes before the `[`;
//   - a braced temporary: `Name{`, `Name<...>{`, `::Name{`, or a bare `{` that opens an argument.
// It errs towards refusing: a refusal that is not needed is mended by naming the temporary, a
// missed one crashes. Temporaries made before the co_await in the same statement
// (`f(Record{x}, co_await g())`) are not looked at.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace layercheck {

struct AwaitViolation {
    std::string file; // relative to the source root
    int line = 0;
    std::string reason;
};

// The refused temporaries of one source text; `file` is copied into each violation.
std::vector<AwaitViolation> checkAwaitTemporaries(const std::string& file, std::string_view text);

// The refused temporaries of every C and C++ source under the layer folders of `root`.
std::vector<AwaitViolation> checkCoroutineTemporaries(const std::filesystem::path& root);

} // namespace layercheck
