// The source checks on small planted trees and snippets: what they let through and what they refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tools/layercheck/CoroutineCheck.h"
#include "tools/layercheck/LayerCheck.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh, correctly layered source tree and the module map that goes with it. A
// test then plants the one file it is about, so whatever the checks report must come from that
// file.
class PlantedTree : public ::testing::Test {
protected:
    void SetUp() override {
        // platform/core <- framework/foundation <- app/care; app/behaviour links platform/core only.
        modules_ = {{"platform/core", {}},
                    {"framework/foundation", {"platform/core"}},
                    {"app/care", {"framework/foundation", "platform/core"}},
                    {"app/behaviour", {"platform/core"}},
                    {"tests/care", {"app/care", "framework/foundation", "platform/core"}}};
        plant("platform/core/Clock.h", "#pragma once\n");
        plant("framework/foundation/Log.h", "#include \"platform/core/Clock.h\"\n");
        // The standard header and "Local.h" belong to no module of the map, and a file may include
        // headers of its own module. None of these may be reported, although Engine.h and Local.h
        // are never planted.
        plant("app/care/Engine.cpp", "#include \"app/care/Engine.h\"\n#include \"framework/foundation/Log.h\"\n"
                                     "#include <vector>\n#include \"Local.h\"\n");
        plant("app/behaviour/Walk.cpp", "#include \"platform/core/Clock.h\"\n");
        plant("tests/care/EngineTests.cpp", "#include \"app/care/Engine.h\"\n");
    }
    void plant(const std::string& file, const std::string& text) {
        fs::create_directories((root_ / file).parent_path());
        std::ofstream(root_ / file) << text;
    }

    test_support::TempFolder folder_{"layers"};
    // This is taken from folder_, so folder_ has to be declared first: members are initialised in
    // the order of their declaration.
    const fs::path& root_ = folder_.path();
    layercheck::ModuleMap modules_;
};

TEST_F(PlantedTree, AWellLayeredTreePasses) { EXPECT_TRUE(layercheck::check(root_, modules_).empty()); }

TEST_F(PlantedTree, RefusesEachWrongInclude) {
    struct Case {
        std::string file;
        std::string include;
        std::string reason;
    };
    // The first three break the order of the layers, and that reason is given although the modules
    // are not linked either. The last two obey the order: app/care is in the same layer and
    // framework/foundation in a lower one, so only the missing link refuses them. The Deep folder
    // still counts as part of app/behaviour.
    const std::vector<Case> cases = {
        {"platform/core/Bad.cpp", "app/care/Engine.h", "a lower layer includes a higher one"},
        {"framework/foundation/Bad.h", "app/behaviour/Walk.h", "a lower layer includes a higher one"},
        {"app/care/Bad.cpp", "tests/care/Helper.h", "a lower layer includes a higher one"},
        {"app/behaviour/Bad.cpp", "app/care/Engine.h", "\"app/behaviour\" does not link \"app/care\""},
        {"app/behaviour/Deep/Bad.cpp", "framework/foundation/Log.h",
         "\"app/behaviour\" does not link \"framework/foundation\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        plant(c.file, "// a planted include\n  #  include \"" + c.include + "\" // here\n");
        const auto violations = layercheck::check(root_, modules_);
        ASSERT_EQ(violations.size(), 1u);
        EXPECT_EQ(violations[0].file, c.file);
        EXPECT_EQ(violations[0].line, 2);
        EXPECT_EQ(violations[0].include, c.include);
        EXPECT_EQ(violations[0].reason, c.reason);
        // The file is removed so that the next round again finds exactly one violation.
        fs::remove(root_ / c.file);
    }
}

TEST_F(PlantedTree, ReadsTheBuildsMap) {
    // Tabs separate the fields: first the module, then the modules it links. The second line ends
    // in a tab, which must mean no links and not one link with an empty name.
    plant("map.txt", "app/care\tframework/foundation\tplatform/core\nplatform/core\t\n");
    const auto map = layercheck::readModuleMap(root_ / "map.txt");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("app/care"), (std::set<std::string>{"framework/foundation", "platform/core"}));
    EXPECT_TRUE(map.at("platform/core").empty());
    // A map that cannot be opened throws, so a wrong path is not mistaken for a build without
    // modules.
    EXPECT_THROW(layercheck::readModuleMap(root_ / "missing.txt"), std::runtime_error);
}

// The coroutine check's findings in a text, "LINE kind" each ("3 lambda", "5 braced"), space separated.
std::string awaitFindings(const std::string& text) {
    std::string found;
    // Findings keep the order in which the check returns them, so the expected strings below fix
    // the order as well as the number.
    for (const auto& v : layercheck::checkAwaitTemporaries("x.cpp", text)) {
        EXPECT_EQ(v.file, "x.cpp");
        // Any reason without the word "lambda" counts as braced, so a new kind of finding would
        // need its own branch here.
        const bool lambda = v.reason.find("lambda") != std::string::npos;
        found += (found.empty() ? "" : " ") + std::to_string(v.line) + (lambda ? " lambda" : " braced");
    }
    return found;
}

TEST(CoroutineCheck, RefusesTemporariesThatGcc12FreesTwice) {
    struct Case {
        std::string text;
        std::string found;
    };
    const std::vector<Case> cases = {
        {"co_return co_await platform::runInBackground([name] { return name.size(); });", "1 lambda"},
        {"co_await f(Record{text});", "1 braced"},
        {"co_await f(::Record{text});", "1 braced"},
        {"co_await f(Pair<int, std::string>{1, text});", "1 braced"},
        {"co_await f({text});", "1 braced"},
        {"co_await f(a, {text});", "1 braced"},
        {"co_await run([=] { return 1; });", "1 lambda"},
        {"co_await run([*this] { step(); });", "1 lambda"},
        {"co_await run([&, name] { use(name); });", "1 lambda"},
        {"co_await run([this, job = std::move(job)]() mutable { job(); });", "1 lambda"},
        {"co_await run([...names = std::move(names)] {});", "1 lambda"},
        // The statement runs on across lines and past a subscript, a number with separators and a
        // lambda body's own statements.
        {"auto v = co_await f(items[0],\n    1'000, Record{text});", "2 braced"},
        {"co_await run([&] {\n    int a = 1;\n    return a;\n}, [name] {});", "4 lambda"},
        {"co_await run([&] { int a = 1; use(Record{a}); });", "1 braced"},
        {"co_await run([&]() -> int {\n    post([copy] { use(copy); });\n    return 0;\n});", "2 lambda"},
        // Inside a condition, up to its closing parenthesis.
        {"if (co_await f(Record{x})) {\n}", "1 braced"},
        {"while (!co_await f([x] {})) step();", "1 lambda"},
        // A nested co_await is reported once.
        {"co_await f(co_await g(Record{x}));", "1 braced"},
        // Literals and comments before it do not hide it.
        {"auto s = R\"(co_await \"\n)\";\nauto c = '\\'';\n/* \" */ co_await f(Record{x});", "4 braced"},
        {"auto s = u8\"\\\"\"; co_await f(Record{x}); // co_await", "1 braced"},
        {"auto s = R\"(\")\"; co_await f(Record{x});", "1 braced"},
        {"co_await f(Record{x}, [y] {});\nco_await g(Other{z});", "1 braced 1 lambda 2 braced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(awaitFindings(c.text), c.found);
    }
}

TEST(CoroutineCheck, LetsThroughWhatIsSafe) {
    // Many of these differ from a refused case by one detail: std::string(name) uses parentheses
    // where Record{text} uses braces, and [this] copies a pointer where [*this] copies the object.
    // Subscripts, [[maybe_unused]] and the binding [k, v] look like capture lists, and blocks and
    // type bodies look like braced values, so brackets must be judged by what surrounds them.
    const std::vector<std::string> cases = {
        // Named first.
        "auto job = [name] { return name.size(); };\nco_return co_await platform::runInBackground(std::move(job));",
        "Record record{text};\nco_await f(std::move(record));",
        // Made by a constructor.
        "co_await f(name + \"-x\");",
        "co_await f(std::string(name));",
        "co_await f(std::function<int()>(job));",
        // Captures by reference or `this`, or none.
        "co_await run([this] { step(); });",
        "co_await run([&] { step(); });",
        "co_await run([&x, &y = z, &...rest] { step(); });",
        "co_await run([&, this] { step(); });",
        "co_return co_await platform::runInBackground([](std::stop_token) { return 42; });",
        "co_await run([]<class T>(T value) -> std::vector<T> { return {value}; });",
        "co_await run([&]() mutable noexcept { step(); });",
        // Subscripts.
        "co_await f(items[index]);",
        "co_await f(table[name][0], get()[i], \"ab\"[1], map.at(k)[j]);",
        // Blocks, attributes and bindings inside a lambda body.
        ("co_await run([&] {\n  if (a) { x(); } else { y(); }\n  try { z(); } catch (...) {}\n  do { w(); } while "
         "(0);\n});"),
        "co_await run([&] { [[maybe_unused]] int a = 0; for (const auto& [k, v] : map) use(k, v); });",
        "co_await run([&] { struct Local { int a; }; enum class E { a }; });",
        // After the statement or the enclosing bracket ends.
        "co_await f(x); Record r{x}; auto l = [y] {};",
        "co_await run([&] { int a = 1; return a; }); Record{x};",
        "if (co_await ready()) { Record r{x}; }",
        "use(co_await f()); [name] {}();",
        // Only in comments and literals.
        "// co_await f(Record{x});\n/* co_await run([name] {}); */",
        "log(\"co_await f(Record{x})\"); auto r = R\"tag(\" co_await run([name] {}); \")tag\";",
        "auto c = '['; auto d = L'{';",
        // The awaitable's operator, not an await.
        "Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(awaitFindings(text), "");
    }
}

TEST_F(PlantedTree, TheCoroutineCheckReadsEveryLayerFolder) {
    const std::string bad = "Task<int> f() {\n    co_return co_await g(Record{1});\n}\n";
    plant("app/care/Bad.cpp", bad);
    plant("tests/care/Bad.h", "// a test\n" + bad);
    plant("scripts/Bad.cpp", bad);    // outside the layers
    plant("app/care/Notes.txt", bad); // not a source
    // This check takes only the root and no module map, because it depends on the folders and the
    // file endings and not on what links what.
    const auto violations = layercheck::checkCoroutineTemporaries(root_);
    ASSERT_EQ(violations.size(), 2u);
    // Reading the results by index relies on files under app being reported before those under
    // tests.
    EXPECT_EQ(violations[0].file, "app/care/Bad.cpp");
    EXPECT_EQ(violations[0].line, 2);
    EXPECT_EQ(violations[1].file, "tests/care/Bad.h");
    EXPECT_EQ(violations[1].line, 3);
}

} // namespace
