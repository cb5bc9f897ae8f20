// SIGTERM and SIGINT reach the main loop, and the fatal signals' handlers stay untouched.
#include "platform/qt/QtTerminationSignals.h"
#include "tests/support/QtWaiting.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

void fatalHandler(int) {}

TEST(TerminationSignals, EachSignalReachesTheMainLoopAndTheOtherHandlersStay) {
    struct sigaction fatal {};
    fatal.sa_handler = fatalHandler;
    sigemptyset(&fatal.sa_mask);
    ASSERT_EQ(::sigaction(SIGSEGV, &fatal, nullptr), 0);

    std::vector<int> received;
    {
        platform::QtTerminationSignals signals_([&](int signal) { received.push_back(signal); });
        ASSERT_TRUE(signals_.installed());
        // One at a time per process.
        platform::QtTerminationSignals second([](int) {});
        EXPECT_FALSE(second.installed());

        ASSERT_EQ(::raise(SIGTERM), 0);
        // The handler only wrote to the pipe: nothing ran yet.
        EXPECT_TRUE(received.empty());
        ASSERT_EQ(::raise(SIGINT), 0);
        ASSERT_TRUE(test_support::waitFor([&] { return received.size() == 2; }));
        EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT}));

        struct sigaction now {};
        ::sigaction(SIGSEGV, nullptr, &now);
        EXPECT_EQ(now.sa_handler, &fatalHandler);
    }
    // Gone: the previous dispositions are back.
    struct sigaction term {};
    ::sigaction(SIGTERM, nullptr, &term);
    EXPECT_EQ(term.sa_handler, SIG_DFL);

    // A new one works again after the first went.
    std::vector<int> later;
    platform::QtTerminationSignals again([&](int signal) { later.push_back(signal); });
    ASSERT_TRUE(again.installed());
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(test_support::waitFor([&] { return !later.empty(); }));
    EXPECT_EQ(later, std::vector<int>{SIGTERM});
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
