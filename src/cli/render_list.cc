#include "cli/render_list.h"

#include <cinttypes>
#include <cstdio>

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

// The row of one slot.
std::string listed_part_text(std::size_t slot, const ListedPart& part) {
    std::string text = part_heading(slot) + " ";
    if (part.size == 0) {
        return text + "size: 0x0 (0 bytes) Type: N/A\n";
    }
    text += "at " + hex(part.offset) + " size: " + hex(part.size) + " (" + byte_count(part.size) +
            ") Type: " + part_type_name(part.type) + "\n";
    return text + "    SHA-256: " + to_hex(part.sha256) + "\n";
}

// The lines after the last row.
std::string list_tail_text(const ListReport& report) {
    std::string text = "Index block: " + byte_count(report.index_tail_nonzero) +
                       " not zero after the sizes, which a build writes as zeros\n";
    text += "After part 5: " + byte_count(report.trailer_size) + " from offset " +
            hex(report.trailer_offset) + ", which a build leaves out\n";
    return text;
}

}  // namespace

std::string list_text(const std::string& image_name, const ListReport& report) {
    std::string text = input_line(image_name);
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (report.chosen[slot]) {
            text += listed_part_text(slot, report.parts[slot]);
        }
    }
    return text + list_tail_text(report);
}

void ListingAsRead::moved(std::uint64_t done, std::uint64_t total) {
    if (progress_) {
        progress_->update(done, total);
    }
}

void ListingAsRead::part_listed(std::size_t slot, const ListedPart& part) {
    if (progress_) {
        progress_->erase();
    }
    write_text(out_, listed_part_text(slot, part));
    flush_standard_output();
}

std::string list_json(const std::string& image_name, const ListReport& report) {
    Json parts = Json::array();
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        if (!report.chosen[slot]) {
            continue;
        }
        const ListedPart& listed = report.parts[slot];
        parts.push_back(slot_json(slot, part_file_names[slot], listed.size, listed.offset,
                                  listed.type, listed.sha256));
    }
    Json listing = json_document();
    listing["image"] = image_name;
    listing["image_size"] = report.image_size;
    listing["parts"] = std::move(parts);
    listing["index_tail_nonzero_bytes"] = report.index_tail_nonzero;
    listing["trailer"] = {{"offset", report.trailer_offset}, {"size", report.trailer_size}};
    return json_text(listing);
}

void begin_list(std::FILE* out, ReportForm form, const std::string& image_name) {
    if (form == ReportForm::text) {
        print_banner(out);
        print_input_line(out, image_name);
        flush_standard_output();
    }
}

void end_list(std::FILE* out, ReportForm form, const std::string& image_name,
              const ListReport& report) {
    if (report.failure) {
        print_diagnostic(report.failure);
        return;
    }
    in_form(
        form, [&] { write_text(out, list_tail_text(report)); }, [] {},
        [&] { write_text(out, list_json(image_name, report)); });
}

}  // namespace pim2nb0
