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
    if (type == "string") {
        return value.is_string();
    }
    if (type == "array") {
        return value.is_array();
    }
    if (type == "object") {
        return value.is_object();
    }
    throw std::invalid_argument("a type this check does not know: " + type);
}

// The place of a member or an item below `at`, as "/parts/0".
std::string below(const std::string& at, const std::string& name) {
    std::string place = at;
    place += '/';
    place += name;
    return place;
}

class Checker {
public:
    explicit Checker(const Json& root) : root_(root) {}

    void check(const Json& value, const Json& schema, const std::string& at) {
        for (const auto& [keyword, rule] : schema.items()) {
            if (!(check_annotation(keyword) || check_reference(value, keyword, rule, at) ||
                  check_scalar(value, keyword, rule, at) ||
                  check_object(value, keyword, rule, schema, at) ||
                  check_array(value, keyword, rule, at))) {
                throw std::invalid_argument("a keyword this check does not know: " + keyword);
            }
        }
    }

    std::string violations;

private:
    void fail(const std::string& at, const std::string& what) {
        violations += (at.empty() ? "/" : at) + ": " + what + "\n";
    }

    static bool check_annotation(const std::string& keyword) {
        return keyword == "$schema" || keyword == "$id" || keyword == "$defs" ||
               keyword == "title" || keyword == "description";
    }

    // $ref to the root's $defs, and oneOf: exactly one of the choices holds.
    bool check_reference(const Json& value, const std::string& keyword, const Json& rule,
                         const std::string& at) {
        if (keyword == "$ref") {
            const std::string prefix = "#/$defs/";
            const std::string reference = rule.get<std::string>();
            if (reference.rfind(prefix, 0) != 0) {
                throw std::invalid_argument("a $ref outside the schema's $defs: " + reference);
            }
            check(value, root_.at("$defs").at(reference.substr(prefix.size())), at);
            return true;
        }
        if (keyword == "oneOf") {
            const auto holds = [&](const Json& choice) {
                Checker alone(root_);
                alone.check(value, choice, at);
                return alone.violations.empty();
            };
            if (std::count_if(rule.begin(), rule.end(), holds) != 1) {
                fail(at, "not exactly one of the oneOf choices holds");
            }
            return true;
        }
        return false;
    }

    bool check_scalar(const Json& value, const std::string& keyword, const Json& rule,
                      const std::string& at) {
        if (keyword == "type") {
            const Json types = rule.is_array() ? rule : Json::array({rule});
            if (std::none_of(types.begin(), types.end(), [&](const Json& type) {
                    return has_type(value, type.get<std::string>());
                })) {
                fail(at, "not of type " + rule.dump() + ": " + value.dump());
            }
        } else if (keyword == "const" || keyword == "enum") {
            const Json allowed = keyword == "const" ? Json::array({rule}) : rule;
            if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
                fail(at, value.dump() + " is none of " + allowed.dump());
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
        } else {
            return false;
        }
        return true;
    }

    bool check_object(const Json& value, const std::string& keyword, const Json& rule,
                      const Json& schema, const std::string& at) {
        if (keyword == "properties") {
            for (const auto& [name, property] : rule.items()) {
                if (value.is_object() && value.contains(name)) {
                    check(value.at(name), property, below(at, name));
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
            const Json properties = schema.value("properties", Json::object());
            if (value.is_object()) {
                for (const auto& member : value.items()) {
                    if (!properties.contains(member.key())) {
                        fail(below(at, member.key()), "a key the schema does not name");
                    }
                }
            }
        } else {
            return false;
        }
        return true;
    }

    bool check_array(const Json& value, const std::string& keyword, const Json& rule,
                     const std::string& at) {
        if (keyword == "items") {
            for (std::size_t i = 0; value.is_array() && i < value.size(); ++i) {
                check(value[i], rule, below(at, std::to_string(i)));
            }
        } else if (keyword == "minItems" || keyword == "maxItems") {
            const bool past = keyword == "minItems" ? value.size() < rule.get<std::size_t>()
                                                    : value.size() > rule.get<std::size_t>();
            if (value.is_array() && past) {
                fail(at,
                     std::to_string(value.size()) + " items, past " + keyword + " " + rule.dump());
            }
        } else {
            return false;
        }
        return true;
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
