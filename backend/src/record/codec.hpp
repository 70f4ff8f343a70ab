#pragma once
// Field types. A type T is readable and writable when Codec<T> exists:
//
//   template <> struct lk::json::Codec<MyType> {
//     static std::string_view expected();                  // "a string", "struct X", ...
//     static void read(TextReader& r, MyType& out);        // from JSON text
//     static void read(const Value& v, MyType& out);       // from a parsed value
//     static void write(Writer& w, const MyType& v);       // compact or pretty
//   };
//
// Records declared with Record<T> (record.hpp) get their Codec automatically.
// Readers throw Error; on failure `out` may be partly assigned, so read into
// a fresh object (the top-level functions below do).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "record/datetime.hpp"
#include "record/error.hpp"
#include "record/text_reader.hpp"
#include "record/uuid.hpp"
#include "record/value.hpp"
#include "record/writer.hpp"

namespace lk::json {

template <class T>
struct Codec;

// Value-reader helpers: fail with "invalid type: {describe(v)}, expected {expected}".
[[noreturn]] void invalid_type(const Value& v, std::string_view expected);
// An integer value of type I, or the invalid-type / invalid-value error.
template <class I>
I value_integer(const Value& v, std::string_view expected);

template <>
struct Codec<std::string> {
  static std::string_view expected() { return "a string"; }
  static void read(TextReader& r, std::string& out) { r.read_string(out, expected()); }
  static void read(const Value& v, std::string& out) {
    if (!v.is_string()) invalid_type(v, expected());
    out = v.as_string();
  }
  static void write(Writer& w, const std::string& s) { w.string(s); }
};

template <>
struct Codec<bool> {
  static std::string_view expected() { return "a boolean"; }
  static void read(TextReader& r, bool& out) { out = r.read_bool(expected()); }
  static void read(const Value& v, bool& out) {
    if (!v.is_bool()) invalid_type(v, expected());
    out = v.as_bool();
  }
  static void write(Writer& w, bool b) { w.boolean(b); }
};

namespace detail {
template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  else return "u8";
}
template <class I>
struct IntegerCodec {
  static std::string_view expected() { return integer_name<I>(); }
  static void read(TextReader& r, I& out) { out = r.read_integer<I>(expected()); }
  static void read(const Value& v, I& out) { out = value_integer<I>(v, expected()); }
  static void write(Writer& w, I v) {
    if constexpr (std::is_signed_v<I>) w.integer(v);
    else w.unsigned_integer(v);
  }
};
}  // namespace detail

template <> struct Codec<std::int8_t> : detail::IntegerCodec<std::int8_t> {};
template <> struct Codec<std::uint8_t> : detail::IntegerCodec<std::uint8_t> {};
template <> struct Codec<std::int16_t> : detail::IntegerCodec<std::int16_t> {};
template <> struct Codec<std::uint16_t> : detail::IntegerCodec<std::uint16_t> {};
template <> struct Codec<std::int32_t> : detail::IntegerCodec<std::int32_t> {};
template <> struct Codec<std::uint32_t> : detail::IntegerCodec<std::uint32_t> {};
template <> struct Codec<std::int64_t> : detail::IntegerCodec<std::int64_t> {};
template <> struct Codec<std::uint64_t> : detail::IntegerCodec<std::uint64_t> {};

// Any JSON number (integers are converted).
template <>
struct Codec<double> {
  static std::string_view expected() { return "f64"; }
  static void read(TextReader& r, double& out);
  static void read(const Value& v, double& out);
  static void write(Writer& w, double v) { w.floating(v); }
};

template <>
struct Codec<Uuid> {
  static std::string_view expected() { return "a formatted UUID string"; }
  static void read(TextReader& r, Uuid& out);
  static void read(const Value& v, Uuid& out);
  static void write(Writer& w, const Uuid& u);
};

template <>
struct Codec<DateTime> {
  static std::string_view expected() { return "an RFC 3339 formatted date and time string"; }
  static void read(TextReader& r, DateTime& out);
  static void read(const Value& v, DateTime& out);
  static void write(Writer& w, const DateTime& d);
};

// Any JSON value.
template <>
struct Codec<Value> {
  static std::string_view expected() { return "any valid JSON value"; }
  static void read(TextReader& r, Value& out) { out = r.read_value(); }
  static void read(const Value& v, Value& out) { out = v; }
  static void write(Writer& w, const Value& v);
};

// A list: a JSON array whose elements are read by the element's codec.
template <class T, class C = Codec<T>>
struct ListCodec {
  static std::string_view expected() { return "a sequence"; }
  static void read(TextReader& r, std::vector<T>& out) {
    r.begin_array(expected());
    out.clear();
    // Short lists go straight into `out`; long ones are gathered in chunks
    // and moved once into a vector of the exact size, so the elements are
    // not moved again and again while the vector grows.
    constexpr std::size_t kDirect = 32;
    while (out.size() < kDirect) {
      if (!r.next_element()) return;
      C::read(r, out.emplace_back());
    }
    std::vector<std::vector<T>> chunks;
    std::size_t total = out.size();
    std::size_t chunk = 64;
    for (bool more = true; more;) {
      std::vector<T>& c = chunks.emplace_back();
      c.reserve(chunk);
      while (c.size() < chunk) {
        if (!r.next_element()) {
          more = false;
          break;
        }
        C::read(r, c.emplace_back());
      }
      total += c.size();
      if (chunk < 4096) chunk *= 2;
    }
    out.reserve(total);
    for (auto& c : chunks)
      for (T& e : c) out.push_back(std::move(e));
  }
  static void read(const Value& v, std::vector<T>& out) {
    if (!v.is_array()) invalid_type(v, expected());
    out.clear();
    out.reserve(v.as_array().size());
    for (const Value& e : v.as_array()) C::read(e, out.emplace_back());
  }
  static void write(Writer& w, const std::vector<T>& list) {
    w.begin_array();
    for (const T& e : list) C::write(w, e);
    w.end_array();
  }
};
template <class T>
struct Codec<std::vector<T>> : ListCodec<T> {};

// null leaves the value unset; anything else is read by the inner codec.
// Writes null when unset (records may leave unset fields out instead).
template <class T, class C = Codec<T>>
struct OptionalCodec {
  static std::string_view expected() { return C::expected(); }
  static void read(TextReader& r, std::optional<T>& out) {
    if (r.null_if_present()) {
      out.reset();
      return;
    }
    C::read(r, out.emplace());
  }
  static void read(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    C::read(v, out.emplace());
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) C::write(w, *v);
    else w.null();
  }
};
template <class T>
struct Codec<std::optional<T>> : OptionalCodec<T> {};

// A map from text to values: a JSON object; a name given twice keeps its
// later value. Written in the map's own order.
template <class M, class C = Codec<typename M::mapped_type>>
struct MapCodec {
  static std::string_view expected() { return "a map"; }
  static void read(TextReader& r, M& out) {
    r.begin_object(expected());
    r.read_members([&](auto&& members) {
      out.clear();
      members([&](std::string_view key) {
        std::string name(key);
        r.colon();
        typename M::mapped_type value{};
        C::read(r, value);
        out.insert_or_assign(std::move(name), std::move(value));
        return true;
      });
    });
  }
  static void read(const Value& v, M& out) {
    if (!v.is_object()) invalid_type(v, expected());
    out.clear();
    for (const auto& [name, value] : v.as_object()) {
      typename M::mapped_type e{};
      C::read(value, e);
      out.insert_or_assign(name, std::move(e));
    }
  }
  static void write(Writer& w, const M& m) {
    w.begin_object();
    for (const auto& [name, value] : m) {
      w.key(name);
      C::write(w, value);
    }
    w.end_object();
  }
};
template <class T>
struct Codec<std::map<std::string, T>> : MapCodec<std::map<std::string, T>> {};
template <class T>
struct Codec<std::unordered_map<std::string, T>> : MapCodec<std::unordered_map<std::string, T>> {};

// ---- top-level entry points ----

// Reads one JSON document holding a T (white space around it only).
template <class T, class C = Codec<T>>
T from_text(std::string_view text) {
  TextReader r(text);
  T out{};
  C::read(r, out);
  r.finish();
  return out;
}

// Reads a T from JSON text as from_value<T>(parse(text)) would, with the
// same outcome and error texts (Value mode, see text_reader.hpp), without
// building the value. The whole text is checked first.
template <class T, class C = Codec<T>>
T from_text_as_value(std::string_view text) {
  {
    TextReader check(text);
    check.skip_value(true);
    check.finish();
  }
  TextReader r(text, 0, TextReader::Mode::Value);
  T out{};
  C::read(r, out);
  return out;
}

// Reads a T from a parsed value.
template <class T, class C = Codec<T>>
T from_value(const Value& v) {
  T out{};
  C::read(v, out);
  return out;
}

template <class T, class C = Codec<T>>
void write_compact(std::string& out, const T& v) {
  Writer w(out);
  C::write(w, v);
}

template <class T, class C = Codec<T>>
void write_pretty(std::string& out, const T& v, int indent = 2) {
  Writer w(out, indent);
  C::write(w, v);
}

template <class T, class C = Codec<T>>
std::string to_compact(const T& v) {
  std::string out;
  write_compact<T, C>(out, v);
  return out;
}

template <class T, class C = Codec<T>>
std::string to_pretty(const T& v, int indent = 2) {
  std::string out;
  write_pretty<T, C>(out, v, indent);
  return out;
}

// ---- value helpers ----

template <class I>
I value_integer(const Value& v, std::string_view expected) {
  switch (v.kind()) {
    case Value::Kind::Unsigned:
      if (v.as_unsigned() > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        throw Error(invalid_value_text(describe(v), expected));
      return static_cast<I>(v.as_unsigned());
    case Value::Kind::Signed:
      if constexpr (std::is_unsigned_v<I>) {
        throw Error(invalid_value_text(describe(v), expected));
      } else {
        if (v.as_signed() < static_cast<std::int64_t>(std::numeric_limits<I>::min()))
          throw Error(invalid_value_text(describe(v), expected));
        return static_cast<I>(v.as_signed());
      }
    default:
      invalid_type(v, expected);
  }
}

}  // namespace lk::json
