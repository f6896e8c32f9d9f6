/*
 * Shows what an image holds, as text or as JSON, from a finished ListReport. render_list picks the
 * form and the stream; list_text and list_json each walk the slots, skip those not chosen and add
 * the facts about the whole image at the end. A report that carries a failure is never listed:
 * only the failure is printed.
 */
#include "cli/render_list.h"

#include <cinttypes>

#include "cli/json_writer.h"
#include "cli/shown_name.h"
#include "fileio/console.h"

namespace pim2nb0 {

std::string hex(std::uint64_t value) {
    // Room for "0x", the 16 digits of the largest 64-bit value and the closing null.
    char text[2 + 16 + 1];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

namespace {

// Only a count of exactly 1 takes the singular: "0 bytes", "1 byte", "2 bytes".
std::string byte_count(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

// Builds the whole listing in memory, which lets tests compare it without a stream. The name goes
// through shown_name here, while list_json takes it raw and leaves its bytes to the JSON writer.
std::string list_text(const std::string& image_name, const ListReport& report) {
    std::string text = "Input file (PIM): " + shown_name(image_name) + "\n";
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (!report.chosen[slot]) {
            continue;
        }
        const ListedPart& part = report.parts[slot];
        text += "Part " + std::to_string(slot + 1) + " (" + part_slot_labels[slot] + ") ";
        // An empty slot has no offset, type or digest to show, so its row ends here and no SHA-256
        // line follows.
        if (part.size == 0) {
            text += "size: 0x0 (0 bytes) Type: N/A\n";
            continue;
        }
        text += "at " + hex(part.offset) + " size: " + hex(part.size) + " (" +
                byte_count(part.size) + ") Type: " + part_type_name(part.type) + "\n";
        text += "    SHA-256: " + to_hex(part.sha256) + "\n";
    }
    // These two lines are printed even when the counts are 0, so the listing always ends the same
    // way.
    text += "Index block: " + byte_count(report.index_tail_nonzero) +
            " not zero after the sizes, which a build writes as zeros\n";
    text += "After part 5: " + byte_count(report.trailer_size) + " from offset " +
            hex(report.trailer_offset) + ", which a build leaves out\n";
    return text;
}

void print_list(std::FILE* out, const std::string& image_name, const ListReport& report) {
    write_text(out, list_text(image_name, report));
}

std::string list_json(const std::string& image_name, const ListReport& report) {
    Json parts = Json::array();
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (!report.chosen[slot]) {
            continue;
        }
        const ListedPart& listed = report.parts[slot];
        // The slot goes in counted from 0, with the file name a split gives that slot, whether or
        // not such a file exists.
        parts.push_back(slot_json(slot, part_file_names[slot], listed.size, listed.offset,
                                  listed.type, listed.sha256));
    }
    Json listing;
    listing["image"] = image_name;
    listing["image_size"] = report.image_size;
    listing["parts"] = std::move(parts);
    listing["index_tail_nonzero_bytes"] = report.index_tail_nonzero;
    listing["trailer"] = {{"offset", report.trailer_offset}, {"size", report.trailer_size}};
    return json_text(listing);
}

void render_list(ReportForm form, const std::string& image_name, const ListReport& report) {
    switch (form) {
        case ReportForm::json:
            // The failure goes to standard error, so standard output holds either a complete JSON
            // object or nothing.
            if (report.failure) {
                print_named_failure(stderr, report.failure);
            } else {
                write_text(stdout, list_json(image_name, report));
            }
            break;
        case ReportForm::quiet:
            // A listing that worked prints nothing at all in the quiet form.
            if (report.failure) {
                print_named_failure(stdout, report.failure);
            }
            break;
        case ReportForm::text:
            print_banner(stdout);
            if (report.failure) {
                // list_text would have written this line, but it isn't called on a failure, so the
                // image is named here.
                print_input_line(stdout, image_name);
                print_failure(stdout, report.failure);
            } else {
                print_list(stdout, image_name, report);
            }
            break;
    }
}

}  // namespace pim2nb0
