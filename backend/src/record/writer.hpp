#pragma once
// JSON writer: compact (no white space at all) or pretty (one member or
// element per line, `indent` blanks per level, "key": value, empty
// containers as [] and {}). Separators are inserted automatically: call
// key() before each member value, nothing before array elements.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lk::json {

class Writer {
public:
  // Compact writer appending to `out`.
  explicit Writer(std::string& out) : out_(out), len_(out.size()) {}
  // Pretty writer appending to `out`, `indent` blanks per level.
  Writer(std::string& out, int indent) : out_(out), len_(out.size()), indent_(indent), pretty_(true) {}
  // `out` holds exactly the text whenever no object or array is open (and
  // once the writer is gone); while one is open it may be longer.
  ~Writer() { out_.resize(len_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // A writer of further elements of the array this writer has open (its
  // innermost container), appending to `out`: it writes exactly what this
  // writer would write for them at this point, with elements before them
  // or not (`after_first`), so pieces of a long array can be written apart
  // (on other threads) and joined in order. Once such pieces hold
  // elements, tell this writer with elements_written_elsewhere() before
  // closing the array. Its text is complete once it is gone.
  Writer continuation(std::string& out, bool after_first) const {
    std::vector<Level> levels = levels_;
    levels.back().any = after_first;
    return Writer(out, indent_, pretty_, ascii_, std::move(levels));
  }
  // From now on every character past ASCII in a string is written as a \u
  // escape (two for one past U+FFFF), lower-case hex: the same text read
  // back, in the form a long text travels to a page in. Bytes that are not
  // UTF-8 are written as they stand.
  void escape_past_ascii() { ascii_ = true; }
  void elements_written_elsewhere() { levels_.back().any = true; }

  bool pretty() const noexcept { return pretty_; }
  // The text written so far.
  std::string& out() {
    out_.resize(len_);
    return out_;
  }

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

  void null();
  void boolean(bool b);
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void floating(double v);  // shortest round-trip form; whole numbers as 1.0
  void string(std::string_view s);
  // A value that is already JSON text (written as it stands).
  void raw(std::string_view json);

private:
  struct Level {
    bool array;
    bool any;
  };
  Writer(std::string& out, int indent, bool pretty, bool ascii, std::vector<Level> levels)
      : out_(out), len_(out.size()), levels_(std::move(levels)), indent_(indent), pretty_(pretty), ascii_(ascii) {}
  void before_value();
  void newline_indent();
  // Room for n more bytes at the end of the text; `out_` is kept larger than
  // the text while writing, so small pieces need no function call each.
  char* room(std::size_t n) {
    if (len_ + n > out_.size()) grow(n);
    return out_.data() + len_;
  }
  void grow(std::size_t n);
  // After a value: at the top level the text is complete, so trim `out`.
  void settle() {
    if (levels_.empty()) out_.resize(len_);
  }
  void put(char c) { *room(1) = c, ++len_; }
  void put(const char* s, std::size_t n) {
    char* p = room(n);
    for (std::size_t i = 0; i < n; ++i) p[i] = s[i];
    len_ += n;
  }
  void put_quoted(std::string_view s);

  std::string& out_;
  std::size_t len_;
  std::vector<Level> levels_;
  int indent_ = 0;
  bool pretty_ = false;
  bool ascii_ = false;
};

// Appends `s` as a JSON string: \" \\ \b \t \n \f \r, other controls below
// U+0020 as \u00xx (lower-case hex), everything else unchanged.
void append_quoted(std::string& out, std::string_view s);
// Appends a finite double in its shortest round-trip form: fixed notation
// with ".0" for whole numbers below 1e16, "0.000ddd" down to 1e-5, and
// "1.5e-7" / "1e16" style beyond.
void append_float(std::string& out, double v);

}  // namespace lk::json
