#pragma once

#include <cstdio>
#include <string>

#include "cli/shown_name.h"
#include "convert/request.h"

namespace pim2nb0 {

// How a run shows what it did: the listing after the banner, only what went
// wrong (--quiet), or one JSON object (--json).
enum class ReportForm { text, quiet, json };

// What a renderer does in the form asked for: each says what every form
// shows, and this chooses.
template <typename Text, typename Quiet, typename Json>
decltype(auto) in_form(ReportForm form, Text text, Quiet quiet, Json json) {
    switch (form) {
        case ReportForm::json: return json();
        case ReportForm::quiet: return quiet();
        case ReportForm::text: break;
    }
    return text();
}

// Formatted text, as printf would write it, through write_text.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void print(std::FILE* out, const char* format, ...);  // NOLINT(cert-dcl50-cpp)

void print_banner(std::FILE* out);
void print_usage(std::FILE* out, const char* program_name);
// "Part 3 (IMGFS)", as every listing heads a slot; `between` the number and
// the label: none in the original build's listing, "Part 3(IMGFS)".
std::string part_heading(std::size_t slot, const char* between = " ");
// The line, with its line end, that names the image a listing is of; its
// name as the original forms show it with Backslash::kept.
std::string input_line(const std::string& image, Backslash backslash = Backslash::escaped);
void print_input_line(std::FILE* out, const std::string& image,
                      Backslash backslash = Backslash::escaped);
// The one line of a failure, after the listing's first line; an image that
// could not be opened is "Failed opening input file!", and the reason for
// it follows on standard error.
void print_failure(std::FILE* out, const RunFailure& failure);
// What the recovery of a folder did, a line for its commits and one for the
// temporaries it removed; nothing where it found nothing.
void print_sweep(std::FILE* out, const SweepResult& sweep,
                 Backslash backslash = Backslash::escaped);
// A failure as every form with an option tells it, on standard error after
// the program's name, "pim2nb0: cannot split x.pim: <reason>", whatever
// standard output carries: an image that could not be opened too.
void print_diagnostic(const RunFailure& failure);
// The words for a part file that a split left as it was, in a slot its
// image leaves empty, which a build takes in.
std::string left_over_note(const std::string& file);

// A build's failure in a folder without any part file.
std::string no_part_files(const std::string& folder);

}  // namespace pim2nb0
