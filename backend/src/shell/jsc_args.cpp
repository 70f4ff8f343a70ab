/*
 * Each reader checks the JavaScript type before it converts, because JavaScriptCore's conversions
 * would turn nearly any value into the type asked for. The named readers fetch through property,
 * whose empty JsValue for a null or non-object argument ends up as an absent result.
 */
#include "shell/jsc_args.hpp"

#include "platform/glib/ref.hpp"

namespace lk::shell {

namespace {

JsValue property(JSCValue* obj, const char* name) {
  if (!obj || !jsc_value_is_object(obj)) return {};
  return JsValue(jsc_value_object_get_property(obj, name));
}

}  // namespace

std::optional<std::string> string_of(JSCValue* v) {
  if (!v || !jsc_value_is_string(v)) return std::nullopt;
  return glib::take_string(jsc_value_to_string(v));
}

std::optional<std::string> json_of(JSCValue* v) {
  if (!v) return std::nullopt;
  glib::Owned<char> json(jsc_value_to_json(v, 0));
  if (!json) return std::nullopt;
  return std::string(json.get());
}

std::optional<std::string> optional_string(JSCValue* obj, const char* name) {
  return string_of(property(obj, name).get());
}

std::string prop_string(JSCValue* obj, const char* name) {
  return optional_string(obj, name).value_or("");
}

std::optional<double> prop_number(JSCValue* obj, const char* name) {
  JsValue v = property(obj, name);
  // Without this test the text "12" would read as the number 12. NaN and the infinities are
  // numbers too and pass.
  if (!v || !jsc_value_is_number(v.get())) return std::nullopt;
  return jsc_value_to_double(v.get());
}

std::optional<bool> prop_bool(JSCValue* obj, const char* name) {
  JsValue v = property(obj, name);
  if (!v || !jsc_value_is_boolean(v.get())) return std::nullopt;
  return jsc_value_to_boolean(v.get()) != FALSE;
}

JsValue prop_value(JSCValue* obj, const char* name) {
  JsValue v = property(obj, name);
  // A missing property comes back as the value undefined, not as a null pointer, so it is turned
  // into an empty JsValue here.
  if (v && (jsc_value_is_undefined(v.get()) || jsc_value_is_null(v.get()))) return {};
  return v;
}

JsValue element(JSCValue* array, unsigned index) {
  if (!array) return {};
  return JsValue(jsc_value_object_get_property_at_index(array, index));
}

}  // namespace lk::shell
