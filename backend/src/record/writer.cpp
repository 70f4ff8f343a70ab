#include "record/writer.hpp"

#include <charconv>
#include <cmath>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "base/byte_runs.hpp"
#include "base/hex.hpp"
#include "record/utf8.hpp"

namespace lk::json {
namespace {

// 0: unchanged; otherwise the letter of a short escape, or 'u' for \u00xx.
struct EscapeTable {
  char v[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) v[c] = 'u';
    v['\b'] = 'b';
    v['\t'] = 't';
    v['\n'] = 'n';
    v['\f'] = 'f';
    v['\r'] = 'r';
    v['"'] = '"';
    v['\\'] = '\\';
  }
};
constexpr EscapeTable kEscape;

}  // namespace

void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    const std::size_t end = bytes::json_unescaped_run_end(u, i, n);
    out.append(s.data() + i, end - i);
    if (end == n) break;
    const char e = kEscape.v[u[end]];
    if (e == 'u') {
      append_u_escape(out, u[end]);
    } else {
      char buf[2] = {'\\', e};
      out.append(buf, 2);
    }
    i = end + 1;
  }
  out.push_back('"');
}

void append_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  if (v == 0) {
    out.append(std::signbit(v) ? "-0.0" : "0.0");
    return;
  }
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  // buf: [-]d[.ddd]e(+|-)xx
  const char* p = buf;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[24];
  int len = 0;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') digits[len++] = *p;
    ++p;
  }
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exp);
  const int kk = exp + 1;  // position of the decimal point after the first digit
  if (len <= kk && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(len));
    out.append(static_cast<std::size_t>(kk - len), '0');
    out.append(".0");
  } else if (0 < kk && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits + kk, static_cast<std::size_t>(len - kk));
  } else if (-5 < kk && kk <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(len));
  } else {
    out.push_back(digits[0]);
    if (len > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(len - 1));
    }
    out.push_back('e');
    char eb[8];
    auto er = std::to_chars(eb, eb + sizeof eb, kk - 1);
    out.append(eb, er.ptr);
  }
}

namespace {

// Fresh memory costs a page fault per 4 KiB page on first touch, which for a
// document of tens of MB costs more than writing it. Large buffers ask for
// transparent huge pages before they are touched (only a hint).
void advise_huge_pages(char* begin, std::size_t size) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (size < 4 * kHuge) return;
  auto lo = (reinterpret_cast<std::uintptr_t>(begin) + kHuge - 1) & ~(kHuge - 1);
  auto hi = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(kHuge - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
}

}  // namespace

void Writer::grow(std::size_t n) {
  // Use the whole capacity first: a buffer kept across writes is not grown again.
  const std::size_t need = len_ + n;
  const bool moved = need > out_.capacity();
  if (moved) out_.reserve(std::max<std::size_t>(out_.capacity() * 2, need + 256));
  // Once per buffer: at the first step into it.
  if (moved || out_.size() == len_) advise_huge_pages(out_.data() + out_.size(), out_.capacity() - out_.size());
  // The room is opened a step at a time just ahead of the text: resizing
  // fills it with zeros, and a step that small is overwritten while it is
  // still in cache, where filling a large reserve at once costs a second
  // pass over memory.
  constexpr std::size_t kStep = std::size_t{512} << 10;
  out_.resize(std::min(out_.capacity(), std::max(need + 256, out_.size() + kStep)));
}


void Writer::put_quoted(std::string_view s) {
  char* p = room(s.size() * 6 + 2);
  char* const begin = p;
  *p++ = '"';
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    // Most texts have nothing to escape: copied a run at a time.
    const std::size_t end = ascii_ ? bytes::json_plain_run_end(u, i, n) : bytes::json_unescaped_run_end(u, i, n);
    std::memcpy(p, s.data() + i, end - i);
    p += end - i;
    if (end == n) break;
    const unsigned char c = u[end];
    i = end + 1;
    if (c >= 0x80) {
      // Only in the ASCII form: at most 12 bytes for 4, within the room.
      const std::size_t len = utf8_sequence(u + end, n - end);
      if (len == 0) {
        *p++ = static_cast<char>(c);
        continue;
      }
      p = put_code_point_escape(p, utf8_code_point(u + end, len));
      i = end + len;
      continue;
    }
    const char e = kEscape.v[c];
    if (e == 'u') {
      p = put_u_escape(p, c);
    } else {
      p[0] = '\\', p[1] = e;
      p += 2;
    }
  }
  *p++ = '"';
  len_ += static_cast<std::size_t>(p - begin);
}

void Writer::newline_indent() {
  const std::size_t n = levels_.size() * static_cast<std::size_t>(indent_);
  char* p = room(n + 1);
  *p = '\n';
  std::memset(p + 1, ' ', n);
  len_ += n + 1;
}

void Writer::before_value() {
  if (levels_.empty()) return;
  Level& top = levels_.back();
  if (!top.array) return;  // a member value: key() placed the separator
  if (top.any) put(',');
  top.any = true;
  if (pretty_) newline_indent();
}

void Writer::begin_object() {
  before_value();
  put('{');
  levels_.push_back({false, false});
}

void Writer::key(std::string_view name) {
  Level& top = levels_.back();
  if (top.any) put(',');
  top.any = true;
  if (pretty_) newline_indent();
  put_quoted(name);
  if (pretty_) put(": ", 2);
  else put(':');
}

void Writer::end_object() {
  bool any = levels_.back().any;
  levels_.pop_back();
  if (pretty_ && any) newline_indent();
  put('}');
  settle();
}

void Writer::begin_array() {
  before_value();
  put('[');
  levels_.push_back({true, false});
}

void Writer::end_array() {
  bool any = levels_.back().any;
  levels_.pop_back();
  if (pretty_ && any) newline_indent();
  put(']');
  settle();
}

void Writer::null() {
  before_value();
  put("null", 4);
  settle();
}

void Writer::boolean(bool b) {
  before_value();
  if (b) put("true", 4);
  else put("false", 5);
  settle();
}

void Writer::integer(std::int64_t v) {
  before_value();
  char* p = room(24);
  len_ += static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p);
  settle();
}

void Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  char* p = room(24);
  len_ += static_cast<std::size_t>(std::to_chars(p, p + 24, v).ptr - p);
  settle();
}

void Writer::floating(double v) {
  before_value();
  std::string s;
  append_float(s, v);
  put(s.data(), s.size());
  settle();
}

void Writer::string(std::string_view s) {
  before_value();
  put_quoted(s);
  settle();
}

void Writer::raw(std::string_view json) {
  before_value();
  std::memcpy(room(json.size()), json.data(), json.size());
  len_ += json.size();
  settle();
}

}  // namespace lk::json
