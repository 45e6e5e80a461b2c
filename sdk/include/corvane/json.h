// JSON helpers over nlohmann::json.
//
// A parse that never throws, two presence tests and a depth-first walk with
// a visitor. The value type is the library's default nlohmann::json, whose
// objects keep their members ordered by key. Free of shared state; any thread.
#pragma once

#include <boost/function.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace corvane {

// Parses the whole text. On any failure logs "Cannot parse json. Error : "
// and the exception's diagnostic text at warning through log_trivial and
// returns the null value; never throws.
nlohmann::json json_parse(const std::string& text);

// True when `value` is an object with a member `name` that is not null.
// Arrays, strings and numbers give false. Never throws.
bool json_has_value(const nlohmann::json& value, const std::string& name);

// True when `pointer` resolves inside `value` (bounds-checked) to a value
// that is not null; a malformed pointer or a missing member or index gives
// false. Never throws.
bool json_pointer_has_value(const nlohmann::json& value,
                            const nlohmann::json::json_pointer& pointer);
bool json_pointer_has_value(const nlohmann::json& value, const std::string& pointer);

// The visitor gets the member name (empty for array elements) and the child;
// returning true walks into that child at once, before the next sibling.
typedef boost::function<bool(const std::string& name, const nlohmann::json& child)> json_visitor;
typedef boost::function<bool(const std::string& name, std::uint32_t depth,
                             const nlohmann::json& child)>
    json_depth_visitor;

// Visits the members of an object in key order, or the elements of an array
// in index order, depth-first, parent before children; other values are not
// visited. An empty visitor raises boost::bad_function_call on its first
// call; exceptions of the visitor pass out unchanged and end the walk.
void json_for_each(const nlohmann::json& value, const json_visitor& visitor);
// The same, passing the depth of the children being visited: `depth` for
// those of `value`, one more for every level of descent.
void json_for_each(const nlohmann::json& value, std::uint32_t depth,
                   const json_depth_visitor& visitor);

}  // namespace corvane
