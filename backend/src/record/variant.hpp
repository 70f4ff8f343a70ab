#pragma once
// Externally tagged enumerations: a variant is written as a JSON string
// holding its name, or, when it carries a text, as {"Name": "text"}. Readers
// accept the string or an object with exactly one member (null content for
// a variant without text).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "record/text_reader.hpp"
#include "record/value.hpp"
#include "record/writer.hpp"

namespace lk::json {

struct VariantName {
  std::string_view name;
  bool carries_text = false;
};

// The member list of "unknown variant" errors: "`A` or `B`",
// "one of `a`, `b`, `c`", "`A`" for one member.
std::string variant_list(std::span<const VariantName> variants);

// Read a variant and return its position in `variants`; the text of a
// text-carrying variant goes to `text`. `list` is variant_list(variants).
std::size_t read_variant(TextReader& r, std::span<const VariantName> variants, std::string_view list,
                         std::string& text);
std::size_t read_variant(const Value& v, std::span<const VariantName> variants, std::string_view list,
                         std::string& text);

void write_variant(Writer& w, std::string_view name);
void write_variant(Writer& w, std::string_view name, std::string_view text);

}  // namespace lk::json
