#pragma once
// One-pass JSON text reader. Record readers pull tokens from it directly,
// so a document is read straight into records without a tree. Every error
// it raises ends with " at line L column C": the column of the byte it had
// read last, or of the byte it looked at for errors about that byte (at the
// end of the text: its last byte, or column 1 on an empty last line).
//
// Objects and arrays read through it may nest at most 127 levels (the
// document's outermost value is level 1); skip_value() has no such limit
// unless asked.
//
// In Value mode the reader reads a text as if it had been parsed into a
// Value first and read from there, so a command's arguments sent as text
// fail with exactly the texts of the value reader: errors carry no position;
// the members of an object are taken in ascending byte order of their names,
// a repeated name keeping its later value; a record's array form longer than
// its fields fails with its length. Objects are still read in one pass in
// the order written; only when that fails is the object read again in name
// order (so a well-formed argument costs no more than in Text mode). The
// text must have been checked first (skip_value(true) over the whole
// document): a syntax error met in Value mode has no position either.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "record/error.hpp"
#include "record/value.hpp"

namespace lk::json {

struct Number {
  Value::Kind kind = Value::Kind::Unsigned;  // Unsigned, Signed or Float
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

class TextReader {
public:
  static constexpr unsigned kMaxDepth = 127;

  enum class Mode : std::uint8_t { Text, Value };

  // `depth` is the number of containers already open around `text` (for
  // re-reading a captured part of a larger document; pass the reader's
  // mode() on too).
  explicit TextReader(std::string_view text, unsigned depth = 0, Mode mode = Mode::Text)
      : text_(text), depth_(depth), mode_(mode) {}

  // A reader of the elements of an array that starts at `offset` of the
  // whole document `text`, at an element's first byte, with the array at
  // nesting `depth`: next_element() takes that element as the array's first,
  // and errors give positions in the whole document. For reading parts of a
  // long array apart (on other threads).
  struct AtElement {
    std::size_t offset;
    unsigned depth;
  };
  TextReader(std::string_view text, AtElement at, Mode mode)
      : text_(text), pos_(std::min(at.offset, text.size())), depth_(at.depth), mode_(mode) {
    first_[std::min<unsigned>(at.depth, kMaxDepth + 1)] = true;
  }

  // Moves the reader to `offset` with `depth` containers open, as it was
  // there before (to read a value again, or to go on after a value read
  // apart). Containers already open keep what they had read.
  void resume_at(std::size_t offset, unsigned depth) {
    pos_ = std::min(offset, text_.size());
    depth_ = depth;
  }
  // Value mode: an object is being read again in name order (after an
  // error), where everything is read as written, by this reader alone.
  bool reading_by_name() const noexcept { return by_name_; }

  // Skips white space; the next byte (0..255), or -1 at the end of the text.
  int peek() {
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c > ' ' || !(c == ' ' || c == '\n' || c == '\t' || c == '\r')) return c;
      ++pos_;
    }
    return -1;
  }

  std::size_t offset() const noexcept { return pos_; }
  unsigned depth() const noexcept { return depth_; }
  std::string_view text() const noexcept { return text_; }
  Mode mode() const noexcept { return mode_; }

  // Throw an Error with the position of the last byte read / of the next byte.
  [[noreturn]] void fail(std::string_view message) const;
  [[noreturn]] void fail_next(std::string_view message) const;
  // Reads the next value to describe it and fails with
  // "invalid type: {description}, expected {expected}"; a malformed value
  // fails with its syntax error instead.
  [[noreturn]] void invalid_type(std::string_view expected);

  // Scalars. Each skips white space first; another kind of value fails with
  // invalid_type(expected).
  bool null_if_present();  // consumes `null` when it comes next
  bool read_bool(std::string_view expected);
  // The unescaped text; valid until the next read from this reader.
  std::string_view read_string(std::string_view expected);
  void read_string(std::string& out, std::string_view expected) { out.assign(read_string(expected)); }
  Number read_number(std::string_view expected);
  // An integer of type I: a fraction or exponent is an invalid type, an
  // integer outside I's range "invalid value: integer `n`, expected {expected}".
  template <class I>
  I read_integer(std::string_view expected);

  // Containers. begin_* consume the bracket (checking the depth limit) or
  // fail with invalid_type(expected); *_if_present return false and consume
  // nothing when another value comes.
  bool begin_object_if_present();
  bool begin_array_if_present();
  void begin_object(std::string_view expected) {
    if (!begin_object_if_present()) invalid_type(expected);
  }
  void begin_array(std::string_view expected) {
    if (!begin_array_if_present()) invalid_type(expected);
  }
  // Inside an object: reads the next member's name (call colon() before its
  // value), or consumes '}' and returns false.
  bool next_key(std::string_view& key);
  void colon();
  // Inside an array: true when another element follows (read it next), or
  // consumes ']' and returns false.
  bool next_element();
  // For an array of fixed length whose elements have all been read: ']'
  // must follow ("trailing comma" / "trailing characters" otherwise).
  void end_array();

  // Externally tagged enumerations: a string names the variant (returns
  // false), or an object with exactly one member names it by its key
  // (returns true; the member's value comes next, then call end_variant()).
  // Any other value fails with "expected value".
  bool read_variant_tag(std::string_view& name);
  void end_variant();

  // Skips any well-formed value without recursion: however deep, or, with
  // `limit_depth`, failing where reading it into a Value would: "recursion
  // limit exceeded", and "number out of range" for a number beyond f64.
  void skip_value(bool limit_depth = false);

  // Reads the members of an object whose '{' was just consumed. `body` is
  // called with a function `members` and must call members(f) once, then
  // make its end-of-object checks. f(name) is called for each member before
  // its colon: it either calls colon() and reads the value (returns true) or
  // touches neither (false: the member is skipped). In Text mode members come in the order written; in
  // Value mode see above (`body` may then be called a second time, so it
  // must start its own state afresh).
  template <class Body>
  void read_members(Body&& body);
  // Reads any value into a Value (depth limit applies).
  Value read_value();
  // Checks the next value as read_value() would and returns its text, for
  // readers that try several forms (read it again with a TextReader of the
  // same depth()).
  std::string_view capture_value();
  // After the top-level value: only white space may follow.
  void finish();

  // Line and column (both from 1) of a byte offset.
  void position_of(std::size_t offset, std::size_t& line, std::size_t& column) const;

private:
  void enter();
  void leave() { --depth_; }
  std::string_view parse_string_body();  // after the opening quote
  Number parse_number();                 // at '-' or a digit
  void parse_ident(std::string_view rest);
  void scan_string_body();               // validates without unescaping
  void scan_number();
  void skip_string_body_fast();
  Value read_value_inner();
  [[noreturn]] void fail_at(std::size_t offset, std::string_view message) const;
  [[noreturn]] void integer_out_of_range(const Number& n, std::string_view expected) const;
  [[noreturn]] void number_invalid_type(const Number& n, std::string_view expected) const;

  struct NamedMember {
    std::string name;
    std::size_t at;  // offset of the colon before its value
  };
  // Consumes the rest of the object (through '}'), keeping where each
  // member's value is: in ascending name order, a repeated name its later one.
  std::vector<NamedMember> members_in_name_order();
  template <class F>
  void members_written(F& f) {
    std::string_view key;
    while (next_key(key)) {
      if (f(key)) continue;
      colon();
      skip_value();
    }
  }
  template <class F>
  void members_by_name(F& f);

  std::string_view text_;
  std::size_t pos_ = 0;
  unsigned depth_ = 0;
  std::string scratch_;
  Mode mode_ = Mode::Text;
  bool by_name_ = false;  // Value mode: reading an object again in name order
  // first_[d]: no element or member has been read yet in the container at depth d.
  bool first_[kMaxDepth + 2] = {};
};

template <class F>
void TextReader::members_by_name(F& f) {
  const unsigned inside = depth_;
  std::vector<NamedMember> members = members_in_name_order();
  const std::size_t end = pos_;
  for (const NamedMember& m : members) {
    pos_ = m.at;
    depth_ = inside;
    (void)f(std::string_view(m.name));
  }
  pos_ = end;
  depth_ = inside - 1;
}

template <class Body>
void TextReader::read_members(Body&& body) {
  auto written = [this](auto&& f) { members_written(f); };
  if (mode_ == Mode::Text) {
    body(written);
    return;
  }
  if (!by_name_) {
    const std::size_t at = pos_;
    const unsigned depth = depth_;
    try {
      body(written);
      return;
    } catch (const Error&) {
    }
    pos_ = at;
    depth_ = depth;
    first_[depth_] = true;
  }
  // Nested objects are read in name order at once from here on.
  const bool outer = by_name_;
  by_name_ = true;
  try {
    body([this](auto&& f) { members_by_name(f); });
  } catch (...) {
    by_name_ = outer;
    throw;
  }
  by_name_ = outer;
}

template <class I>
I TextReader::read_integer(std::string_view expected) {
  int c = peek();
  if (c != '-' && (c < '0' || c > '9')) invalid_type(expected);
  Number n = parse_number();
  if (n.kind == Value::Kind::Unsigned) {
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) integer_out_of_range(n, expected);
    return static_cast<I>(n.u);
  }
  if (n.kind == Value::Kind::Signed) {
    if constexpr (std::is_unsigned_v<I>) {
      integer_out_of_range(n, expected);
    } else {
      if (n.i < static_cast<std::int64_t>(std::numeric_limits<I>::min())) integer_out_of_range(n, expected);
      return static_cast<I>(n.i);
    }
  }
  number_invalid_type(n, expected);
}

}  // namespace lk::json
