#include "cli/progress.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>

namespace pim2nb0 {

namespace {

constexpr double MIB = 1024.0 * 1024.0;

// "3:28", or "1:02:03" from an hour on; rounded up, so that only the end
// shows 0:00.
void format_time_left(char* text, std::size_t size, double seconds) {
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
    if (total <= MIN_TOTAL) {
        return;
    }
    const std::chrono::steady_clock::time_point now = clock_();
    if (now - (ever_drawn_ ? last_drawn_ : started_) < REDRAW_INTERVAL) {
        return;
    }
    done = std::min(done, total);
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const auto percent = static_cast<unsigned>(done * 100 / total);
    // Until a byte has moved there is no rate to reckon the time left by.
    char left[24] = "-:--";
    if (done > 0) {
        format_time_left(left, sizeof left,
                         static_cast<double>(total - done) * seconds / static_cast<double>(done));
    }
    // No terminal escapes: a carriage return and blanks work on every console.
    text_[0] = '\r';
    int printed = std::snprintf(text_.data() + 1, MAX_WIDTH + 1,
                                "%7.1f MiB of %.1f MiB%4u%%  %.1f MiB/s  %s left",
                                static_cast<double>(done) / MIB, static_cast<double>(total) / MIB,
                                percent, static_cast<double>(done) / MIB / seconds, left);
    std::size_t length = printed < 0 ? 0 : std::min(static_cast<std::size_t>(printed), MAX_WIDTH);
    // Blanks over whatever a longer line before left.
    std::size_t covered = std::max(length, width_);
    std::fill(text_.data() + 1 + length, text_.data() + 1 + covered, ' ');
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
}

}  // namespace pim2nb0
