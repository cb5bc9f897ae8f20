/*
 * Checks how the kernel release and the distribution's name are read and joined into one system
 * line. The parsing functions take text and are tested with fixed samples, while the forms without
 * arguments read the running machine and are compared with uname or with each other, so the tests
 * hold on any distribution.
 */
#include "framework/foundation/VantrySystemDescription.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

// Parsing stops at the first thing that is not a number, and missing parts count as 0. In "6..4"
// the empty second part ends it, so the 4 is not moved up and the result is 6.0.0. Leading zeros
// go, and a fourth number is dropped.
TEST(SystemDescription, KernelVersionTakesTheLeadingThreeNumbers) {
    const struct {
        const char* release;
        const char* version;
    } cases[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"5.15.133.1-microsoft-standard-WSL2", "5.15.133"},
        {"6.8.0", "6.8.0"},
        {"6.10.14-arch1-1", "6.10.14"},
        {"6.9", "6.9.0"},
        {"6.9-rc3", "6.9.0"},
        {"6.", "6.0.0"},
        {"6", "6.0.0"},
        {"6..4", "6.0.0"},
        {"6.01.007", "6.1.7"},
        {"", "0.0.0"},
        {"generic", "0.0.0"},
        {"-6.1.0", "0.0.0"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(VantrySystemDescription::kernelVersion(test.release), test.version) << test.release;
}

TEST(SystemDescription, RunningKernelVersionComesFromItsRelease) {
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(VantrySystemDescription::kernelVersion(), VantrySystemDescription::kernelVersion(system.release));
    EXPECT_EQ(VantrySystemDescription::kernel(), std::string(system.sysname) + " " + system.release);
}

// The last PRETTY_NAME wins, and the key must start its line. Quotes are removed only as a
// matching pair, so an unbalanced one stays in the name. NAME is not used as a substitute: without
// PRETTY_NAME the result is empty.
TEST(SystemDescription, DistributionNameReadsPrettyName) {
    const struct {
        const char* contents;
        const char* name;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
        {"PRETTY_NAME=Arch\n", "Arch"},
        {"PRETTY_NAME=\"Ubuntu 24.04\"\r\n", "Ubuntu 24.04"},
        {"PRETTY_NAME=\"unbalanced\n", "\"unbalanced"},
        {"PRETTY_NAME=\"first\"\nPRETTY_NAME=\"second\"", "second"},
        {"  PRETTY_NAME=\"indented\"\nNAME=x\n", ""},
        {"NAME=x\n", ""},
        {"", ""},
    };
    for (const auto& test : cases)
        EXPECT_EQ(VantrySystemDescription::distributionName(test.contents), test.name) << test.contents;
}

// A machine may have no readable distribution name; the line is then the kernel alone, without a
// leading comma.
TEST(SystemDescription, SystemLineJoinsDistributionAndKernel) {
    const auto line = VantrySystemDescription::systemLine();
    const auto pretty = VantrySystemDescription::distributionName();
    const auto kernel = VantrySystemDescription::kernel();
    ASSERT_FALSE(kernel.empty());
    EXPECT_EQ(line, pretty.empty() ? kernel : pretty + ", " + kernel);
}

} // namespace
