#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "convert/request.h"

namespace pim2nb0 {

class Disk;

// The progress of a long run, of any mode, as one line on a terminal, e.g.
// "  123.4 MiB of 256.0 MiB  48%  310.2 MiB/s  0:01 left", redrawn in place at most
// every REDRAW_INTERVAL and only once that much time has passed, so that a
// quick run shows nothing. While the input stalls the line is redrawn too,
// its rate falling, and from STALL_SHOWN on it tells how long nothing came:
// "  123.4 MiB of 256.0 MiB  48%  101.7 MiB/s  stalled, no input for 0:03".
// Make one only where standard error is a terminal; an interrupt that ends
// the run blanks it first.
class ProgressLine {
public:
    using Sink = std::function<void(std::string_view)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::uint64_t MIN_TOTAL = std::uint64_t{64} << 20;  // drawn only above this
    static constexpr std::chrono::milliseconds REDRAW_INTERVAL{250};
    static constexpr std::chrono::seconds STALL_SHOWN{1};

    // The time of construction is the start, from which the rate is reckoned.
    explicit ProgressLine(Sink sink, Clock clock = std::chrono::steady_clock::now);
    ~ProgressLine();  // erases the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` of `total` bytes moved so far; draws the line when it is due.
    void update(std::uint64_t done, std::uint64_t total);
    // A read has waited `waited` for its next byte: draws the line as the
    // last update left it, at this time, when it is due.
    void waiting(std::chrono::milliseconds waited);
    // Blanks the line, leaving the cursor at its start, where the next line
    // of the listing goes; the next due update draws it again.
    void erase();

private:
    static constexpr std::size_t MAX_WIDTH = 79;  // never wraps on a console of 80 columns

    void draw(std::chrono::milliseconds waited);

    Sink sink_;
    Clock clock_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point last_drawn_;
    bool ever_drawn_ = false;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::size_t width_ = 0;  // columns of the line on the screen now, blanks included
    std::array<char, 1 + MAX_WIDTH + 1 + 1> text_{};  // "\r", the line or blanks, "\r", NUL
};

// A run's progress line: on a terminal only and never with --quiet, and
// redrawn too while a read of `disk` waits for input.
class RunProgress {
public:
    RunProgress(bool quiet, Disk& disk);
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;
    ~RunProgress() { end(); }

    ProgressLine* line() { return line_ ? &*line_ : nullptr; }
    // Erases the line for good.
    void end();

private:
    Disk& disk_;
    std::optional<ProgressLine> line_;
};

// Tells nothing but the bytes moved to the progress line, if there is one.
class ProgressOnly final : public Listener {
public:
    explicit ProgressOnly(ProgressLine* progress) : progress_(progress) {}
    void moved(std::uint64_t done, std::uint64_t total) override;

private:
    ProgressLine* progress_;
};

}  // namespace pim2nb0
