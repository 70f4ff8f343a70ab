#pragma once
// The one error type of the record engine: a finished text, as the callers
// pass it on (command replies, load and import failures).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace lk::json {

class Error : public std::exception {
public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  // A text-reader error: appends " at line L column C".
  Error(std::string_view message, std::size_t line, std::size_t column);

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  // Position of a text-reader error; both 0 for errors without a position.
  std::size_t line() const noexcept { return line_; }
  std::size_t column() const noexcept { return column_; }

private:
  std::string message_;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
};

// "invalid type: {found}, expected {expected}"
std::string invalid_type_text(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value_text(std::string_view found, std::string_view expected);
// "invalid length {n}, expected {expected}"
std::string invalid_length_text(std::size_t n, std::string_view expected);

// Descriptions of found values, as the error texts use them.
std::string describe_integer(std::uint64_t v);
std::string describe_integer(std::int64_t v);
std::string describe_float(double v);          // floating point `1.0`
std::string describe_string(std::string_view s);  // string "a\"b"

// A text from outside (a command name) as an error text may show it: NUL,
// \t, \n, \r as \0 \t \n \r, other control characters as \u{hex}, bytes
// that are not UTF-8 as \x{hex}; everything else as it is.
std::string escape_text(std::string_view text);

}  // namespace lk::json
