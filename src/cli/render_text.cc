#include "cli/render_text.h"

#include <cinttypes>

namespace pim2nb0 {

void print_banner(std::FILE* out) {
    std::fprintf(out, "VORNEX ZM61 PIM to NB0 converter\n");
    std::fprintf(out, "Copyright (C) VORNEX. All rights reserved.\n");
    std::fprintf(out, "\n");
}

void print_usage(std::FILE* out, const char* program_name) {
    std::fprintf(out, "Usage: \n");
    std::fprintf(out, "Split: %s <pim file>\n", program_name);
    std::fprintf(out, "Build: %s /b\n", program_name);
}

void print_input_line(std::FILE* out, const std::string& image) {
    std::fprintf(out, "Input file (PIM): %s\n", image.c_str());
}

void print_failure(std::FILE* out, const Failure& failure) {
    if (failure.kind == Failure::Kind::image_not_opened) {
        std::fprintf(out, "Failed opening input file!\n");
    } else {
        std::fprintf(out, "Cannot %s %s: %s\n", failure.action.c_str(), failure.file.c_str(),
                     failure.reason.c_str());
    }
}

void TextListing::part_measured(std::size_t slot, std::uint32_t size, const std::string& /*file*/) {
    std::fprintf(out_, "Part %zu(%s) size: 0x%" PRIx32 "\n", slot + 1, part_slot_labels[slot],
                 size);
}

void TextListing::image_begun(const std::string& file) {
    std::fprintf(out_, "\nOutput file: %s\n", file.c_str());
    std::fprintf(out_, "Writing indices...\n");
}

void TextListing::part_begun(std::size_t slot, std::uint32_t size, const std::string& file) {
    if (mode_ == Mode::build) {
        std::fprintf(out_, "Writing from %s, Type=", file.c_str());
        line_open_ = true;
        return;
    }
    std::fprintf(out_, "Part %zu (%s) size: 0x%" PRIx32 " Type: ", slot + 1, part_slot_labels[slot],
                 size);
    if (size == 0) {
        std::fprintf(out_, "N/A\n");
    } else {
        line_open_ = true;
    }
}

void TextListing::part_typed(std::size_t /*slot*/, PartType type) {
    std::fprintf(out_, "%s\n", part_type_name(type));
    line_open_ = false;
}

void TextListing::failed(const Failure& failure) {
    if (line_open_) {
        std::fprintf(out_, "\n");
        line_open_ = false;
    }
    print_failure(out_, failure);
}

}  // namespace pim2nb0
