#include "json_schema.h"

#include <algorithm>
#include <regex>
#include <stdexcept>

namespace pim2nb0::testing_support {

namespace {

using Json = nlohmann::json;

bool has_type(const Json& value, const std::string& type) {
    if (type == "null") {
        return value.is_null();
    }
    if (type == "boolean") {
        return value.is_boolean();
    }
    if (type == "integer") {
        return value.is_number_integer();
    }
    if (type == "number") {
        return value.is_number();
    }
    if (type == "string") {
        return value.is_string();
    }
    if (type == "array") {
        return value.is_array();
    }
    if (type == "object") {
        return value.is_object();
    }
    throw std::invalid_argument("no such type in a schema: " + type);
}

class Checker {
public:
    explicit Checker(const Json& root) : root_(root) {}

    void check(const Json& value, const Json& schema, const std::string& at) {
        for (const auto& [keyword, rule] : schema.items()) {
            check_keyword(value, keyword, rule, schema, at);
        }
    }

    std::string violations;

private:
    void fail(const std::string& at, const std::string& what) {
        violations += (at.empty() ? "/" : at) + ": " + what + "\n";
    }

    const Json& referred(const std::string& reference) const {
        const std::string prefix = "#/$defs/";
        if (reference.rfind(prefix, 0) != 0) {
            throw std::invalid_argument("a $ref outside the schema's $defs: " + reference);
        }
        return root_.at("$defs").at(reference.substr(prefix.size()));
    }

    void check_keyword(const Json& value, const std::string& keyword, const Json& rule,
                       const Json& schema, const std::string& at) {
        if (keyword == "$schema" || keyword == "$id" || keyword == "$defs" || keyword == "title" ||
            keyword == "description") {
            return;
        }
        if (keyword == "$ref") {
            check(value, referred(rule.get<std::string>()), at);
        } else if (keyword == "type") {
            const Json types = rule.is_array() ? rule : Json::array({rule});
            bool any = false;
            for (const Json& type : types) {
                any = any || has_type(value, type.get<std::string>());
            }
            if (!any) {
                fail(at, "not of type " + rule.dump() + ": " + value.dump());
            }
        } else if (keyword == "const") {
            if (value != rule) {
                fail(at, value.dump() + " is not " + rule.dump());
            }
        } else if (keyword == "enum") {
            if (std::find(rule.begin(), rule.end(), value) == rule.end()) {
                fail(at, value.dump() + " is none of " + rule.dump());
            }
        } else if (keyword == "minimum" || keyword == "maximum") {
            if (value.is_number() && (keyword == "minimum" ? value < rule : value > rule)) {
                fail(at, value.dump() + " is past the " + keyword + " " + rule.dump());
            }
        } else if (keyword == "minLength") {
            if (value.is_string() && value.get<std::string>().size() < rule.get<std::size_t>()) {
                fail(at, "shorter than " + rule.dump());
            }
        } else if (keyword == "pattern") {
            if (value.is_string() &&
                !std::regex_search(value.get<std::string>(), std::regex(rule.get<std::string>()))) {
                fail(at, value.dump() + " does not match " + rule.dump());
            }
        } else if (keyword == "properties") {
            if (value.is_object()) {
                for (const auto& [name, property] : rule.items()) {
                    if (value.contains(name)) {
                        check(value.at(name), property, at + "/" + name);
                    }
                }
            }
        } else if (keyword == "required") {
            for (const Json& name : rule) {
                if (value.is_object() && !value.contains(name.get<std::string>())) {
                    fail(at, "no " + name.dump());
                }
            }
        } else if (keyword == "additionalProperties") {
            if (rule != Json(false)) {
                throw std::invalid_argument("additionalProperties other than false");
            }
            if (!value.is_object()) {
                return;
            }
            const Json properties = schema.value("properties", Json::object());
            for (const auto& member : value.items()) {
                if (!properties.contains(member.key())) {
                    fail(at + "/" + member.key(), "a key the schema does not name");
                }
            }
        } else if (keyword == "items") {
            if (value.is_array()) {
                for (std::size_t i = 0; i < value.size(); ++i) {
                    check(value[i], rule, at + "/" + std::to_string(i));
                }
            }
        } else if (keyword == "minItems" || keyword == "maxItems") {
            if (value.is_array() &&
                (keyword == "minItems" ? value.size() < rule.get<std::size_t>()
                                       : value.size() > rule.get<std::size_t>())) {
                fail(at,
                     std::to_string(value.size()) + " items, past " + keyword + " " + rule.dump());
            }
        } else if (keyword == "oneOf") {
            int passed = 0;
            for (const Json& choice : rule) {
                Checker alone(root_);
                alone.check(value, choice, at);
                passed += alone.violations.empty() ? 1 : 0;
            }
            if (passed != 1) {
                fail(at, std::to_string(passed) + " of the oneOf choices hold, not 1");
            }
        } else {
            throw std::invalid_argument("a keyword this check does not know: " + keyword);
        }
    }

    const Json& root_;
};

}  // namespace

std::string schema_violations(const Json& value, const Json& schema, const Json& root) {
    Checker checker(root);
    checker.check(value, schema, "");
    return checker.violations;
}

}  // namespace pim2nb0::testing_support
