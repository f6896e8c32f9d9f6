#include "cli/render_verify.h"

#include "cli/json_writer.h"
#include "cli/render_list.h"
#include "cli/shown_name.h"
#include "fileio/console.h"

namespace pim2nb0 {

namespace {

// An empty slot counts as passed, since there was nothing to compare; a file found for an empty
// slot has its own verdict, left_over, and does not pass.
bool passes(const VerifiedPart& part) {
    return part.verdict == Verdict::matches || part.verdict == Verdict::empty;
}

// These names are part of the JSON output, so changing one changes what its readers see.
const char* verdict_name(Verdict verdict) {
    switch (verdict) {
        case Verdict::matches: return "matches";
        case Verdict::differs: return "differs";
        case Verdict::missing: return "missing";
        case Verdict::left_over: return "left_over";
        case Verdict::empty: return "empty";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new verdict isn't handled.
    return "";
}

// The line of a slot that was checked, e.g. "Part 3 (IMGFS): part3.nb0 matches".
std::string verified_line(std::size_t slot, const VerifiedPart& part) {
    std::string line = part_heading(slot) + ": ";
    const std::string file = shown_name(part.file);
    switch (part.verdict) {
        case Verdict::matches: return line + file + " matches\n";
        case Verdict::differs:
            return line + file + " differs at " + hex(part.first_difference.value_or(0)) +
                   " (file size: " + hex(part.file_size) + ", part size: " + hex(part.size) + ")\n";
        case Verdict::missing: return line + file + " is missing\n";
        case Verdict::left_over:
            return line + file +
                   " is left over: the slot is empty in this image, and a build here takes it "
                   "in\n";
        case Verdict::empty: return line + "empty\n";
    }
    return line + "\n";
}

// After the banner: the input line, then a line for each slot checked.
void print_verify(std::FILE* out, const std::string& image_name, const VerifyReport& report) {
    std::string text = input_line(image_name);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (report.parts[slot].checked) {
            text += verified_line(slot, report.parts[slot]);
        }
    }
    write_text(out, text);
}

// Only the lines of the slots that do not pass, for --quiet.
void print_verify_problems(std::FILE* out, const VerifyReport& report) {
    std::string text;
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (report.parts[slot].checked && !passes(report.parts[slot])) {
            text += verified_line(slot, report.parts[slot]);
        }
    }
    write_text(out, text);
}

// The comparison as one JSON object, pretty-printed, ending in a line end.
std::string verify_json(const std::string& image_name, const std::string& folder,
                        const VerifyReport& report) {
    Json parts = Json::array();
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        const VerifiedPart& verified = report.parts[slot];
        if (!verified.checked) {
            continue;
        }
        Json part = slot_json(slot, verified.file, verified.size, verified.offset, verified.type,
                              verified.sha256);
        part["verdict"] = verdict_name(verified.verdict);
        part["file_size"] = nullptr;
        part["file_sha256"] = nullptr;
        if (verified.file_found) {
            part["file_size"] = verified.file_size;
            part["file_sha256"] = to_hex(verified.file_sha256);
        }
        part["first_difference"] = nullptr;
        if (verified.verdict == Verdict::differs) {
            part["first_difference"] = *verified.first_difference;
        }
        parts.push_back(std::move(part));
    }
    Json document = json_document();
    document["image"] = image_name;
    document["folder"] = folder_or_here(folder);
    document["matches"] = report.all_match();
    document["parts"] = std::move(parts);
    return json_text(document);
}

}  // namespace

void render_verify(std::FILE* out, ReportForm form, const std::string& image_name,
                   const std::string& folder, const VerifyReport& report) {
    in_form(
        form,
        [&] {
            print_banner(out);
            print_verify(out, image_name, report);
        },
        [&] { print_verify_problems(out, report); },
        [&] {
            if (!report.failure) {
                write_text(out, verify_json(image_name, folder, report));
            }
        });
    if (report.failure) {
        print_diagnostic(report.failure);
    }
}

}  // namespace pim2nb0
