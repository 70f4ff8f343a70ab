#include "shell/request_body.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "shell/page_args.hpp"

namespace lk::shell {

namespace {

struct BodyRead {
  glib::Object<GInputStream> stream;
  std::size_t limit = 0;
  std::string text;
  std::size_t filled = 0;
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
    read->text.resize(read->filled);
    finish(read, lk::Result<std::string>::success(std::move(read->text)));
  } else {
    read->filled += std::size_t(n);
    if (read->filled > read->limit) finish(read, lk::fail(std::string(kMessageTooLarge)));
    else read_more(read);
  }
}

void read_more(BodyRead* read) {
  if (read->filled == read->text.size()) {
    // Room for one byte past the limit, so a longer stream is seen as such.
    const std::size_t cap = read->limit + 1;
    read->text.resize(std::min(cap, std::max(read->text.size() * 2, kBodyChunk)));
  }
  const std::size_t room = std::min(read->text.size() - read->filled, kBodyChunk);
  g_input_stream_read_async(read->stream.get(), read->text.data() + read->filled, room, G_PRIORITY_DEFAULT,
                            nullptr, on_read, read);
}

}  // namespace

void read_request_body(glib::Object<GInputStream> stream, std::size_t limit, BodyDone done) {
  auto read = std::make_unique<BodyRead>();
  read->stream = std::move(stream);
  read->limit = limit;
  read->done = std::move(done);
  if (auto size = size_ahead(read->stream.get())) {
    if (*size > limit) {
      // Answered from the loop, as every other outcome is.
      auto* raw = read.release();
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer p) -> gboolean {
            finish(static_cast<BodyRead*>(p), lk::fail(std::string(kMessageTooLarge)));
            return G_SOURCE_REMOVE;
          },
          raw, nullptr);
      return;
    }
    // The whole body and one byte for the read that finds its end.
    read->text.resize(*size + 1);
  }
  read_more(read.release());
}

}  // namespace lk::shell
