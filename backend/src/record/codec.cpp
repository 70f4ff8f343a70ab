/*
 * Reads doubles, UUIDs and date-times from JSON text or from parsed values, and writes the latter
 * two. The text readers report malformed UUIDs and dates through the reader's `fail`, the value
 * readers by throwing Error; both use the same parser for a type, so its rules cannot drift apart.
 */
#include "record/codec.hpp"

namespace lk::json {

void invalid_type(const Value& v, std::string_view expected) {
  throw Error(invalid_type_text(describe(v), expected));
}

void Codec<double>::read(TextReader& r, double& out) {
  Number n = r.read_number(expected());
  switch (n.kind) {
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case Value::Kind::Unsigned: out = static_cast<double>(n.u); break;
    case Value::Kind::Signed: out = static_cast<double>(n.i); break;
    default: out = n.f; break;
  }
}

void Codec<double>::read(const Value& v, double& out) {
  switch (v.kind()) {
    case Value::Kind::Unsigned: out = static_cast<double>(v.as_unsigned()); break;
    case Value::Kind::Signed: out = static_cast<double>(v.as_signed()); break;
    case Value::Kind::Float: out = v.as_float(); break;
    default: invalid_type(v, expected());
  }
}

void Codec<Uuid>::read(TextReader& r, Uuid& out) {
  std::string_view s = r.read_string(expected());
  // `parse_failure` fills `out` itself; an empty result means success.
  if (auto reason = Uuid::parse_failure(s, &out)) r.fail("UUID parsing failed: " + *reason);
}

void Codec<Uuid>::read(const Value& v, Uuid& out) {
  if (!v.is_string()) invalid_type(v, expected());
  if (auto reason = Uuid::parse_failure(v.as_string(), &out)) throw Error("UUID parsing failed: " + *reason);
}

void Codec<Uuid>::write(Writer& w, const Uuid& u) {
  // A quote, the 36 characters of the hyphenated form and a closing quote.
  char buf[38];
  buf[0] = '"';
  u.format(buf + 1);
  buf[37] = '"';
  w.raw(std::string_view(buf, sizeof buf));
}

void Codec<DateTime>::read(TextReader& r, DateTime& out) {
  std::string_view s = r.read_string(expected());
  try {
    out = DateTime::parse(s);
  } catch (const Error& e) {
    r.fail(e.message());
  }
}

void Codec<DateTime>::read(const Value& v, DateTime& out) {
  if (!v.is_string()) invalid_type(v, expected());
  out = DateTime::parse(v.as_string());
}

void Codec<DateTime>::write(Writer& w, const DateTime& d) {
  char buf[64];
  buf[0] = '"';
  // `format` returns the length it wrote, which must not exceed 62 to leave room for both quotes.
  std::size_t n = d.format(buf + 1);
  buf[n + 1] = '"';
  w.raw(std::string_view(buf, n + 2));
}

}  // namespace lk::json
