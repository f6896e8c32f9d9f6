#include "cli/render_text.h"

#include <cstdarg>
#include <string>
#include <vector>

#include "cli/shown_name.h"
#include "fileio/console.h"

namespace pim2nb0 {

// A C-style variadic function, so that the compiler checks each call as
// printf: a parameter pack would lose that.
void print(std::FILE* out, const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
    // Most lines fit here, which saves an allocation; longer ones are formatted a second time into
    // a string of the right size.
    char small[256];
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // The first vsnprintf uses up its argument list, so a second pass needs a copy made
    // beforehand.
    va_copy(again, arguments);
    int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    // A negative length means the format failed; nothing is written, but the copy must still be
    // ended.
    if (length < 0) {
        va_end(again);
        return;
    }
    // The length leaves out the closing null, so 255 characters fit in the 256 bytes and 256 do
    // not.
    if (static_cast<std::size_t>(length) < sizeof small) {
        write_text(out, std::string_view(small, static_cast<std::size_t>(length)));
    } else {
        // One more for the null that vsnprintf writes; the view below leaves it out again.
        std::string large(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(large.data(), large.size(), format, again);
        write_text(out, std::string_view(large.data(), static_cast<std::size_t>(length)));
    }
    va_end(again);
}

void print_banner(std::FILE* out) {
    print(out, "VORNEX ZM61 PIM to NB0 converter\n");
    print(out, "Copyright (C) VORNEX. All rights reserved.\n");
    print(out, "\n");
}

void print_usage(std::FILE* out, const char* program_name) {
    print(out, "Usage: \n");
    const std::string shown = shown_name(program_name);
    print(out, "Split: %s <pim file>\n", shown.c_str());
    print(out, "Build: %s /b\n", shown.c_str());
}

std::string part_heading(std::size_t slot, const char* between) {
    return "Part " + std::to_string(slot + 1) + between + "(" + part_slot_labels[slot] + ")";
}

std::string input_line(const std::string& image, Backslash backslash) {
    return "Input file (PIM): " + shown_name(image, backslash) + "\n";
}

void print_input_line(std::FILE* out, const std::string& image, Backslash backslash) {
    write_text(out, input_line(image, backslash));
}

std::string left_over_note(const std::string& file) {
    return file + " is from before and was left as it is; a build here takes it in";
}

// Puts the folder in as given, so a caller that prints the text passes it through shown_name
// first.
std::string no_part_files(const std::string& folder) {
    return "No part files in " + folder + "; nothing was built.";
}

namespace {

// The lines of a failure, each with its line end: every one but a file's
// state begins with a word of the program's own, which `lower` writes in
// lower case, as a line after the program's name has it.
std::vector<std::string> failure_lines(const RunFailure& failure, bool lower) {
    // In the original forms' listing names show as they always have.
    const Backslash backslash = lower ? Backslash::escaped : Backslash::kept;
    const auto shown = [backslash](const std::string& name) { return shown_name(name, backslash); };
    const auto sentence = [lower](std::string line) {
        if (lower && !line.empty() && line[0] >= 'A' && line[0] <= 'Z') {
            line[0] = static_cast<char>(line[0] - 'A' + 'a');
        }
        return line + "\n";
    };
    if (failure.cause == RunFailure::Cause::no_part_files) {
        return {sentence(no_part_files(shown(failure.file)))};
    }
    // The reason and the note may name a file too.
    std::vector<std::string> lines = {sentence("Cannot " + failure.action + " " +
                                               shown(failure.file) + ": " + shown(failure.reason))};
    if (!failure.note.empty()) {
        lines.push_back(sentence(shown(failure.note)));
    }
    if (failure.undo_file.empty()) {
        return lines;
    }
    lines.push_back(sentence("Cannot put back " + shown(failure.undo_file) + ": " +
                             shown(failure.undo_reason)));
    for (const CommitFileState& file : failure.states) {
        const char* state = file.state == FileState::new_file  ? "new"
                            : file.state == FileState::missing ? "missing"
                                                               : "as it was";
        std::string line = shown(file.final_path) + ": " + state;
        if (!file.backup.empty()) {
            line += ", the earlier one is kept as " + shown(file.backup);
        }
        lines.push_back(line + "\n");
    }
    return lines;
}

// The one line of a failure where no listing names the image: an image that
// could not be opened is told with its name and the reason too.
void print_named_failure(std::FILE* out, const RunFailure& failure) {
    for (const std::string& line : failure_lines(failure, false)) {
        write_text(out, line);
    }
}

}  // namespace

void print_failure(std::FILE* out, const RunFailure& failure) {
    if (failure.cause == RunFailure::Cause::image_not_opened) {
        // The original line stays as it was; the reason follows where it
        // can't be taken for part of the listing.
        print(out, "Failed opening input file!\n");
        // Flushed so that this line comes before the reason when both streams lead to the same
        // terminal.
        std::fflush(out);
        print(stderr, "pim2nb0: cannot open %s: %s\n", shown_name(failure.file).c_str(),
              shown_name(failure.reason).c_str());
    } else {
        print_named_failure(out, failure);
    }
}

void print_diagnostic(const RunFailure& failure) {
    std::string text;
    for (const std::string& line : failure_lines(failure, true)) {
        text += "pim2nb0: " + line;
    }
    flush_standard_output();
    write_text(stderr, text);
}

void print_sweep(std::FILE* out, const SweepResult& sweep, Backslash backslash) {
    const auto shown = [backslash](const std::string& name) { return shown_name(name, backslash); };
    for (Recovery recovery : sweep.recoveries) {
        print(out,
              recovery == Recovery::finished
                  ? "Finished the commit an interrupted run left in %s: every file is new\n"
                  : "Rolled back the commit an interrupted run left in %s: every file is as it "
                    "was\n",
              shown(sweep.folder).c_str());
    }
    if (!sweep.removed.empty()) {
        bool one = sweep.removed.size() == 1;
        print(out, "Removed %zu leftover temporary %s: ", sweep.removed.size(),
              one ? "file of an interrupted run" : "files of interrupted runs");
        for (std::size_t i = 0; i < sweep.removed.size(); ++i) {
            print(out, "%s%s", i == 0 ? "" : ", ", shown(sweep.removed[i]).c_str());
        }
        print(out, "\n");
    }
}

}  // namespace pim2nb0
