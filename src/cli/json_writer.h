#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "convert/sha256.h"
#include "image/image_format.h"

// What every JSON object the program prints is written with.
namespace pim2nb0 {

using Json = nlohmann::ordered_json;

// The form of every object the program prints, its first key, "format": it
// changes with any change a script may see: a key added, removed or
// renamed, or a value that means something else. Each mode's object is
// described by a JSON Schema of this form in schema/.
constexpr int JSON_FORMAT = 1;

// A mode's object, begun with its "format".
Json json_document();

// The object pretty-printed, ending in a line end; bytes of a name that are
// not UTF-8 come out as U+FFFD.
std::string json_text(const Json& document);

// A slot (0-based) as every object shows one: its number, label, file (null
// where there is none), size, and for a non-empty slot its offset, type and
// SHA-256, null for an empty one.
Json slot_json(std::size_t slot, const std::string& file, std::uint32_t size, std::uint64_t offset,
               PartType type, const Sha256Digest& sha256);

}  // namespace pim2nb0
