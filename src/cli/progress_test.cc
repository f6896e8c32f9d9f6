#include "cli/progress.h"

#include <gtest/gtest.h>

#include <string>

namespace pim2nb0 {
namespace {

using std::chrono::milliseconds;
constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// A line of a terminal: a carriage return goes back to its start, every
// other character overwrites the one under the cursor.
struct Terminal {
    std::string line;
    std::size_t cursor = 0;
    std::string received;
    int writes = 0;

    void write(std::string_view text) {
        ++writes;
        received += text;
        for (char c : text) {
            if (c == '\r') {
                cursor = 0;
                continue;
            }
            if (cursor < line.size()) {
                line[cursor] = c;
            } else {
                line += c;
            }
            ++cursor;
        }
    }
    // What a reader sees: the line without the blanks at its end.
    std::string shown() const { return line.substr(0, line.find_last_not_of(' ') + 1); }
};

struct Fixture {
    Terminal terminal;
    std::chrono::steady_clock::time_point now{};
    ProgressLine progress{[this](std::string_view text) { terminal.write(text); },
                          [this] { return now; }};

    void at(milliseconds time, std::uint64_t done, std::uint64_t total) {
        now = std::chrono::steady_clock::time_point{} + time;
        progress.update(done, total);
    }
    // A read at `time` that has waited `waited` for its next byte.
    void waiting_at(milliseconds time, milliseconds waited) {
        now = std::chrono::steady_clock::time_point{} + time;
        progress.waiting(waited);
    }
};

TEST(ProgressLine, NothingForSixtyFourMebibytesOrLess) {
    Fixture f;
    for (int step = 0; step <= 100; ++step) {
        f.at(milliseconds(100 * step), 64 * MiB * step / 100, 64 * MiB);
    }
    f.progress.erase();
    EXPECT_EQ(f.terminal.writes, 0);
}

TEST(ProgressLine, FirstDrawnOnceAnIntervalHasPassedWithTheRateSinceTheStart) {
    Fixture f;
    f.at(milliseconds(0), 0, 256 * MiB);
    f.at(milliseconds(249), 80 * MiB, 256 * MiB);
    EXPECT_EQ(f.terminal.writes, 0);
    f.at(milliseconds(300), 96 * MiB, 256 * MiB);
    EXPECT_EQ(f.terminal.shown(), "   96.0 MiB of 256.0 MiB  37%  320.0 MiB/s  0:01 left");
    f.at(milliseconds(4000), 256 * MiB, 256 * MiB);
    EXPECT_EQ(f.terminal.shown(), "  256.0 MiB of 256.0 MiB 100%  64.0 MiB/s  0:00 left");
    EXPECT_EQ(f.terminal.received.find('\x1b'), std::string::npos);
    EXPECT_EQ(f.terminal.received.find('\n'), std::string::npos);
}

TEST(ProgressLine, RedrawnAtMostOncePerInterval) {
    Fixture f;
    const std::uint64_t total = 4096 * MiB;
    for (int ms = 0; ms <= 10000; ++ms) {
        f.at(milliseconds(ms), total * static_cast<std::uint64_t>(ms) / 10000, total);
    }
    EXPECT_EQ(f.terminal.writes, 10000 / ProgressLine::REDRAW_INTERVAL.count());
}

TEST(ProgressLine, EraseLeavesABlankLineWithTheCursorAtItsStart) {
    Fixture f;
    f.at(milliseconds(1000), 100 * MiB, 200 * MiB);
    ASSERT_FALSE(f.terminal.shown().empty());
    f.progress.erase();
    EXPECT_EQ(f.terminal.shown(), "");
    EXPECT_EQ(f.terminal.cursor, 0u);
    // Nothing more to erase; the next due update draws the line again.
    const int writes = f.terminal.writes;
    f.progress.erase();
    EXPECT_EQ(f.terminal.writes, writes);
    f.at(milliseconds(1250), 150 * MiB, 200 * MiB);
    EXPECT_EQ(f.terminal.shown(), "  150.0 MiB of 200.0 MiB  75%  120.0 MiB/s  0:01 left");
}

TEST(ProgressLine, AShorterLineLeavesNothingOfTheLongerOneBefore) {
    Fixture f;
    f.at(milliseconds(250), 2500 * MiB, 8000 * MiB);     // 10000.0 MiB/s
    f.at(milliseconds(100000), 2600 * MiB, 8000 * MiB);  // 26.0 MiB/s
    EXPECT_EQ(f.terminal.shown(), " 2600.0 MiB of 8000.0 MiB  32%  26.0 MiB/s  3:28 left");
    f.progress.erase();
    EXPECT_EQ(f.terminal.shown(), "");
}

TEST(ProgressLine, TimeLeftAtTheRateSoFar) {
    struct Case {
        milliseconds time;
        std::uint64_t done;
        const char* left;
    };
    const std::uint64_t total = 100000 * MiB;
    const Case cases[] = {
        {milliseconds(300), 0, "-:--"},             // no rate yet
        {milliseconds(1000), 50000 * MiB, "0:01"},  // exactly one second
        {milliseconds(1000), 40000 * MiB, "0:02"},  // 1.5 s, rounded up
        {milliseconds(10000), 10000 * MiB, "1:30"},
        {milliseconds(60000), 1000 * MiB, "1:39:00"},     // from an hour on
        {milliseconds(3600000), 10 * MiB, "9999:00:00"},  // wider than a day's hours
    };
    for (const Case& c : cases) {
        Fixture f;
        f.at(c.time, c.done, total);
        const std::string shown = f.terminal.shown();
        EXPECT_EQ(shown.substr(shown.rfind("  ") + 2), std::string(c.left) + " left") << shown;
        EXPECT_LE(shown.size(), 79u) << shown;
    }
}

// While a read waits, the line is redrawn as often as ever, its rate
// falling; from a second without input on it says so, instead of a time
// left that the rate no longer tells. Bytes again bring the time left back.
TEST(ProgressLine, RedrawnWhileTheInputStallsAndSaysSo) {
    Fixture f;
    f.at(milliseconds(500), 100 * MiB, 400 * MiB);
    EXPECT_EQ(f.terminal.shown(), "  100.0 MiB of 400.0 MiB  25%  200.0 MiB/s  0:02 left");
    f.waiting_at(milliseconds(750), milliseconds(250));
    EXPECT_EQ(f.terminal.shown(), "  100.0 MiB of 400.0 MiB  25%  133.3 MiB/s  0:03 left");
    const int writes = f.terminal.writes;
    f.waiting_at(milliseconds(900), milliseconds(400));  // not yet due
    EXPECT_EQ(f.terminal.writes, writes);
    f.waiting_at(milliseconds(1500), milliseconds(1000));
    EXPECT_EQ(f.terminal.shown(),
              "  100.0 MiB of 400.0 MiB  25%  66.7 MiB/s  stalled, no input for 0:01");
    f.waiting_at(milliseconds(125500), milliseconds(125000));
    EXPECT_EQ(f.terminal.shown(),
              "  100.0 MiB of 400.0 MiB  25%  0.8 MiB/s  stalled, no input for 2:05");
    f.at(milliseconds(126000), 104 * MiB, 400 * MiB);
    EXPECT_EQ(f.terminal.shown(), "  104.0 MiB of 400.0 MiB  26%  0.8 MiB/s  5:59 left");
}

// A wait before the first update, or in a run too small for the line, draws nothing.
TEST(ProgressLine, AWaitDrawsNothingWithoutALine) {
    Fixture f;
    f.waiting_at(milliseconds(5000), milliseconds(5000));
    f.at(milliseconds(5000), 10 * MiB, 64 * MiB);
    f.waiting_at(milliseconds(9000), milliseconds(4000));
    EXPECT_EQ(f.terminal.writes, 0);
}

TEST(ProgressLine, ErasedWhenItEnds) {
    Terminal terminal;
    auto now = std::chrono::steady_clock::time_point{};
    {
        ProgressLine progress([&](std::string_view text) { terminal.write(text); },
                              [&] { return now; });
        now += milliseconds(500);
        progress.update(70 * MiB, 100 * MiB);
        ASSERT_FALSE(terminal.shown().empty());
    }
    EXPECT_EQ(terminal.shown(), "");
    EXPECT_EQ(terminal.cursor, 0u);
}

}  // namespace
}  // namespace pim2nb0
