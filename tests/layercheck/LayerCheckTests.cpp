// The layer check on small planted trees: what it lets through and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "tools/layercheck/LayerCheck.h"

namespace {

namespace fs = std::filesystem;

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
        fs::remove(root_ / c.file);
    }
}

TEST_F(PlantedTree, ReadsTheBuildsMap) {
    plant("map.txt", "app/care\tframework/foundation\tplatform/core\nplatform/core\t\n");
    const auto map = layercheck::readModuleMap(root_ / "map.txt");
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("app/care"), (std::set<std::string>{"framework/foundation", "platform/core"}));
    EXPECT_TRUE(map.at("platform/core").empty());
    EXPECT_THROW(layercheck::readModuleMap(root_ / "missing.txt"), std::runtime_error);
}

} // namespace
