#include "shell/call_request.hpp"

#include <libsoup/soup.h>

#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/builtins.hpp"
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
// The engine names the sending document: a request from another origin
// carries that origin, and its referrer can be no page of ours (a page may
// choose its referrer only among addresses of its own origin). The engine
// sends no origin with a request of the page's own origin.
Window* sending_window(WebKitURISchemeRequest* req) {
  Window* w = window_of(webkit_uri_scheme_request_get_web_view(req));
  if (!w || !is_own_uri(webkit_web_view_get_uri(w->view))) return nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(req);
  if (!headers) return nullptr;
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  if (origin && std::string_view(origin) != kOrigin) return nullptr;
  return is_own_uri(soup_message_headers_get_one(headers, "Referer")) ? w : nullptr;
}

}  // namespace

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
  glib::Object<GInputStream> body(webkit_uri_scheme_request_get_http_body(raw));
  if (!body) body.reset(g_memory_input_stream_new());
  read_request_body(std::move(body), kMaxMessage,
                    [r, label = w->label, view = w->view, query](lk::Result<std::string> text) {
                      if (!text) {
                        r.reject(text.error());
                        return;
                      }
                      r.note_message_size(text->size());
                      auto call = read_request_call(query, std::move(*text));
                      // The window may have gone, or shown another page, while the body was read.
                      Window* now = find_window(label);
                      if (!now || now->view != view || !is_own_uri(webkit_web_view_get_uri(view)))
                        r.reject(std::string(kNotOwnPage));
                      else if (!call) r.reject(call.error());
                      else answer_page_call(*now, std::move(*call), r);
                    });
}

}  // namespace lk::shell
