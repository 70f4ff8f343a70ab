#include "shell/call_request.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/builtins.hpp"
#include "shell/call_pieces.hpp"
#include "shell/page_args.hpp"
#include "shell/request_body.hpp"
#include "shell/responder.hpp"

namespace lk::shell {

namespace {

Window* window_of(WebKitWebView* view) {
  if (!view) return nullptr;
  for (auto& [label, w] : app().windows)
    if (w->view == view) return w.get();
  return nullptr;
}

// The window whose own page sent the request; nullptr for any other sender.
Window* sending_window(WebKitURISchemeRequest* req) {
  Window* w = window_of(webkit_uri_scheme_request_get_web_view(req));
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(req);
  if (!w || !headers) return nullptr;
  const CallSender sender{webkit_web_view_get_uri(w->view), soup_message_headers_get_one(headers, "Origin"),
                          soup_message_headers_get_one(headers, "Referer"),
                          soup_message_headers_get_one(headers, "Loop-Keep-Call")};
  return call_sender_allowed(sender, app().call_token) ? w : nullptr;
}

// The body's length in UTF-16 units, as the page script says, or the
// length of its bytes the engine was given: its UTF-8 bytes are at least as
// many. 0 when neither says anything readable; past kMaxMessage, just past it.
std::size_t expected_size(WebKitURISchemeRequest* req) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(req);
  std::size_t most = 0;
  for (const char* name : {"Loop-Keep-Length", "Content-Length"}) {
    const char* text = headers ? soup_message_headers_get_one(headers, name) : nullptr;
    if (!text || !*text) continue;
    std::size_t n = 0;
    for (const char* p = text; *p && n <= kMaxMessage; ++p) {
      if (*p < '0' || *p > '9') {
        n = 0;
        break;
      }
      n = n * 10 + std::size_t(*p - '0');
    }
    most = std::max(most, std::min(n, kMaxMessage + 1));
  }
  return most;
}

CallPieces& pieces() {
  static CallPieces* p = new CallPieces();
  return *p;
}

constexpr std::string_view kNotAPiece = "invalid request: Loop-Keep-Piece is \"<call> <index> <count>\"";

}  // namespace

// The engine names the sending document: a request from another origin
// carries that origin, and its referrer can be no page of ours (a page
// chooses its referrer only among addresses of its own origin). A request
// of the page's own origin carries no origin.
bool call_sender_allowed(const CallSender& s, std::string_view token) {
  if (!is_own_uri(s.page_uri) || !is_own_uri(s.referer)) return false;
  if (s.origin && std::string_view(s.origin) != kOrigin) return false;
  return !token.empty() && s.token && std::string_view(s.token) == token;
}

void on_call_request(WebKitURISchemeRequest* raw) {
  Responder r = responder_for(raw);
  const char* method_text = webkit_uri_scheme_request_get_http_method(raw);
  const std::string_view method = method_text ? method_text : "";
  const std::string uri = webkit_uri_scheme_request_get_uri(raw);
  const std::string endpoint = std::string(kOrigin) + std::string(kCallPath) + "?";
  if (method != "POST" || uri.rfind(endpoint, 0) != 0) {
    r.reject("invalid request: only a call is sent, as a POST to " + std::string(kCallPath));
    return;
  }
  Window* w = sending_window(raw);
  if (!w) {
    r.reject(std::string(kNotOwnPage));
    return;
  }
  std::string query = uri.substr(endpoint.size());
  if (auto cut = query.find('#'); cut != std::string::npos) query.resize(cut);
  // A command's limit holds before a byte of the body is read: for the
  // length it is said to have, then for what has come as it comes.
  BodyLimit limit(kMaxMessage);
  if (auto name = read_request_name(query)) {
    if (auto own = argument_limit(*name); own && own->bytes < kMaxMessage) limit = BodyLimit(own->bytes, own->refusal);
  }
  const std::size_t expected = expected_size(raw);
  if (expected > limit.bytes) {
    r.reject(std::move(limit.refusal));
    return;
  }
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(raw);
  const char* piece_text = headers ? soup_message_headers_get_one(headers, "Loop-Keep-Piece") : nullptr;
  std::optional<PieceHeader> piece;
  std::string before;
  if (piece_text) {
    piece = read_piece_header(piece_text);
    if (!piece) {
      r.reject(std::string(kNotAPiece));
      return;
    }
    // Calls of views that have gone are dropped with them.
    pieces().forget_unless([](const void* view) {
      for (auto& [label, window] : app().windows)
        if (window->view == view) return true;
      return false;
    });
    auto held = pieces().take(w->view, *piece, query);
    if (!held) {
      r.reject(held.error());
      return;
    }
    before = std::move(*held);
  }
  // A later piece adds to the room the first one made for the whole text.
  const std::size_t room = piece && piece->index > 0 ? 0 : expected;
  glib::Object<GInputStream> body(webkit_uri_scheme_request_get_http_body(raw));
  if (!body) body.reset(g_memory_input_stream_new());
  read_request_body(
      std::move(body), std::move(limit), room,
      [r, label = w->label, view = w->view, query, piece](lk::Result<std::string> text) {
        if (!text) {
          if (piece) pieces().drop(view, *piece);
          r.reject(text.error());
          return;
        }
        if (piece) {
          auto whole = pieces().put_back(view, *piece, std::move(*text));
          if (!whole) {
            r.reject(whole.error());
            return;
          }
          // Not the last piece: its request is answered at once, with nothing.
          if (!*whole) {
            r.resolve("null");
            return;
          }
          *text = std::move(**whole);
        }
        r.note_message_size(text->size());
        auto call = read_request_call(query, std::move(*text));
        // The window may have gone, or shown another page, while the body was read.
        Window* now = find_window(label);
        if (!now || now->view != view || !is_own_uri(webkit_web_view_get_uri(view)))
          r.reject(std::string(kNotOwnPage));
        else if (!call) r.reject(call.error());
        else answer_page_call(*now, std::move(*call), r);
      },
      std::move(before));
}

}  // namespace lk::shell
