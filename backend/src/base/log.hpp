#pragma once
// The one place diagnostic lines are written. Every line is "[Tag] text"
// (or just the text when the tag is empty), one line each, to standard
// output (`info`) or standard error (`error`). Before a line leaves, the
// registered secrets (API keys, access tokens) are replaced by "***" and
// the query of every address in it ("https://host/path?q=…") is removed,
// so no caller can leak them by accident.
//
// Tests capture lines with a sink (see backend/tests/support/log_capture.hpp).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lk::log {

enum class Stream { Out, Err };

void info(std::string_view tag, std::string_view text);
void error(std::string_view tag, std::string_view text);

// A secret every later line is cleaned of; empty texts are ignored. Adding
// the same text again is harmless.
void add_secret(std::string_view secret);
void remove_secret(std::string_view secret);

// What `info`/`error` would write for `text`: secrets and address queries
// removed. Also for error texts that may reach a log line or a page.
std::string redact(std::string_view text);
// `address` without its "?query" and "#fragment".
std::string without_query(std::string_view address);

// Lines held back instead of written: while a HoldLines scope is alive on a
// thread, what that thread logs is appended here, to be written later with
// replay(), from any thread, exactly as if it were logged then. Work done
// ahead on other threads uses it so that its lines come out in the order a
// one-after-another run would write them.
struct HeldLines {
  struct Line {
    Stream stream;
    std::string tag;
    std::string text;
  };
  std::vector<Line> lines;
  void replay() const;
};

class HoldLines {
 public:
  explicit HoldLines(HeldLines& into);
  ~HoldLines();  // this thread writes as before (or into an outer hold)
  HoldLines(const HoldLines&) = delete;
  HoldLines& operator=(const HoldLines&) = delete;

 private:
  HeldLines* previous_;
};

// Receives each finished line (without the newline) instead of the
// standard streams; an empty sink restores them. For tests.
using Sink = std::function<void(Stream, const std::string& line)>;
void set_sink(Sink sink);

}  // namespace lk::log
