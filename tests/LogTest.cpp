#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "util/Log.h"
#include "util/LogLevel.h"

using nix::LogLevel;

namespace {

class Logging : public LogCapture {};

TEST_F(Logging, EachChainIsOneRecordAtItsLevel) {
    const std::vector<std::pair<nix::Log& (*)(nix::Log&), LogLevel>> levels = {
        {nix::trace, LogLevel::Trace}, {nix::debug, LogLevel::Debug}, {nix::info, LogLevel::Info},
        {nix::warn, LogLevel::Warn},   {nix::error, LogLevel::Error},
    };
    for (const auto& [manipulator, level] : levels) {
        nix::log << manipulator << "piece " << std::string("and") << std::string_view(" more")
                 << nix::endl;
    }
    nix::log << nix::warn << nix::endl;

    std::vector<LogRecord> expected;
    for (const auto& [manipulator, level] : levels)
        expected.push_back({level, "piece and more"});
    expected.push_back({LogLevel::Warn, ""});
    EXPECT_EQ(records, expected);
}

TEST_F(Logging, WritesEveryKindOfNumberInDecimal) {
    struct Case {
        std::function<void()> piece;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[] { nix::log << -5; }, "-5"},
        {[] { nix::log << 5u; }, "5"},
        {[] { nix::log << -7L; }, "-7"},
        {[] { nix::log << 4294967296UL; }, "4294967296"},
        {[] { nix::log << std::numeric_limits<long long>::min(); }, "-9223372036854775808"},
        {[] { nix::log << std::numeric_limits<unsigned long long>::max(); },
         "18446744073709551615"},
        {[] { nix::log << static_cast<short>(-3); }, "-3"},
        {[] { nix::log << static_cast<std::uint8_t>(200); }, "200"},
        {[] { nix::log << static_cast<std::int8_t>(-8); }, "-8"},
        {[] { nix::log << std::numeric_limits<std::uint32_t>::max(); }, "4294967295"},
        {[] { nix::log << 2.5; }, "2.5"},
        {[] { nix::log << 0.1; }, "0.1"},
        {[] { nix::log << -1e300; }, "-1e+300"},
        {[] { nix::log << true << false; }, "truefalse"},
        {[] { nix::log << 'c'; }, "c"},
        {[] { nix::log << static_cast<const char*>(nullptr); }, "(null)"},
    };
    for (const auto& c : cases) {
        records.clear();
        nix::log << nix::warn << "[";
        c.piece();
        nix::log << "]" << nix::endl;
        EXPECT_EQ(records, (std::vector<LogRecord>{{LogLevel::Warn, "[" + c.text + "]"}}));
    }
}

// The last level of a record decides; the pieces before it are kept either way.
TEST_F(Logging, ALevelMidRecordDecidesTheWholeRecord) {
    nix::Log::setThreshold(LogLevel::Info);
    nix::log << nix::trace << "first " << 1 << ", " << nix::warn << "then " << 2 << nix::endl;
    nix::log << nix::error << "kept\n" << nix::error << "  second line" << nix::endl;
    nix::log << nix::warn << "dropped " << nix::debug << "at debug" << nix::endl;
    EXPECT_EQ(records, (std::vector<LogRecord>{{LogLevel::Warn, "first 1, then 2"},
                                               {LogLevel::Error, "kept\n  second line"}}));
}

TEST_F(Logging, TheThresholdDropsLessSevereRecordsWhole) {
    struct Case {
        LogLevel threshold;
        std::vector<LogRecord> kept;
    };
    const std::vector<Case> cases = {
        {LogLevel::Error, {{LogLevel::Error, "e"}}},
        {LogLevel::Warn, {{LogLevel::Warn, "w"}, {LogLevel::Error, "e"}}},
        {LogLevel::Debug, {{LogLevel::Debug, "d"}, {LogLevel::Warn, "w"}, {LogLevel::Error, "e"}}},
    };
    for (const auto& c : cases) {
        records.clear();
        nix::Log::setThreshold(c.threshold);
        EXPECT_EQ(nix::Log::threshold(), c.threshold);
        nix::log << nix::trace << "t" << nix::endl;
        nix::log << nix::debug << "d" << nix::endl;
        nix::log << nix::warn << "w" << nix::endl;
        nix::log << nix::error << "e" << nix::endl;
        EXPECT_EQ(records, c.kept) << static_cast<int>(c.threshold);
    }
}

// Without a sink of its own the logger writes "level: text" lines to standard error; the lines
// after the first of a record are indented with a tab.
TEST_F(Logging, TheDefaultSinkWritesOneLinePerRecordToStandardError) {
    char path[] = "/tmp/logtest-stderr-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(file, STDERR_FILENO), STDERR_FILENO);

    nix::Log::setSink(nullptr);
    nix::Log::setThreshold(LogLevel::Info);
    nix::log << nix::warn << "Bad Frequency " << 3 << nix::endl;
    nix::log << nix::debug << "dropped" << nix::endl;
    nix::log << nix::error << "two\nlines" << nix::endl;
    nix::log << nix::info << nix::endl;

    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);
    std::ifstream in(path);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    EXPECT_EQ(written, "warn: Bad Frequency 3\nerror: two\n\tlines\ninfo: \n");
    EXPECT_TRUE(records.empty());
}

// Each thread builds its own record, and records reach the sink one at a time.
TEST_F(Logging, RecordsOfTwoThreadsNeverInterleave) {
    constexpr int RECORDS = 400;
    std::latch start(2);
    auto writer = [&](nix::Log& (*level)(nix::Log&), char tag) {
        start.arrive_and_wait();
        for (int i = 0; i < RECORDS; ++i) {
            nix::log << level << tag;
            for (int piece = 0; piece < 10; ++piece)
                nix::log << piece;
            nix::log << tag << nix::endl;
        }
    };
    std::thread a(writer, nix::warn, 'A');
    std::thread b(writer, nix::error, 'B');
    a.join();
    b.join();

    int fromA = 0, fromB = 0;
    for (const auto& record : records) {
        if (record == LogRecord{LogLevel::Warn, "A0123456789A"})
            ++fromA;
        else if (record == LogRecord{LogLevel::Error, "B0123456789B"})
            ++fromB;
        else
            ADD_FAILURE() << "mixed record " << record;
    }
    EXPECT_EQ(fromA, RECORDS);
    EXPECT_EQ(fromB, RECORDS);
}

// A record begun before the process ends can still be finished and handed on by an exit
// handler, after the thread's own objects are gone.
TEST(LogDeathTest, StaysUsableWhileTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            nix::Log::setSink(nullptr);
            nix::Log::setThreshold(LogLevel::Info);
            std::atexit([] { nix::log << nix::error << "late " << 7 << nix::endl; });
            nix::log << nix::warn << std::string(60, 'b');
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^error: b{60}late 7\n$");
}

TEST(LogLevel, TextsAndTheEmptyText) {
    const std::vector<std::pair<std::string, std::uint32_t>> levels = {
        {"error", 0}, {"warn", 1}, {"info", 2}, {"debug", 3}, {"trace", 4}};
    for (const auto& [text, value] : levels) {
        EXPECT_EQ(static_cast<std::uint32_t>(nix::LogLevelExt::parse(text)), value) << text;
        EXPECT_EQ(nix::LogLevelExt::to_string(static_cast<LogLevel>(value)), text);
    }
    EXPECT_EQ(nix::LogLevelExt::parse(""), LogLevel::Warn);
}

}  // namespace
