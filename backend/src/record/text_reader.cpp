/*
 * Pulls JSON values out of a text with one forward cursor, pos_, and throws an Error where the
 * text does not fit. Typed reads start with peek(), which leaves the cursor on the next token, and
 * the parse helpers work from there. For a container, enter() opens a level in depth_ and first_;
 * the caller then alternates next_key(), colon() and a value, or next_element() and a value, until
 * false closes the level. Strings with escapes are decoded into the shared scratch_, so a returned
 * view may last only until the next string is read.
 */
#include "record/text_reader.hpp"

#include "base/byte_runs.hpp"
#include "record/utf8.hpp"
#include "text/percent.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace lk::json {
namespace {

inline bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Encodes one code point in one to four bytes; each byte after the lead carries six bits. U+20AC
// gives E2 82 AC. Surrogates are not checked here: parse_string_body() joins or rejects them
// first.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// parse_number() fills just the member that matches kind, so kind must choose which one is read.
std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Value::Kind::Unsigned: return describe_integer(n.u);
    case Value::Kind::Signed: return describe_integer(n.i);
    default: return describe_float(n.f);
  }
}

}  // namespace

void TextReader::position_of(std::size_t offset, std::size_t& line, std::size_t& column) const {
  offset = std::min(offset, text_.size());
  line = 1;
  const char* begin = text_.data();
  const char* p = begin;
  const char* end = begin + offset;
  while (p < end) {
    const void* q = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!q) break;
    ++line;
    p = static_cast<const char*>(q) + 1;
  }
  column = static_cast<std::size_t>(end - p);
  // Just after a newline the count is 0, which is reported as column 1.
  if (column == 0) column = 1;
}

// Always throws. In Value mode the error carries the message alone, so the scan for line and
// column is skipped.
void TextReader::fail_at(std::size_t offset, std::string_view message) const {
  if (mode_ == Mode::Value) throw Error(std::string(message));
  std::size_t line, column;
  position_of(offset, line, column);
  throw Error(message, line, column);
}

// Names the last consumed byte, so callers step pos_ past an offending byte before calling.
void TextReader::fail(std::string_view message) const { fail_at(pos_, message); }

// Names the byte at pos_ without consuming it; at the end of the text the offset stays at the
// text's length.
void TextReader::fail_next(std::string_view message) const {
  fail_at(std::min(pos_ + 1, text_.size()), message);
}

// Callers run this before consuming the bracket, so the limit error points at the bracket itself.
// depth_ may reach kMaxDepth, so first_ is indexed up to and including that value.
void TextReader::enter() {
  if (depth_ >= kMaxDepth) fail_next("recursion limit exceeded");
  ++depth_;
  // Tells next_key() and next_element() that no comma is due yet at this level.
  first_[depth_] = true;
}

// Matches the rest of a literal whose first letter the caller has consumed.
void TextReader::parse_ident(std::string_view rest) {
  for (char ch : rest) {
    if (pos_ >= text_.size()) fail_next("EOF while parsing a value");
    if (text_[pos_] != ch) {
      // Consuming the wrong byte makes the error name it: `nulx` fails at column 4.
      ++pos_;
      fail("expected ident");
    }
    ++pos_;
  }
}

// Starts just after the opening quote and ends just after the closing one. Without escapes the
// result is a view into text_; otherwise it is a view of scratch_, which the next string with an
// escape overwrites. Callers that read on must copy it first.
std::string_view TextReader::parse_string_body() {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text_.data());
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  std::size_t i = pos_;
  // Fast path: no escapes; the text is a view into the document.
  for (;;) {
    i = bytes::json_plain_run_end(s, i, n);
    if (i >= n) {
      pos_ = n;
      fail_next("EOF while parsing a string");
    }
    unsigned char c = s[i];
    if (c == '"') {
      pos_ = i + 1;
      return text_.substr(start, i - start);
    }
    if (c >= 0x80) {
      // A length of 0 marks a malformed sequence; otherwise the whole sequence is stepped over at
      // once.
      std::size_t len = utf8_sequence(s + i, n - i);
      if (len == 0) {
        pos_ = i + 1;
        fail("invalid unicode code point");
      }
      i += len;
      continue;
    }
    break;  // escape or control character
  }
  // Keeps what the fast path has already checked and replaces the previous string's content. The
  // loop below goes on from i, the byte that stopped the fast path.
  scratch_.assign(text_.data() + start, i - start);
  for (;;) {
    std::size_t run = i;
    i = bytes::json_plain_run_end(s, i, n);
    scratch_.append(text_.data() + run, i - run);
    if (i >= n) {
      pos_ = n;
      fail_next("EOF while parsing a string");
    }
    unsigned char c = s[i];
    if (c == '"') {
      pos_ = i + 1;
      return scratch_;
    }
    if (c >= 0x80) {
      std::size_t len = utf8_sequence(s + i, n - i);
      if (len == 0) {
        pos_ = i + 1;
        fail("invalid unicode code point");
      }
      scratch_.append(text_.data() + i, len);
      i += len;
      continue;
    }
    // The fast path leaves control characters to this check, so they are reported in one place.
    if (c < 0x20) {
      pos_ = i + 1;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // backslash
    ++i;
    if (i >= n) {
      pos_ = n;
      fail_next("EOF while parsing a string");
    }
    unsigned char e = s[i++];
    switch (e) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/': scratch_.push_back('/'); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        // Reads four hex digits and leaves i after them. A bad digit is already consumed when pos_
        // is set, so the error names that digit.
        auto hex4 = [&]() -> std::uint32_t {
          std::uint32_t v = 0;
          for (int k = 0; k < 4; ++k) {
            if (i >= n) {
              pos_ = n;
              fail_next("EOF while parsing a string");
            }
            int h = text::hex_digit_value(s[i++]);
            if (h < 0) {
              pos_ = i;
              fail("invalid escape");
            }
            v = v * 16 + static_cast<std::uint32_t>(h);
          }
          return v;
        };
        std::uint32_t cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          pos_ = i;
          fail("lone leading surrogate in hex escape");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i >= n) {
            pos_ = n;
            fail_next("EOF while parsing a string");
          }
          if (s[i] != '\\') {
            pos_ = i + 1;
            fail("unexpected end of hex escape");
          }
          ++i;
          if (i >= n) {
            pos_ = n;
            fail_next("EOF while parsing a string");
          }
          if (s[i] != 'u') {
            pos_ = i + 1;
            fail("unexpected end of hex escape");
          }
          ++i;
          std::uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) {
            pos_ = i;
            fail("lone leading surrogate in hex escape");
          }
          // Each half gives ten bits. For D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
          // written as F0 9F 98 80.
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch_, cp);
        break;
      }
      default:
        pos_ = i;
        fail("invalid escape");
    }
  }
}

// Checks the number grammar without computing a value and leaves pos_ on the first byte after the
// number. skip_value() uses it alone when depth is not limited, so there a number too large for a
// double still passes.
void TextReader::scan_number() {
  const std::size_t n = text_.size();
  if (text_[pos_] == '-') ++pos_;
  if (pos_ >= n) fail("invalid number");
  char c = text_[pos_];
  if (c == '0') {
    ++pos_;
    // A leading zero must stand alone: `01` fails at the 1.
    if (pos_ < n && is_digit(text_[pos_])) fail_next("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  } else {
    ++pos_;
    fail("invalid number");
  }
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    if (pos_ >= n) fail_next("EOF while parsing a value");
    if (!is_digit(text_[pos_])) fail_next("invalid number");
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= n) fail_next("EOF while parsing a value");
    if (!is_digit(text_[pos_])) fail_next("invalid number");
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  }
}

// Yields Unsigned for integers from 0 to 2^64-1, Signed for negative ones down to -2^63, and Float
// for everything else, including integers too large for either.
Number TextReader::parse_number() {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  const char* s = text_.data();
  bool negative = false;
  if (s[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  // Integer part, accumulated while it fits.
  std::uint64_t sig = 0;
  bool overflow = false;
  if (pos_ >= n) fail("invalid number");
  char c = s[pos_];
  if (c == '0') {
    ++pos_;
    if (pos_ < n && is_digit(s[pos_])) fail_next("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (pos_ < n && is_digit(s[pos_])) {
      unsigned d = static_cast<unsigned>(s[pos_] - '0');
      // Tests before multiplying, so sig cannot wrap. With sig at 1844674407370955161 a next digit
      // 5 still fits, giving UINT64_MAX, while 6 sets the flag. Once set it stays set, and sig is
      // no longer used.
      if (sig > (UINT64_MAX - d) / 10) overflow = true;
      else sig = sig * 10 + d;
      ++pos_;
    }
  } else {
    ++pos_;
    fail("invalid number");
  }
  bool is_float = false;
  if (pos_ < n && (s[pos_] == '.' || s[pos_] == 'e' || s[pos_] == 'E')) {
    // Starts again so that the whole number is checked by the grammar, which also puts pos_ at its
    // end for the conversion below.
    pos_ = start;
    scan_number();
    is_float = true;
  }
  Number out;
  if (!is_float && !overflow) {
    // `-0` has no sign to keep as an integer and becomes Unsigned 0; `-0.0` takes the float path
    // and keeps it.
    if (!negative || sig == 0) {
      out.kind = Value::Kind::Unsigned;
      out.u = sig;
      return out;
    }
    if (sig <= (std::uint64_t{1} << 63)) {
      out.kind = Value::Kind::Signed;
      // 2^63 has no positive int64_t to negate, so the minimum is given directly.
      out.i = sig == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(sig);
      return out;
    }
  }
  out.kind = Value::Kind::Float;
  double d = 0;
  auto res = std::from_chars(s + start, s + pos_, d, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow is an error; underflow reads as zero. Tell them apart by the
    // decimal exponent of the first non-zero digit.
    std::int64_t e10 = 0;
    std::size_t i = start + (negative ? 1 : 0);
    bool seen_nonzero = false;
    std::int64_t int_digits = 0, lead_zeros = 0;
    for (; i < pos_ && s[i] != '.' && s[i] != 'e' && s[i] != 'E'; ++i) {
      if (s[i] != '0') seen_nonzero = true;
      if (seen_nonzero) ++int_digits;
    }
    if (i < pos_ && s[i] == '.') {
      for (++i; i < pos_ && is_digit(s[i]); ++i) {
        if (!seen_nonzero && s[i] == '0') ++lead_zeros;
        else seen_nonzero = true;
      }
    }
    std::int64_t exp = 0;
    if (i < pos_ && (s[i] == 'e' || s[i] == 'E')) {
      ++i;
      bool eneg = false;
      if (s[i] == '+' || s[i] == '-') eneg = s[i++] == '-';
      // The cap keeps a very long exponent from overflowing while its sign and rough size still
      // decide the outcome.
      for (; i < pos_; ++i) exp = std::min<std::int64_t>(exp * 10 + (s[i] - '0'), 1'000'000'000);
      if (eneg) exp = -exp;
    }
    // Places the value as 0.ddd times 10^e10. `1e400` has one integer digit, so 401, and fails;
    // `0.001e-400` has two leading zeros, so -402, and reads as zero.
    e10 = exp + (int_digits > 0 ? int_digits : -lead_zeros);
    if (seen_nonzero && e10 > 0) fail("number out of range");
    d = negative ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    fail("invalid number");
  }
  out.f = d;
  return out;
}

// For a number of the right type but outside the target's range. pos_ is already past the number,
// so the error names its last byte.
void TextReader::integer_out_of_range(const Number& n, std::string_view expected) const {
  fail(invalid_value_text(describe_number(n), expected));
}

void TextReader::number_invalid_type(const Number& n, std::string_view expected) const {
  fail(invalid_type_text(describe_number(n), expected));
}

// Always throws. Scalars are parsed first, so the message can quote the value and a malformed one
// fails with its own syntax error instead.
void TextReader::invalid_type(std::string_view expected) {
  int c = peek();
  std::string found;
  switch (c) {
    case 'n':
      ++pos_;
      parse_ident("ull");
      found = "null";
      break;
    case 't':
      ++pos_;
      parse_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      parse_ident("alse");
      found = "boolean `false`";
      break;
    case '"': {
      ++pos_;
      found = describe_string(parse_string_body());
      break;
    }
    // Containers are not read; the error points at the opening bracket. The cases without a break
    // end here because fail_next() throws.
    case '[': fail_next(invalid_type_text("sequence", expected));
    case '{': fail_next(invalid_type_text("map", expected));
    case -1: fail_next("EOF while parsing a value");
    default:
      if (c == '-' || is_digit(c)) {
        found = describe_number(parse_number());
        break;
      }
      fail_next("expected value");
  }
  fail(invalid_type_text(found, expected));
}

// Once an `n` is seen the text must be `null`; anything else throws instead of returning false.
bool TextReader::null_if_present() {
  if (peek() != 'n') return false;
  ++pos_;
  parse_ident("ull");
  return true;
}

bool TextReader::read_bool(std::string_view expected) {
  int c = peek();
  if (c == 't') {
    ++pos_;
    parse_ident("rue");
    return true;
  }
  if (c == 'f') {
    ++pos_;
    parse_ident("alse");
    return false;
  }
  // Reached for any other token, and throws, so no return is needed.
  invalid_type(expected);
}

std::string_view TextReader::read_string(std::string_view expected) {
  if (peek() != '"') invalid_type(expected);
  ++pos_;
  return parse_string_body();
}

Number TextReader::read_number(std::string_view expected) {
  int c = peek();
  if (c != '-' && !is_digit(c)) invalid_type(expected);
  return parse_number();
}

// On true the level is open, and the caller must run next_key() until it returns false, which
// closes it.
bool TextReader::begin_object_if_present() {
  if (peek() != '{') return false;
  enter();
  ++pos_;
  return true;
}

bool TextReader::begin_array_if_present() {
  if (peek() != '[') return false;
  enter();
  ++pos_;
  return true;
}

// Handles the comma before a member as well as its key; the caller then calls colon() and reads
// the value. On false the closing brace is consumed and the level left.
bool TextReader::next_key(std::string_view& key) {
  int c = peek();
  if (c == '}') {
    ++pos_;
    leave();
    return false;
  }
  // The flag is kept per depth, so reading a nested container does not disturb its parent's comma
  // state.
  if (first_[depth_]) {
    first_[depth_] = false;
    if (c == -1) fail_next("EOF while parsing an object");
  } else if (c == ',') {
    ++pos_;
    c = peek();
    if (c == '}') fail_next("trailing comma");
    if (c == -1) fail_next("EOF while parsing a value");
  } else if (c == -1) {
    fail_next("EOF while parsing an object");
  } else {
    fail_next("expected `,` or `}`");
  }
  if (c != '"') fail_next("key must be a string");
  ++pos_;
  // The key may lie in scratch_, so it must be used or copied before the value is read.
  key = parse_string_body();
  return true;
}

void TextReader::colon() {
  int c = peek();
  if (c == ':') {
    ++pos_;
    return;
  }
  if (c == -1) fail_next("EOF while parsing an object");
  fail_next("expected `:`");
}

// True means that an element is due, not that one was read. For the first element the next byte is
// not judged here: `[,` passes and fails when the caller reads the value.
bool TextReader::next_element() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    leave();
    return false;
  }
  if (first_[depth_]) {
    first_[depth_] = false;
    if (c == -1) fail_next("EOF while parsing a list");
    return true;
  }
  if (c == ',') {
    ++pos_;
    c = peek();
    if (c == ']') fail_next("trailing comma");
    if (c == -1) fail_next("EOF while parsing a value");
    return true;
  }
  if (c == -1) fail_next("EOF while parsing a list");
  fail_next("expected `,` or `]`");
}

// For callers that have read as many elements as they want and accept no more. With two wanted,
// `[1,2,3]` fails at the 3 with "trailing characters".
void TextReader::end_array() {
  int c = peek();
  if (c == ']') {
    ++pos_;
    leave();
    return;
  }
  if (c == ',') {
    ++pos_;
    if (peek() == ']') fail_next("trailing comma");
    fail_next("trailing characters");
  }
  if (c == -1) fail_next("EOF while parsing a list");
  fail_next("trailing characters");
}

// Returns false for a bare string, which is then complete. True means the name was the key of an
// object that is still open: the caller goes on with colon(), the value and end_variant().
bool TextReader::read_variant_tag(std::string_view& name) {
  int c = peek();
  if (c == '"') {
    ++pos_;
    name = parse_string_body();
    return false;
  }
  if (c == '{') {
    enter();
    ++pos_;
    c = peek();
    if (c == '"') {
      ++pos_;
      name = parse_string_body();
      return true;
    }
    if (c == -1) fail_next("EOF while parsing a value");
    if (c == '}') fail_next("expected value");
    fail_next("key must be a string");
  }
  if (c == -1) fail_next("EOF while parsing a value");
  fail_next("expected value");
}

// Accepts just the closing brace, so a second member in a variant object fails at its comma.
void TextReader::end_variant() {
  int c = peek();
  if (c == '}') {
    ++pos_;
    leave();
    return;
  }
  if (c == -1) fail_next("EOF while parsing an object");
  fail_next("expected value");
}

// Checks and passes over one value, tracking open containers in a local stack instead of
// recursing, so deep nesting does not use up the call stack. For `{"a":[1]}` it pushes `{`, then
// `[`, reads 1, pops both and returns. Strings are still decoded, so scratch_ may change.
void TextReader::skip_value(bool limit_depth) {
  std::string stack;  // '[' or '{' for each open container
  for (;;) {
    // A value is expected here.
    int c = peek();
    bool opened = false;
    // Counts the local stack on top of depth_, which gives the same limit as enter() would.
    if (limit_depth && (c == '[' || c == '{') && depth_ + stack.size() >= kMaxDepth)
      fail_next("recursion limit exceeded");
    switch (c) {
      case '"':
        ++pos_;
        parse_string_body();
        break;
      case 'n': ++pos_; parse_ident("ull"); break;
      case 't': ++pos_; parse_ident("rue"); break;
      case 'f': ++pos_; parse_ident("alse"); break;
      case '[':
        ++pos_;
        c = peek();
        // An empty container is a finished value and is not pushed.
        if (c == ']') {
          ++pos_;
          break;
        }
        if (c == -1) fail_next("EOF while parsing a list");
        stack.push_back('[');
        opened = true;
        break;
      case '{':
        ++pos_;
        c = peek();
        if (c == '}') {
          ++pos_;
          break;
        }
        if (c == -1) fail_next("EOF while parsing an object");
        if (c != '"') fail_next("key must be a string");
        ++pos_;
        // Passing the key and colon here leaves the outer loop with one task: a value comes next.
        parse_string_body();
        colon();
        stack.push_back('{');
        opened = true;
        break;
      case -1: fail_next("EOF while parsing a value");
      default:
        if (c == '-' || is_digit(c)) {
          // The check of a whole text fails where parsing it would, out
          // of range numbers too.
          if (limit_depth) (void)parse_number();
          else scan_number();
          break;
        }
        fail_next("expected value");
    }
    // An opened container still needs its first value, so the closing step is skipped.
    if (opened) continue;
    // After a value: close containers or move to the next element/member.
    for (;;) {
      if (stack.empty()) return;
      c = peek();
      if (stack.back() == '[') {
        if (c == ',') {
          ++pos_;
          if (peek() == ']') fail_next("trailing comma");
          break;
        }
        if (c == ']') {
          ++pos_;
          stack.pop_back();
          // The closed container was itself a value, so its parent is checked next for a comma or
          // a closer.
          continue;
        }
        if (c == -1) fail_next("EOF while parsing a list");
        fail_next("expected `,` or `]`");
      } else {
        if (c == ',') {
          ++pos_;
          c = peek();
          if (c == '"') {
            ++pos_;
            parse_string_body();
            colon();
            break;
          }
          if (c == '}') fail_next("trailing comma");
          if (c == -1) fail_next("EOF while parsing a value");
          fail_next("key must be a string");
        }
        if (c == '}') {
          ++pos_;
          stack.pop_back();
          continue;
        }
        if (c == -1) fail_next("EOF while parsing an object");
        fail_next("expected `,` or `}`");
      }
    }
  }
}

// Builds a value tree by recursion, whose depth is bounded by the limit in enter().
Value TextReader::read_value_inner() {
  int c = peek();
  switch (c) {
    case '{': {
      enter();
      ++pos_;
      Value::Object members;
      std::string_view key;
      while (next_key(key)) {
        // Copied because reading the member's value may overwrite scratch_. Repeated names are
        // appended without a check.
        std::string name(key);
        colon();
        members.emplace_back(std::move(name), read_value_inner());
      }
      return Value(std::move(members));
    }
    case '[': {
      enter();
      ++pos_;
      Value::Array items;
      while (next_element()) items.push_back(read_value_inner());
      return Value(std::move(items));
    }
    case '"':
      ++pos_;
      return Value(std::string(parse_string_body()));
    case 'n': ++pos_; parse_ident("ull"); return Value();
    case 't': ++pos_; parse_ident("rue"); return Value(true);
    case 'f': ++pos_; parse_ident("alse"); return Value(false);
    case -1: fail_next("EOF while parsing a value");
    default:
      if (c == '-' || is_digit(c)) {
        Number n = parse_number();
        if (n.kind == Value::Kind::Unsigned) return Value(n.u);
        if (n.kind == Value::Kind::Signed) return Value(n.i);
        return Value(n.f);
      }
      fail_next("expected value");
  }
}

Value TextReader::read_value() { return read_value_inner(); }

// Expects the object to be already open and reads it to its closing brace, noting where each
// member stands instead of keeping its value.
std::vector<TextReader::NamedMember> TextReader::members_in_name_order() {
  std::vector<NamedMember> members;
  std::string_view key;
  while (next_key(key)) {
    std::string name(key);
    // Moves past whitespace so that the noted position is the colon itself; reading from there
    // starts with colon().
    peek();
    members.push_back({std::move(name), pos_});
    colon();
    skip_value();
  }
  // Stability keeps equal names in document order, which the choice of the last one below depends
  // on.
  std::stable_sort(members.begin(), members.end(),
                   [](const NamedMember& a, const NamedMember& b) { return a.name < b.name; });
  std::vector<NamedMember> unique;
  unique.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Skips a member when the next has the same name, so the last wins: `{"b":1,"a":2,"b":3}`
    // gives a, then the second b.
    if (i + 1 < members.size() && members[i + 1].name == members[i].name) continue;
    unique.push_back(std::move(members[i]));
  }
  return unique;
}

// Returns the value's exact source text, inner whitespace included, as a view into text_ that
// later string reads do not overwrite. The tree is built only to check the value and find its end.
std::string_view TextReader::capture_value() {
  peek();
  const std::size_t start = pos_;
  (void)read_value_inner();
  return text_.substr(start, pos_ - start);
}

// Call after the top-level value: anything other than the end of the text is an error.
void TextReader::finish() {
  if (peek() != -1) fail_next("trailing characters");
}

}  // namespace lk::json
