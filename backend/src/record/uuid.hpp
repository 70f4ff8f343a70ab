#pragma once
// 128-bit UUID. Reads the 32-digit, hyphenated, braced and "urn:uuid:"
// forms (either letter case); writes the hyphenated lower-case form.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lk::json {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Fails with Error("UUID parsing failed: <reason>").
  static Uuid parse(std::string_view text);
  // The reason text parse() would give, or nullopt when `text` is a UUID.
  static std::optional<std::string> parse_failure(std::string_view text, Uuid* out = nullptr);
  // A random (version 4) UUID from the system's random source.
  static Uuid random();

  std::string to_string() const;  // 8-4-4-4-12, lower case
  void append_to(std::string& out) const;
  // Writes the 36 characters of the hyphenated form to out.
  void format(char* out) const;
  bool is_nil() const noexcept;

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace lk::json
