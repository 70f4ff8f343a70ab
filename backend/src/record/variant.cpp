/*
 * Maps variant names to positions in a caller's table and back to JSON. The two readers apply the
 * same rules, one to a token stream and one to a parsed Value; in Value mode the first hands over
 * to the second. Errors raised through the TextReader can carry a position, while those thrown
 * directly as Error do not.
 */
#include "record/variant.hpp"

#include "record/codec.hpp"
#include "record/error.hpp"

namespace lk::json {
namespace {

std::size_t find_variant(std::span<const VariantName> variants, std::string_view name) {
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (variants[i].name == name) return i;
  // The table's size means "not found"; both readers test for it before indexing.
  return variants.size();
}

std::string unknown_variant(std::string_view name, std::string_view list) {
  std::string s = "unknown variant `";
  s.append(name).append("`, expected ").append(list);
  return s;
}

// Raised when a bare string names a variant that needs a text.
constexpr std::string_view kUnitVariant = "invalid type: unit variant, expected newtype variant";

}  // namespace

std::string variant_list(std::span<const VariantName> variants) {
  std::string s;
  if (variants.empty()) return "there are no variants";
  if (variants.size() == 1) return std::string("`").append(variants[0].name).append("`");
  if (variants.size() == 2)
    return std::string("`").append(variants[0].name).append("` or `").append(variants[1].name).append("`");
  s = "one of ";
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (i) s.append(", ");
    s.append("`").append(variants[i].name).append("`");
  }
  return s;
}

std::size_t read_variant(TextReader& r, std::span<const VariantName> variants, std::string_view list,
                         std::string& text) {
  // A tag object's members count as the value reader counts them (a repeated
  // name once), so Value mode reads the small value whole.
  if (r.mode() == TextReader::Mode::Value) return read_variant(r.read_value(), variants, list, text);
  std::string_view name;
  bool object = r.read_variant_tag(name);
  // The name is a view into the reader that the next read may invalidate, so the lookup and its
  // error text come before colon().
  std::size_t i = find_variant(variants, name);
  if (i == variants.size()) r.fail(unknown_variant(name, list));
  if (!object) {
    if (variants[i].carries_text) r.fail(kUnitVariant);
    return i;
  }
  r.colon();
  if (variants[i].carries_text) {
    r.read_string(text, "a string");
  } else if (!r.null_if_present()) {
    r.invalid_type("unit");
  }
  // Rejects a second member; until this returns the object has not been fully read.
  r.end_variant();
  return i;
}

std::size_t read_variant(const Value& v, std::span<const VariantName> variants, std::string_view list,
                         std::string& text) {
  // content stays nullptr for the string form. {"A": null} gives a non-null pointer to a null
  // Value, so the two forms remain distinct.
  const std::string* name = nullptr;
  const Value* content = nullptr;
  if (v.is_string()) {
    name = &v.as_string();
  } else if (v.is_object()) {
    const auto& members = v.as_object();
    // Repeated names were already merged when the Value was built, so {"A": null, "A": null}
    // counts as one member.
    if (members.size() != 1) throw Error(invalid_value_text("map", "map with a single key"));
    name = &members[0].first;
    content = &members[0].second;
  } else {
    // Has to throw: name is still nullptr here and is dereferenced below.
    invalid_type(v, "string or map");
  }
  std::size_t i = find_variant(variants, *name);
  if (i == variants.size()) throw Error(unknown_variant(*name, list));
  if (!content) {
    if (variants[i].carries_text) throw Error(std::string(kUnitVariant));
    return i;
  }
  // Only a variant that carries a text assigns to text; otherwise the caller's string keeps its
  // old content, so go by the returned position.
  if (variants[i].carries_text) {
    if (!content->is_string()) invalid_type(*content, "a string");
    text = content->as_string();
  } else if (!content->is_null()) {
    invalid_type(*content, "unit");
  }
  return i;
}

void write_variant(Writer& w, std::string_view name) { w.string(name); }

// An empty text still gives the object form, {"A":""}, because the readers refuse a bare string
// for a variant that carries a text.
void write_variant(Writer& w, std::string_view name, std::string_view text) {
  w.begin_object();
  w.key(name);
  w.string(text);
  w.end_object();
}

}  // namespace lk::json
