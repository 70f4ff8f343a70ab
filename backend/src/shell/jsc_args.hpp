#pragma once
// Reading the arguments a page sent with a built-in operation: properties
// of a JavaScript object, each of one type. A property that is missing or
// of another type reads as absent.
#include <optional>
#include <string>

#include "shell/webkit_ref.hpp"

namespace lk::shell {

std::optional<std::string> optional_string(JSCValue* obj, const char* name);
// The text, or "" when absent.
std::string prop_string(JSCValue* obj, const char* name);
std::optional<double> prop_number(JSCValue* obj, const char* name);
std::optional<bool> prop_bool(JSCValue* obj, const char* name);
// The property's value; empty when absent, undefined or null.
JsValue prop_value(JSCValue* obj, const char* name);
// The element at `index` of an array.
JsValue element(JSCValue* array, unsigned index);
// A string value's text; nullopt for any other value.
std::optional<std::string> string_of(JSCValue* v);
// The value as JSON text; nullopt when it has none (undefined, a function).
std::optional<std::string> json_of(JSCValue* v);

}  // namespace lk::shell
