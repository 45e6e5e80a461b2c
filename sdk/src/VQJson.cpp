/*
 * Keeps the JSON library's exceptions away from callers: bad text becomes a null value, and a
 * lookup that cannot be resolved becomes false. The two steps fit together, since every lookup on
 * the null that a failed parse returns also gives false. Both json_for_each overloads run the same
 * recursive walk, whose visitor decides by its return value how deep to go.
 */
#include "corvane/json.h"

#include "corvane/log_sources.h"

#include <boost/exception/diagnostic_information.hpp>

namespace corvane {

nlohmann::json json_parse(const std::string& text) {
    try {
        return nlohmann::json::parse(text, nullptr, true);
    } catch (...) {
        log_trivial(
            3, "Cannot parse json. Error : " + boost::current_exception_diagnostic_information());
        return nlohmann::json();
    }
}

bool json_has_value(const nlohmann::json& value, const std::string& name) {
    if (!value.is_object()) return false;
    auto it = value.find(name);
    return it != value.end() && !it->is_null();
}

bool json_pointer_has_value(const nlohmann::json& value,
                            const nlohmann::json::json_pointer& pointer) {
    try {
        return !value.at(pointer).is_null();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

// The pointer is built inside the try because its constructor throws on malformed text: "a/b"
// lacks the leading slash and gives false, while "/a/b" goes on to the other overload.
bool json_pointer_has_value(const nlohmann::json& value, const std::string& pointer) {
    try {
        return json_pointer_has_value(value, nlohmann::json::json_pointer(pointer));
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

namespace {

// Visits a parent before its children; a false from visit skips that child's subtree but not its
// siblings. For {"a":{"b":1}} and depth 0, a is visited at 0 and b at 1. The root itself is not
// visited, so a scalar root causes no call.
template <class Visit>
void walk(const nlohmann::json& value, std::uint32_t depth, const Visit& visit) {
    static const std::string no_name;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (visit(it.key(), depth, it.value())) walk(it.value(), depth + 1, visit);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (visit(no_name, depth, element)) walk(element, depth + 1, visit);
        }
    }
}

}  // namespace

void json_for_each(const nlohmann::json& value, const json_visitor& visitor) {
    walk(value, 0, [&](const std::string& name, std::uint32_t, const nlohmann::json& child) {
        return visitor(name, child);
    });
}

void json_for_each(const nlohmann::json& value, std::uint32_t depth,
                   const json_depth_visitor& visitor) {
    walk(value, depth, [&](const std::string& name, std::uint32_t d, const nlohmann::json& child) {
        return visitor(name, d, child);
    });
}

}  // namespace corvane
