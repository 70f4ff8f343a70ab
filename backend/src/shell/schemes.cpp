/*
 * Answers the engine's requests for pages and local files. A handler on the main thread checks the
 * address and hands the lookup to the worker pool; answer_on_main then brings the result back,
 * because the engine's request may be finished and released only there. Each successful answer
 * ends in finish_with, which sets status, type and headers for streamed files and for bytes in
 * memory alike. Requests to the page scheme that are neither GET nor HEAD are calls and leave by
 * on_call_request.
 */
#include "shell/schemes.hpp"

#include <gio/gunixinputstream.h>
#include <libsoup/soup.h>

#include <cstring>

#include "base/log.hpp"
#include "platform/glib/ref.hpp"
#include "shell/app.hpp"
#include "shell/call_request.hpp"
#include "shell/webkit_ref.hpp"
#include "sync/worker_pool.hpp"

namespace lk::shell {

namespace {

using Request = SchemeRequest;

// The policy is borrowed: the string must stay alive until finish_with has copied it into the
// headers. Null adds no policy header.
struct ResponseParts {
  unsigned status = 200;
  const std::string* policy = nullptr;
  bool no_store = false;
};

void finish_with(WebKitURISchemeRequest* req, GInputStream* stream, gint64 size, const std::string& type,
                 ResponseParts parts = {}) {
  glib::Object<WebKitURISchemeResponse> resp(webkit_uri_scheme_response_new(stream, size));
  webkit_uri_scheme_response_set_status(resp.get(), parts.status, nullptr);
  webkit_uri_scheme_response_set_content_type(resp.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Files are served from another origin than the pages; this header is what lets a page's script
  // read them.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kOrigin);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (parts.policy) soup_message_headers_append(headers, "Content-Security-Policy", parts.policy->c_str());
  if (parts.no_store) soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(resp.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(req, resp.get());
}

// The bytes of `body` (a vector or a string) are handed over, not copied.
template <class Body>
void finish_owned(WebKitURISchemeRequest* req, Body body, const std::string& type, ResponseParts parts = {}) {
  glib::Bytes bytes = glib::owned_bytes(std::move(body));
  glib::Object<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  finish_with(req, stream.get(), gint64(g_bytes_get_size(bytes.get())), type, parts);
}

void finish_bytes(WebKitURISchemeRequest* req, std::vector<std::uint8_t>&& body, const std::string& type,
                  const std::string* policy = nullptr) {
  finish_owned(req, std::move(body), type, {.policy = policy});
}

// Streams an open file: the stream owns (and closes) the descriptor.
void finish_stream(WebKitURISchemeRequest* req, AssetFile& file) {
  // The descriptor is swapped for -1, so the file record no longer names one that the stream is
  // going to close.
  glib::Object<GInputStream> stream(g_unix_input_stream_new(std::exchange(file.fd, -1), TRUE));
  finish_with(req, stream.get(), file.size, file.content_type);
}

void finish_error(WebKitURISchemeRequest* req, const std::string& text) {
  glib::Error err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str()));
  webkit_uri_scheme_request_finish_error(req, err.get());
}

// The request's reference comes back to the main thread with the answer:
// WebKit's objects are released there.
template <class Answer>
void answer_on_main(Request req, Answer answer) {
  glib::post_to_main_thread([req = std::move(req), answer = std::move(answer)]() mutable {
    answer(req.get());
  });
}

void on_page_request(WebKitURISchemeRequest* raw, gpointer) {
  // Pages are only fetched; a call is the one thing sent.
  const char* method = webkit_uri_scheme_request_get_http_method(raw);
  // A request that reports no method is treated as a fetch.
  if (method && std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
    on_call_request(raw);
    return;
  }
  std::string uri = webkit_uri_scheme_request_get_uri(raw);
  if (!is_own_uri(uri.c_str())) {
    finish_error(raw, "asset not found: " + uri);
    return;
  }
  std::string path = uri.substr(std::strlen(kOrigin));
  if (path.empty() || path[0] != '/') path = "/" + path;
  app().io_pool->spawn([req = Request::share(raw), path]() mutable {
    auto served = assets::resolve(app().opt.assets ? *app().opt.assets : assets::AssetTable{}, path);
    // The result sits behind a shared pointer because the answering lambda is not mutable: through
    // the pointer it can still move the body out instead of copying it.
    auto shared = std::make_shared<std::optional<assets::Served>>(std::move(served));
    answer_on_main(std::move(req), [path, shared](WebKitURISchemeRequest* r) {
      if (*shared) {
        // Pages carry their policy; the scripts, styles and images they load are governed by it.
        const bool page = (*shared)->content_type.rfind("text/html", 0) == 0;
        const std::string* policy = page ? &app().page_policies->for_page((*shared)->key) : nullptr;
        finish_bytes(r, std::move((*shared)->body), (*shared)->content_type, policy);
      }
      else finish_error(r, "asset not found: " + assets::normalize_request_path(path));
    });
  });
}

void on_file_request(WebKitURISchemeRequest* raw, gpointer) {
  std::string uri = webkit_uri_scheme_request_get_uri(raw);
  if (uri.rfind(kAssetPrefix, 0) != 0) {
    finish_error(raw, "asset address refused: " + uri);
    return;
  }
  std::string encoded = uri.substr(std::strlen(kAssetPrefix));
  auto cut = encoded.find_first_of("?#");
  // "a%20b.png?v=2" becomes "a%20b.png". The percent escapes stay; the handler gets the path still
  // encoded.
  if (cut != std::string::npos) encoded.resize(cut);
  AssetFileHandler handler;
  {
    // The handler is copied under the lock and called without it, so a slow file does not hold up
    // other users of the mutex.
    std::lock_guard lock(app().m);
    handler = app().asset_handler;
  }
  app().io_pool->spawn([req = Request::share(raw), encoded, handler]() mutable {
    auto file = handler ? handler(encoded) : lk::Result<AssetFile>(lk::fail("no local files are served"));
    if (!file) lk::log::info("Shell", "asset request refused: " + file.error());
    auto shared = std::make_shared<lk::Result<AssetFile>>(std::move(file));
    answer_on_main(std::move(req), [shared](WebKitURISchemeRequest* r) {
      // Three outcomes: an error text, an open descriptor that is streamed, or, when fd is
      // negative, bytes already in memory.
      if (!*shared) finish_error(r, shared->error());
      else if ((*shared)->fd >= 0) finish_stream(r, **shared);
      else finish_bytes(r, std::move((*shared)->bytes), (*shared)->content_type);
    });
  });
}

}  // namespace

void finish_text(WebKitURISchemeRequest* req, unsigned status, std::string text, const char* content_type) {
  // A call's reply is valid for that call alone, so the engine is told not to store it.
  finish_owned(req, std::move(text), content_type, {.status = status, .no_store = true});
}

void register_schemes(WebKitWebContext* ctx) {
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  // Both schemes need both marks: secure, so the engine does not treat them as insecure content,
  // and CORS enabled, so requests between the two origins are possible at all.
  for (const char* scheme : {kScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(sm, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme);
  }
  webkit_web_context_register_uri_scheme(ctx, kScheme, on_page_request, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, kAssetScheme, on_file_request, nullptr, nullptr);
}

}  // namespace lk::shell
