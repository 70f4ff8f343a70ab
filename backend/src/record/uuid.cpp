/*
 * Converts UUIDs between their 16 raw bytes and their text forms, and draws random ones.
 * parse_failure() does all the reading and hands a failure back as text, which parse() turns into
 * an Error. format() does all the writing; append_to() and to_string() only supply its buffer.
 */
#include "record/uuid.hpp"

#include <sys/random.h>

#include <stdexcept>

#include "base/hex.hpp"
#include "record/error.hpp"
#include "text/percent.hpp"

namespace lk::json {
namespace {

using text::hex_digit_value;

// The whole UTF-8 character starting at byte i.
std::string_view char_at(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the length, so an error text shows a whole character: 0xC3 stands
  // for two bytes. When that would run past the end, a single byte is taken.
  std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = 1;
  return s.substr(i, len);
}

}  // namespace

std::optional<std::string> Uuid::parse_failure(std::string_view text, Uuid* out) {
  const std::size_t n = text.size();
  // Fast path: the hyphenated form, as every writer of ours produces it.
  if (n == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-') {
    // Where each byte's two digits stand in the hyphenated form.
    static constexpr std::uint8_t kAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    Uuid u;
    int bad = 0;
    for (std::size_t k = 0; k < 16; ++k) {
      const int hi = hex_digit_value(text[kAt[k]]), lo = hex_digit_value(text[kAt[k] + 1]);
      bad |= hi | lo;  // negative once any digit is not one
      u.bytes[k] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    // A bad digit is not reported here: control falls through to the general path, which works out
    // the exact error.
    if (bad >= 0) {
      if (out) *out = u;
      return std::nullopt;
    }
  }
  std::string_view body = text;
  // What was cut off in front of body, so that error positions count from the start of the text as
  // given: the first digit of a braced form is at 1.
  std::size_t offset = 0;
  if (n == 38 && text.front() == '{' && text.back() == '}') {
    body = text.substr(1, 36);
    offset = 1;
  } else if (n == 45 && text.substr(0, 9) == "urn:uuid:") {
    body = text.substr(9);
    offset = 9;
  } else if (n == 0 || n > 45) {
    // 45 is the longest form, 9 characters of prefix and 36 of UUID. Other unexpected lengths go
    // on, so that a bad character is reported ahead of a bad length.
    return "invalid length: found " + std::to_string(n);
  }
  std::size_t hyphens = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '-') {
      ++hyphens;
    } else if (hex_digit_value(c) < 0) {
      return "invalid character: found `" + std::string(char_at(body, i)) + "` at " + std::to_string(i + offset);
    }
  }
  Uuid u;
  if (hyphens == 0) {
    if (body.size() != 32) return "invalid length: found " + std::to_string(body.size());
    // The scan above has left only hex digits, so no negative digit value can get in here.
    for (std::size_t k = 0; k < 16; ++k)
      u.bytes[k] = static_cast<std::uint8_t>(hex_digit_value(body[2 * k]) * 16 + hex_digit_value(body[2 * k + 1]));
  } else {
    if (hyphens != 4) return "invalid group count: expected 5, found " + std::to_string(hyphens + 1);
    static constexpr std::size_t kGroups[5] = {8, 4, 4, 4, 12};
    std::size_t start = 0, k = 0;
    for (std::size_t g = 0; g < 5; ++g) {
      std::size_t end = body.find('-', start);
      if (end == std::string_view::npos) end = body.size();
      std::size_t len = end - start;
      if (len != kGroups[g])
        return "invalid group length in group " + std::to_string(g) + ": expected " + std::to_string(kGroups[g]) +
               ", found " + std::to_string(len);
      // Each group length is even and they add up to 32, so pairs never straddle a hyphen and k
      // ends at exactly 16.
      for (std::size_t i = start; i < end; i += 2)
        u.bytes[k++] = static_cast<std::uint8_t>(hex_digit_value(body[i]) * 16 + hex_digit_value(body[i + 1]));
      start = end + 1;
    }
  }
  // Written only on success; after a failure the caller's value is unchanged.
  if (out) *out = u;
  return std::nullopt;
}

Uuid Uuid::parse(std::string_view text) {
  Uuid u;
  if (auto reason = parse_failure(text, &u)) throw Error("UUID parsing failed: " + *reason);
  return u;
}

Uuid Uuid::random() {
  Uuid u;
  std::size_t got = 0;
  // getrandom() may deliver fewer bytes than asked for, so each round continues after those
  // already received.
  while (got < u.bytes.size()) {
    ssize_t r = getrandom(u.bytes.data() + got, u.bytes.size() - got, 0);
    if (r < 0) throw std::runtime_error("no random source");
    got += static_cast<std::size_t>(r);
  }
  // The high four bits of byte 6 hold the version and the top two of byte 8 the variant: 0xAB
  // becomes 0x4B, and 0xFF becomes 0xBF.
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

void Uuid::format(char* out) const {
  for (std::size_t k = 0; k < 16; ++k) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits; no terminating zero is
    // written.
    if (k == 4 || k == 6 || k == 8 || k == 10) *out++ = '-';
    out = put_hex_lower(out, bytes[k]);
  }
}

void Uuid::append_to(std::string& out) const {
  char buf[36];
  format(buf);
  out.append(buf, 36);
}

std::string Uuid::to_string() const {
  std::string s;
  append_to(s);
  return s;
}

bool Uuid::is_nil() const noexcept {
  for (auto b : bytes)
    if (b) return false;
  return true;
}

}  // namespace lk::json
