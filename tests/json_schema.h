#pragma once

#include <nlohmann/json.hpp>
#include <string>

// The part of JSON Schema (2020-12) that schema/pim2nb0.schema.json is
// written in: type, const, enum, minimum, maximum, minLength, pattern,
// properties, required, additionalProperties false, items, minItems,
// maxItems, oneOf, and $ref to "#/$defs/<name>" of the same schema.
namespace pim2nb0::testing_support {

// What in `value` breaks `schema`, one line a place ("/parts/0/size: below
// the minimum 0"); empty where it keeps to it. `root` is the document that
// `schema` is part of, which $ref looks in.
std::string schema_violations(const nlohmann::json& value, const nlohmann::json& schema,
                              const nlohmann::json& root);

}  // namespace pim2nb0::testing_support
