#include "cli/json_writer.h"

namespace pim2nb0 {

Json json_document() {
    Json document;
    document["format"] = JSON_FORMAT;
    return document;
}

std::string json_text(const Json& document) {
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json slot_json(std::size_t slot, const std::string& file, std::uint32_t size, std::uint64_t offset,
               PartType type, const Sha256Digest& sha256) {
    Json part;
    part["slot"] = slot + 1;
    part["label"] = part_slot_labels[slot];
    part["file"] = file.empty() ? Json(nullptr) : Json(file);
    part["size"] = size;
    // These keys are set to null first so that an empty slot has them too, in the same order as a
    // filled one.
    part["offset"] = nullptr;
    part["type"] = nullptr;
    part["sha256"] = nullptr;
    if (size != 0) {
        part["offset"] = offset;
        part["type"] = part_type_name(type);
        part["sha256"] = to_hex(sha256);
    }
    return part;
}

}  // namespace pim2nb0
