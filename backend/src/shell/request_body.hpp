#pragma once
// The body of a page's request, read from its stream on the main thread
// without blocking it: asynchronous reads of at most kBodyChunk each, so
// the loop gets a turn between them. GIO only (no web-engine object).
#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "platform/glib/ref.hpp"
#include "shell/page_args.hpp"

namespace lk::shell {

inline constexpr std::size_t kBodyChunk = std::size_t{1} << 20;

using BodyDone = std::function<void(lk::Result<std::string>)>;

// The most bytes a body may have, and the refusal of a longer one.
struct BodyLimit {
  std::size_t bytes;
  std::string refusal;
  BodyLimit(std::size_t b, std::string r = std::string(kMessageTooLarge)) : bytes(b), refusal(std::move(r)) {}
};

// Reads `stream` to its end into one string and hands it to `done` (on the
// main thread, never before this returns). More than `limit` bytes fail
// with its refusal: a stream that can tell its size is refused without
// a byte read, any other once it has gone past the limit. A failed read
// fails with the system's text, and so does a stream the loop cannot poll
// (GIO would read it on a thread of its own), unread. `expected` (at most `limit` is taken) is
// the size the sender says the body has at least: room for it is made at
// once, so a body of that size is read straight into its place. The body
// is appended to `before` (a call's text gathered so far, see
// call_pieces.hpp), and the limit holds for the whole.
void read_request_body(glib::Object<GInputStream> stream, BodyLimit limit, std::size_t expected,
                       BodyDone done, std::string before = {});

}  // namespace lk::shell
