#include "cli/progress.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

#include "fileio/console.h"
#include "fileio/disk.h"
#include "fileio/interrupts.h"

namespace pim2nb0 {

namespace {

constexpr double MIB = 1024.0 * 1024.0;

// "3:28", or "1:02:03" from an hour on; rounded up, so that only the end
// shows 0:00.
void format_time_left(char* text, std::size_t size, double seconds) {
    // Rounding up turns 1.5 seconds into 0:02, and a negative time counts as 0.
    const auto whole = static_cast<std::uint64_t>(std::ceil(std::max(seconds, 0.0)));
    const std::uint64_t hours = whole / 3600;
    const auto minutes = static_cast<unsigned>(whole / 60 % 60);
    const auto rest = static_cast<unsigned>(whole % 60);
    if (hours > 0) {
        std::snprintf(text, size, "%" PRIu64 ":%02u:%02u", hours, minutes, rest);
    } else {
        std::snprintf(text, size, "%u:%02u", minutes, rest);
    }
}

}  // namespace

ProgressLine::ProgressLine(Sink sink, Clock clock)
    : sink_(std::move(sink)), clock_(std::move(clock)), started_(clock_()) {}

ProgressLine::~ProgressLine() {
    erase();
}

void ProgressLine::update(std::uint64_t done, std::uint64_t total) {
    // Capping done at total keeps the unsigned total_ - done_ in draw from wrapping around.
    done_ = std::min(done, total);
    total_ = total;
    draw(std::chrono::milliseconds::zero());
}

void ProgressLine::waiting(std::chrono::milliseconds waited) {
    draw(waited);
}

void ProgressLine::draw(std::chrono::milliseconds waited) {
    if (total_ <= MIN_TOTAL) {
        return;
    }
    const std::chrono::steady_clock::time_point now = clock_();
    // Counts from the start until something was drawn. Past this check at least 0.25 seconds have
    // gone by since the start, so the rate never divides by zero.
    if (now - (ever_drawn_ ? last_drawn_ : started_) < REDRAW_INTERVAL) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const auto percent = static_cast<unsigned>(done_ * 100 / total_);
    // Until a byte has moved there is no rate to reckon the time left by.
    char time[24] = "-:--";
    char tail[48];
    if (waited >= STALL_SHOWN) {
        format_time_left(time, sizeof time, std::chrono::duration<double>(waited).count());
        std::snprintf(tail, sizeof tail, "stalled, no input for %s", time);
    } else {
        if (done_ > 0) {
            format_time_left(
                time, sizeof time,
                static_cast<double>(total_ - done_) * seconds / static_cast<double>(done_));
        }
        std::snprintf(tail, sizeof tail, "%s left", time);
    }
    // No terminal escapes: a carriage return and blanks work on every console.
    text_[0] = '\r';
    int printed =
        std::snprintf(text_.data() + 1, MAX_WIDTH + 1, "%7.1f MiB of %.1f MiB%4u%%  %.1f MiB/s  %s",
                      static_cast<double>(done_) / MIB, static_cast<double>(total_) / MIB, percent,
                      static_cast<double>(done_) / MIB / seconds, tail);
    // snprintf returns the length the full text would have had, which can exceed what was stored,
    // hence the cap.
    std::size_t length = printed < 0 ? 0 : std::min(static_cast<std::size_t>(printed), MAX_WIDTH);
    // Blanks over whatever a longer line before left.
    std::size_t covered = std::max(length, width_);
    std::fill(text_.data() + 1 + length, text_.data() + 1 + covered, ' ');
    // Set before the sink writes, and in erase reset only after the blanks are out, so the tracked
    // width covers the line during both writes.
    track_terminal_line(covered);
    sink_(std::string_view(text_.data(), 1 + covered));
    width_ = covered;
    last_drawn_ = now;
    ever_drawn_ = true;
}

void ProgressLine::erase() {
    if (width_ == 0) {
        return;
    }
    text_[0] = '\r';
    std::fill(text_.data() + 1, text_.data() + 1 + width_, ' ');
    text_[1 + width_] = '\r';
    sink_(std::string_view(text_.data(), 1 + width_ + 1));
    width_ = 0;
    track_terminal_line(0);
}

RunProgress::RunProgress(bool quiet, Disk& disk) : disk_(disk) {
    if (!quiet && standard_error_is_terminal()) {
        line_.emplace([](std::string_view text) { write_text(stderr, text); });
        disk_.call_while_reads_wait([this](std::chrono::milliseconds waited) {
            if (line_) {
                line_->waiting(waited);
            }
        });
    }
}

void RunProgress::end() {
    if (line_) {
        disk_.call_while_reads_wait({});
        line_.reset();
    }
}

void ProgressOnly::moved(std::uint64_t done, std::uint64_t total) {
    if (progress_) {
        progress_->update(done, total);
    }
}

}  // namespace pim2nb0
