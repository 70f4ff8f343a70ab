/*
 * Decodes, checks, trims and lower-cases UTF-8 text. Pure ASCII takes short paths throughout,
 * while other text goes through ICU's macros and its UTF-16 functions. Lower-casing first cuts the
 * text at malformed bytes, so that ICU's string functions receive only well-formed stretches, and
 * each stretch falls back to its original bytes if a conversion fails.
 */
#include "text/text.hpp"

#include "base/byte_runs.hpp"

#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace lk::text {

// The caller must keep i below s.size(), as the byte at i is read without a check.
char32_t next_scalar(std::string_view s, std::size_t& i) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto b = p[i];
  if (b < 0x80) {
    ++i;
    return b;
  }
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c;
  U8_NEXT(p, pos, static_cast<int32_t>(s.size()), c);
  if (c < 0) {
    // U8_NEXT may have moved pos over several bytes of the bad sequence; i ignores that and steps
    // by one.
    ++i;
    return 0xFFFD;
  }
  i = static_cast<std::size_t>(pos);
  return static_cast<char32_t>(c);
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII eight bytes at a time: the common case in a snapshot.
    i = bytes::ascii_run_end(text, i);
    if (i == n) break;
    unsigned char c = s[i];
    std::size_t len;
    // Bounds for the second byte only, narrowed below for four lead bytes. E0 80 80 fails because
    // 80 is below A0; later bytes need just 80 to BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;        // no overlong forms
      else if (c == 0xED) hi = 0x9F;   // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      else if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
      // A continuation byte, or a lead byte that could only begin an overlong form or a value
      // above the Unicode range.
      return i;
    }
    // The text ends inside the sequence; this test also keeps the reads below within bounds.
    if (i + len > n) return i;
    if (s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return i;
    }
    i += len;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    const char32_t c = next_scalar(s, next);
    if (!is_white_space(c)) break;
    begin = next;
  }
  std::size_t end = s.size();
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (end > begin) {
    if (p[end - 1] < 0x80) {
      if (!is_white_space(p[end - 1])) break;
      --end;
      continue;
    }
    int32_t prev = static_cast<int32_t>(end);
    UChar32 c;
    // Steps back over one whole character, never past begin, and sets c negative on malformed
    // bytes.
    U8_PREV(p, static_cast<int32_t>(begin), prev, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = static_cast<std::size_t>(prev);
  }
  return s.substr(begin, end - begin);
}

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Lower-cases one well-formed UTF-8 stretch through ICU (root locale).
void append_lower_icu(std::string_view s, std::string& out) {
  // UTF-16 never needs more units than UTF-8 has bytes, so this always fits, with one unit for the
  // terminator.
  std::vector<UChar> in(s.size() + 1);
  int32_t ulen = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8(in.data(), static_cast<int32_t>(in.size()), &ulen, s.data(), static_cast<int32_t>(s.size()), &err);
  if (U_FAILURE(err)) {
    out.append(s);
    return;
  }
  // Lower-casing can lengthen text, so this size is a first guess; on overflow ICU reports the
  // length it needs and the call is repeated.
  std::vector<UChar> low(static_cast<std::size_t>(ulen) * 2 + 8);
  err = U_ZERO_ERROR;
  int32_t llen = u_strToLower(low.data(), static_cast<int32_t>(low.size()), in.data(), ulen, "", &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    low.resize(static_cast<std::size_t>(llen) + 1);
    // ICU functions return at once when handed an error code that already holds a failure, so it
    // is reset before each call.
    err = U_ZERO_ERROR;
    llen = u_strToLower(low.data(), static_cast<int32_t>(low.size()), in.data(), ulen, "", &err);
  }
  if (U_FAILURE(err)) {
    out.append(s);
    return;
  }
  const std::size_t base = out.size();
  // One UTF-16 unit becomes at most three UTF-8 bytes. The surplus is cut off after the
  // conversion, and on failure everything past base goes, so earlier contents of out survive.
  out.resize(base + static_cast<std::size_t>(llen) * 3 + 4);
  int32_t olen = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data() + base, static_cast<int32_t>(out.size() - base), &olen, low.data(), llen, &err);
  out.resize(base + (U_FAILURE(err) ? 0 : static_cast<std::size_t>(olen)));
  if (U_FAILURE(err)) out.append(s);
}

// Appends `s` with A to Z lower-cased and every other byte unchanged.
void append_lower_ascii(std::string_view s, std::string& out) {
  const std::size_t base = out.size();
  out.append(s);
  // Starts at base, leaving what the caller already had in out untouched.
  for (std::size_t i = base; i < out.size(); ++i) {
    char& c = out[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_lower_ascii(s, out);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void append_lower(std::string_view s, std::string& out) {
  if (is_ascii(s)) {
    append_lower_ascii(s, out);
    return;
  }
  // Split at malformed bytes so that they pass through unchanged.
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t start = 0;
  int32_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) {
      // For the bytes C3 84 42 FF C3 96, the bad byte is at 3: "ÄB" is lower-cased, FF is copied,
      // and start becomes 4, leaving "Ö" for the call after the loop. Stretches go to ICU whole
      // because final sigma depends on the neighbouring letters.
      append_lower_icu(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)), out);
      out.append(s.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
      start = i;
    }
  }
  append_lower_icu(s.substr(static_cast<std::size_t>(start)), out);
}

std::string valid_utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  int32_t i = 0;
  const int32_t n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    // Here i moves past the whole ill-formed subpart, unlike in next_scalar, so a truncated
    // sequence gives one replacement character. Since that takes three bytes, the result can
    // outgrow the reserved size.
    U8_NEXT(p, i, n, c);
    if (c < 0) {
      out.append("\xEF\xBF\xBD");
    } else {
      out.append(s.data() + start, static_cast<size_t>(i - start));
    }
  }
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_lower(s, out);
  return out;
}

}  // namespace lk::text
