/*
 * Drives a desktop icon reader by hand: a test starts reads, moves the loop's time, lets queued
 * work run and checks what reached completions. A read has two background steps, an access
 * question and then the query for positions, and the query is queued once the access answer has
 * been delivered. answer() takes one such step and answerAll() goes on until no work is queued, so
 * a test can stop between the two to cancel, replace or time out the read. The last test uses real
 * files and a pool thread instead.
 */
#include "app/stage/DesktopIconReader.h"

#include "platform/core/testing/ManualBackgroundWork.h"
#include "platform/core/testing/ManualMainLoop.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>
#include <thread>

namespace tumbletoe {
namespace {

using Points = std::vector<glm::dvec2>;

// A source whose answers the test sets; it counts what it was asked.
class ScriptedSource final : public DesktopItemSource {
public:
    int status = 0;
    Points points{{10, 20}, {30, 40}};
    std::optional<int> failure;
    bool throwSystemError = false;

    mutable std::vector<bool> asked; // mayAsk of each access question
    // Cancelled calls count too, since positions() raises this before it looks at the token. A
    // count of 0 therefore proves that the query was never called, not just that it gave up early.
    mutable int reads = 0;

    int authorization(bool mayAsk) const override {
        asked.push_back(mayAsk);
        return status;
    }
    // The order of the checks ranks the outcomes: a cancel wins over a system error, and that over
    // failure. The points are copied at the call, so a test may change them until the query runs.
    Points positions(const std::stop_token& cancelled) const override {
        ++reads;
        if (cancelled.stop_requested()) throw DesktopIconError(DesktopIconError::cancelled);
        if (throwSystemError) throw std::system_error(EIO, std::generic_category());
        if (failure) throw DesktopIconError(*failure);
        return points;
    }
};

// Failures arrive with an empty list as well, so text is what tells them apart: without it, empty
// points mean a desktop that has no icons.
struct Completion {
    Points points;
    std::optional<std::string> text;
};

class DesktopIconReaderTest : public ::testing::Test {
protected:
    // Members are initialized in this order, and makeReader() uses the loop, the work, the source
    // and the channel, so these must stay above reader. completions may follow it, because the
    // callback touches it only when a read ends.
    platform::ManualMainLoop loop;
    platform::ManualBackgroundWork work{loop};
    std::shared_ptr<ScriptedSource> source = std::make_shared<ScriptedSource>();
    std::string channel = "development";
    std::unique_ptr<DesktopIconReader> reader = makeReader();
    std::vector<Completion> completions;

    std::unique_ptr<DesktopIconReader> makeReader() {
        // The channel is looked up when the reader calls the function, so a test can switch the
        // edition of a reader that already exists.
        auto made = std::make_unique<DesktopIconReader>(loop, work, source, [this] { return channel; });
        made->onCompletion = [this](Points points, std::optional<std::string> text) {
            completions.push_back({std::move(points), std::move(text)});
        };
        return made;
    }
    // Lets the background work answer and its answers arrive, once round.
    void answer() {
        // The work goes first so that its answers are there for the loop to deliver. Work queued
        // by a delivered answer stays for the next round, which is how a test halts between the
        // access question and the query.
        work.runAll();
        loop.runPending();
    }
    void answerAll() {
        while (work.queuedCount() > 0) answer();
    }
};

TEST_F(DesktopIconReaderTest, AnActiveReaderReadsAtOnceThenEveryThirtySeconds) {
    reader->setActive(true);
    reader->setActive(true);
    EXPECT_TRUE(reader->refreshTimer.isActive());
    answerAll();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].points, source->points);
    EXPECT_FALSE(completions[0].text);
    EXPECT_EQ(source->asked, std::vector<bool>{false});

    loop.advance(29.9);
    answerAll();
    EXPECT_EQ(completions.size(), 1u);
    loop.advance(0.1);
    answerAll();
    EXPECT_EQ(completions.size(), 2u);
    loop.advance(30);
    answerAll();
    EXPECT_EQ(completions.size(), 3u);

    reader->setActive(false);
    EXPECT_FALSE(reader->refreshTimer.isActive());
    loop.advance(90);
    answerAll();
    EXPECT_EQ(completions.size(), 3u);
}

TEST_F(DesktopIconReaderTest, ATickWhileAReadIsUnderWayStartsNoOther) {
    reader->setActive(true);
    answerAll();
    // The tick falls at 30 s. The read begun at 25 s has its query queued by then, and its
    // deadline, 10 s after the access answer, comes at 35 s, so it is still under way.
    loop.advance(25);
    reader->readPositions(true);
    answer(); // the query of this read still runs at the tick
    loop.advance(5);
    answerAll();
    EXPECT_EQ(source->asked, (std::vector<bool>{false, true}));
    EXPECT_EQ(completions.size(), 2u);
}

TEST_F(DesktopIconReaderTest, OwnerStoppingTheRefreshTimerStopsThePeriodicReads) {
    reader->setActive(true);
    answerAll();
    reader->refreshTimer.reset();
    loop.advance(60);
    answerAll();
    EXPECT_EQ(completions.size(), 1u);
    // Active again afterwards: a new timer, and a read at once.
    reader->setActive(true);
    answerAll();
    EXPECT_EQ(completions.size(), 2u);
}

TEST_F(DesktopIconReaderTest, DeadlinesAreTenSecondsOrSixtyForAReadTheUserAskedFor) {
    for (const bool asked : {false, true}) {
        completions.clear();
        reader->readPositions(asked);
        const double seconds = asked ? 60 : 10;
        // Nothing runs the queued access question, so all this time is spent waiting for it: 9.99
        // s and then 10 s for a plain read, 59.99 s and then 60 s for the other.
        loop.advance(seconds - 0.01);
        EXPECT_TRUE(completions.empty());
        loop.advance(0.01);
        ASSERT_EQ(completions.size(), 1u) << asked;
        EXPECT_EQ(completions[0].points, Points{});
        EXPECT_EQ(
            completions[0].text,
            "The desktop did not reply in time. Icon positions will update automatically while your pet is active.");
        EXPECT_FALSE(reader->isReading());
        // The late answer of the expired read is dropped.
        answerAll();
        // Draining the queue also readies the next pass, because a question still out would hold
        // back the next read.
        EXPECT_EQ(completions.size(), 1u);
    }
}

TEST_F(DesktopIconReaderTest, TheReadGetsTenSecondsOfItsOwnOnceAccessIsAnswered) {
    reader->readPositions(true);
    loop.advance(40);
    answer(); // access answered at 40 s: the read's own deadline falls at 50 s, not at 60 s
    EXPECT_EQ(work.queuedCount(), 1u);
    loop.advance(9.99);
    EXPECT_TRUE(completions.empty());
    loop.advance(0.01);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].text, DesktopIconReader::deadlineText);
    answerAll();
    EXPECT_EQ(completions.size(), 1u);
    EXPECT_EQ(source->reads, 0); // the deadline cancelled the query before it ran
}

TEST_F(DesktopIconReaderTest, StoppingDuringAReadReportsNothingAndCancelsTheQuery) {
    reader->setActive(true);
    answer(); // access answered, the query queued
    reader->setActive(false);
    answerAll();
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(source->reads, 0); // the query, cancelled before it ran, never ran
    // 120 s would cover the longest deadline, 60 s, and four ticks of 30 s, so neither kind of
    // timer can have been left behind.
    loop.advance(120);
    EXPECT_TRUE(completions.empty());
}

TEST_F(DesktopIconReaderTest, ANewerReadReplacesTheOneUnderWay) {
    reader->readPositions(false);
    answer();
    source->points = {{1, 2}};
    reader->readPositions(false); // the first query still waits to run: it ends cancelled
    answerAll();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].points, (Points{{1, 2}}));
    // Both queries would have returned the new points, so the count is what shows that the first
    // was skipped.
    EXPECT_EQ(source->reads, 1);
}

TEST_F(DesktopIconReaderTest, ReadsAskedForDuringTheAccessQuestionWaitForItsAnswer) {
    // One the user asks for is replayed, with its own deadline of 60 s; the first answer is dropped.
    reader->readPositions(false);
    reader->readPositions(true);
    answer();
    // The plain read's 10 s are long over by now and the replayed one's 60 s are not: the silence
    // shows that the first deadline went with the first read.
    loop.advance(59);
    EXPECT_TRUE(completions.empty());
    answerAll();
    EXPECT_EQ(source->asked, (std::vector<bool>{false, true}));
    EXPECT_EQ(completions.size(), 1u);

    // A plain one is dropped while the running request stands.
    source->asked.clear();
    completions.clear();
    reader->readPositions(false);
    reader->readPositions(false);
    answerAll();
    EXPECT_EQ(source->asked, std::vector<bool>{false});
    EXPECT_EQ(completions.size(), 1u);

    // ... and replayed when that request was cancelled meanwhile.
    source->asked.clear();
    completions.clear();
    reader->readPositions(false);
    reader->cancelRequest();
    reader->readPositions(false);
    answerAll();
    // The first false is the question of the cancelled request, which was already queued and still
    // runs; the second is the replay. The cancelled request reports nothing, hence one completion.
    EXPECT_EQ(source->asked, (std::vector<bool>{false, false}));
    EXPECT_EQ(completions.size(), 1u);

    // A cancel forgets what was deferred.
    source->asked.clear();
    completions.clear();
    reader->readPositions(false);
    reader->readPositions(true);
    reader->cancelRequest();
    answerAll();
    EXPECT_EQ(source->asked, std::vector<bool>{false});
    EXPECT_TRUE(completions.empty());
}

TEST_F(DesktopIconReaderTest, FailuresGiveOneTextAndSetTheFlags) {
    struct Case {
        int status;              // of the access question
        std::optional<int> read; // the query's failure
        bool needs, denied, retry;
        std::string text;
    };
    const std::vector<Case> cases{
        {DesktopIconError::noSource, std::nullopt, false, false, false,
         "This desktop does not keep icon positions that can be read. Icon positions will update automatically when "
         "it does."},
        {0, DesktopIconError::noPosition, false, false, false,
         "The desktop could not read desktop icon positions (error -1700). Your pet will keep exploring normally."},
        {0, EACCES, false, false, false,
         "The desktop could not read desktop icon positions (error 13). Your pet will keep exploring normally."},
        {0, DesktopIconError::timedOut, false, false, false, DesktopIconReader::deadlineText},
        {0, DesktopIconError::declined, false, false, true,
         "The desktop declined to share desktop icon positions (error -10005). You can retry while the desktop is "
         "available."},
        {0, DesktopIconError::busy, false, false, true,
         "The desktop declined to share desktop icon positions (error -10004). You can retry while the desktop is "
         "available."},
        {DesktopIconError::notAllowed, std::nullopt, true, true, false,
         "Reading the desktop's icon positions was not allowed. Allow Pemberfold Tumbletoe to read the desktop's "
         "settings files."},
        {0, DesktopIconError::needsAccess, true, false, false,
         "Allow reading the desktop's icon positions to notice desktop icons. Files are never opened or moved."},
    };
    for (const Case& c : cases) {
        completions.clear();
        source->status = c.status;
        source->failure = c.read;
        // One reader serves all rows, so a flag left by the row before must be cleared: busy sets
        // canRetryRead and notAllowed expects it false, notAllowed sets permissionWasDenied and
        // needsAccess expects it false.
        reader->readPositions(false);
        answerAll();
        ASSERT_EQ(completions.size(), 1u) << c.text;
        EXPECT_EQ(completions[0].points, Points{});
        EXPECT_EQ(completions[0].text, c.text);
        EXPECT_EQ(reader->needsPermission, c.needs) << c.text;
        EXPECT_EQ(reader->permissionWasDenied, c.denied) << c.text;
        EXPECT_EQ(reader->canRetryRead, c.retry) << c.text;
    }

    // A system error carries its own number; a success clears the retry flag.
    completions.clear();
    source->status = 0;
    // The flag is raised first so that the false after the system error shows a change. The same
    // is done again further down for the success.
    source->failure = DesktopIconError::declined;
    reader->readPositions(false);
    answerAll();
    EXPECT_TRUE(reader->canRetryRead);
    source->failure.reset();
    source->throwSystemError = true;
    reader->readPositions(false);
    answerAll();
    EXPECT_FALSE(reader->canRetryRead);
    EXPECT_EQ(completions.back().text,
              "The desktop could not read desktop icon positions (error 5). Your pet will keep exploring normally.");
    source->throwSystemError = false;
    source->failure = DesktopIconError::declined;
    reader->readPositions(false);
    answerAll();
    source->failure.reset();
    reader->readPositions(false);
    answerAll();
    EXPECT_FALSE(reader->canRetryRead);
    EXPECT_EQ(completions.back().points, source->points);
    EXPECT_FALSE(completions.back().text);
}

TEST_F(DesktopIconReaderTest, AnEmptyDesktopIsAnEmptyListWithoutText) {
    source->points.clear();
    reader->readPositions(false);
    answerAll();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].points, Points{});
    EXPECT_FALSE(completions[0].text);
}

TEST_F(DesktopIconReaderTest, OtherEditionsReportUnavailableAndNeverRead) {
    channel = "appstore";
    reader->setActive(true);
    EXPECT_FALSE(reader->refreshTimer.isActive());
    EXPECT_EQ(loop.timerCount(), 0u);
    EXPECT_TRUE(completions.empty());
    reader->readPositions(true);
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].text, "Desktop icon curiosity is unavailable in this edition.");
    answerAll();
    EXPECT_TRUE(source->asked.empty());

    // An edition that changes stops the reading.
    channel = "retail";
    reader->setActive(true);
    answerAll();
    EXPECT_EQ(completions.size(), 2u);
    channel = "appstore";
    // The edition is checked again at this call, so the one that starts the reading elsewhere
    // stops the timer here.
    reader->setActive(true);
    EXPECT_FALSE(reader->refreshTimer.isActive());
}

TEST_F(DesktopIconReaderTest, ACompletionMayStartTheNextRead) {
    int rounds = 0;
    reader->onCompletion = [&](Points, std::optional<std::string>) {
        // This runs inside the reader's own callback, so the reader must be ready to take a new
        // read by the time it calls. Rounds 1 and 2 start another; round 3 does not, which lets
        // answerAll() end.
        if (++rounds < 3) reader->readPositions(false);
    };
    reader->readPositions(false);
    answerAll();
    EXPECT_EQ(rounds, 3);
    EXPECT_FALSE(reader->isReading());
}

TEST_F(DesktopIconReaderTest, AnswersAfterTheReaderHasGoneAreDropped) {
    reader->setActive(true);
    answer();
    reader->readPositions(true);
    // The first read's query and the second read's question have been queued but not run, and the
    // refresh timer is set. What is left runs below with the reader gone, while the source lives
    // on through the fixture's pointer.
    reader.reset();
    answerAll();
    loop.advance(120);
    EXPECT_TRUE(completions.empty());
    EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(DesktopIconReaderFiles, ReadsTheDesktopsFilesOnAWorkerThread) {
    const test_support::TempFolder home("icon-reader");
    std::filesystem::create_directories(home / "Desktop");
    std::ofstream(home / "Desktop" / "notes.txt") << "";
    std::filesystem::create_directories(home / ".config" / "pcmanfm-qt" / "default");
    std::ofstream(home / ".config" / "pcmanfm-qt" / "default" / "desktop-items-0.conf")
        << "[notes.txt]\npos=@Point(64 32)\n[gone.txt]\npos=@Point(1 1)\n";

    platform::ManualMainLoop loop;
    platform::ThreadPoolWork pool(loop, 1);
    DesktopIconReader reader(loop, pool,
                             std::make_shared<DesktopItemFiles>(DesktopItemFolders{home.path(), home / ".config"}),
                             [] { return std::string("retail"); });
    std::optional<Completion> result;
    reader.onCompletion = [&](Points points, std::optional<std::string> text) {
        result = Completion{std::move(points), std::move(text)};
    };
    reader.readPositions(false);
    // The loop's time stands still, so no deadline falls; ctest's timeout guards a hang.
    while (!result) {
        // Answers from the pool thread arrive through the loop, so this thread has to keep running
        // it; the short sleep keeps the wait from spinning.
        loop.runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(result->points, (Points{{64, 32}}));
    EXPECT_FALSE(result->text);
}

} // namespace
} // namespace tumbletoe
