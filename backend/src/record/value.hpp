#pragma once
// A parsed JSON value. Objects keep their members in ascending byte order of
// the names, each name once (a repeated name keeps its later value); numbers
// stay unsigned, signed or floating as the text wrote them (a non-negative
// integer is unsigned, a negative one signed, anything with a fraction or an
// exponent floating).

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lk::json {

class Value {
public:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;

  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : data_(b) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  Value(I i) noexcept {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) data_ = static_cast<std::int64_t>(i);
      else data_ = static_cast<std::uint64_t>(i);
    } else {
      data_ = static_cast<std::uint64_t>(i);
    }
  }
  Value(double d) noexcept : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  // Sorts the members by name; of two members with one name the later stays.
  Value(Object members);

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::Null; }
  bool is_bool() const noexcept { return kind() == Kind::Bool; }
  bool is_number() const noexcept {
    return kind() == Kind::Unsigned || kind() == Kind::Signed || kind() == Kind::Float;
  }
  bool is_string() const noexcept { return kind() == Kind::String; }
  bool is_array() const noexcept { return kind() == Kind::Array; }
  bool is_object() const noexcept { return kind() == Kind::Object; }

  // Accessors; calling the wrong one is a programming error (std::bad_variant_access).
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }

  // The member with this name, or nullptr (also when this is no object).
  const Value* find(std::string_view name) const;
  // Sets a member, keeping the byte order of names.
  void set(std::string name, Value v);

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

  // Builds an object from members that are already sorted and unique.
  static Value sorted_object(Object members);

private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>
      data_;
};

// Parses one JSON document (white space around it only) into a Value. Errors
// carry " at line L column C". Nesting deeper than 127 levels fails.
Value parse(std::string_view text);

// The description of a value in error texts: "null", "boolean `true`",
// "integer `5`", "floating point `1.0`", "string \"x\"", "sequence", "map".
std::string describe(const Value& v);

}  // namespace lk::json
