/*
 * Turns the report on an image into one JSON object. A loop over the part slots builds an entry
 * for each one flagged as shown; the facts about the whole image are then set around that array,
 * and the result is dumped as indented text. The ordered JSON type keeps keys as inserted, so the
 * order of the assignments is the order in the output.
 */
#include "cli/render_json.h"

#include <nlohmann/json.hpp>

namespace pim2nb0 {

std::string list_json(const std::string& image_name, const ListReport& report) {
    using Json = nlohmann::ordered_json;
    Json parts = Json::array();
    for (std::size_t slot = 0; slot < PART_SLOT_COUNT; ++slot) {
        // A skipped slot leaves no gap in the array, so a reader must go by the "slot" value,
        // which counts from 1, and not by the array position.
        if (!report.shown[slot]) {
            continue;
        }
        const ListedPart& listed = report.parts[slot];
        Json part;
        part["slot"] = slot + 1;
        part["label"] = part_slot_labels[slot];
        part["file"] = part_file_names[slot];
        part["size"] = listed.size;
        // An empty slot keeps the same keys with null values, so that entries have one shape.
        if (listed.size == 0) {
            part["offset"] = nullptr;
            part["type"] = nullptr;
            part["sha256"] = nullptr;
        } else {
            part["offset"] = listed.offset;
            part["type"] = part_type_name(listed.type);
            part["sha256"] = to_hex(listed.sha256);
        }
        parts.push_back(std::move(part));
    }
    Json listing;
    listing["image"] = image_name;
    listing["image_size"] = report.image_size;
    listing["parts"] = std::move(parts);
    listing["index_tail_nonzero_bytes"] = report.index_tail_nonzero;
    listing["trailer"] = {{"offset", report.trailer_offset}, {"size", report.trailer_size}};
    // The replace handler matters for file names: the library's default throws on bytes that are
    // not UTF-8.
    return listing.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace pim2nb0
