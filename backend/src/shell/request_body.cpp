#include "shell/request_body.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "shell/page_args.hpp"

namespace lk::shell {

namespace {

struct BodyRead {
  glib::Object<GInputStream> stream;
  BodyLimit limit{0};
  std::string text;
  // Each read lands here and is appended: neither this nor the text is ever
  // filled with zeros first (for a call in pieces, zeroing a large chunk at
  // each piece took more of the main thread than the reads).
  std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(kBodyChunk);
  BodyDone done;
};

// The size a seekable stream has from where it stands; nullopt when it
// cannot tell.
std::optional<std::size_t> size_ahead(GInputStream* stream) {
  if (!G_IS_SEEKABLE(stream) || !g_seekable_can_seek(G_SEEKABLE(stream))) return std::nullopt;
  GSeekable* s = G_SEEKABLE(stream);
  const goffset at = g_seekable_tell(s);
  if (!g_seekable_seek(s, 0, G_SEEK_END, nullptr, nullptr)) return std::nullopt;
  const goffset end = g_seekable_tell(s);
  if (!g_seekable_seek(s, at, G_SEEK_SET, nullptr, nullptr) || end < at) return std::nullopt;
  return std::size_t(end - at);
}

void finish(BodyRead* raw, lk::Result<std::string> result) {
  std::unique_ptr<BodyRead> read(raw);
  read->done(std::move(result));
}

void read_more(BodyRead* read);

void on_read(GObject* source, GAsyncResult* res, gpointer data) {
  auto* read = static_cast<BodyRead*>(data);
  glib::Error error;
  const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), res, error.out());
  if (n < 0) {
    finish(read, lk::fail("the request's body could not be read: " + error.message()));
  } else if (n == 0) {
    finish(read, lk::Result<std::string>::success(std::move(read->text)));
  } else if (read->text.size() + std::size_t(n) > read->limit.bytes) {
    finish(read, lk::fail(std::move(read->limit.refusal)));
  } else {
    read->text.append(read->chunk.get(), std::size_t(n));
    read_more(read);
  }
}

void read_more(BodyRead* read) {
  g_input_stream_read_async(read->stream.get(), read->chunk.get(), kBodyChunk, G_PRIORITY_DEFAULT, nullptr,
                            on_read, read);
}

}  // namespace

void read_request_body(glib::Object<GInputStream> stream, BodyLimit limit, std::size_t expected,
                       BodyDone done, std::string before) {
  auto read = std::make_unique<BodyRead>();
  read->text = std::move(before);
  const std::size_t held = read->text.size();
  read->stream = std::move(stream);
  read->limit = std::move(limit);
  read->done = std::move(done);
  // GIO reads a stream the loop cannot poll on threads of its own; the
  // engine's body streams are read on the main thread only.
  GInputStream* s = read->stream.get();
  const bool pollable = G_IS_POLLABLE_INPUT_STREAM(s) && g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(s));
  const auto size = pollable ? size_ahead(s) : std::nullopt;
  if (!pollable || (size && held + *size > read->limit.bytes)) {
    // Answered from the loop, as every other outcome is.
    auto* raw = read.release();
    raw->text = pollable ? std::move(raw->limit.refusal) : "the request's body could not be read: it is no stream the main loop can read";
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* r = static_cast<BodyRead*>(p);
          finish(r, lk::fail(std::move(r->text)));
          return G_SOURCE_REMOVE;
        },
        raw, nullptr);
    return;
  }
  if (size) expected = *size;
  // Room to spare for characters that take more bytes than UTF-16 units
  // (only reserved, so what is not used costs nothing).
  read->text.reserve(std::min(held + expected + expected / 8, read->limit.bytes));
  read_more(read.release());
}

}  // namespace lk::shell
