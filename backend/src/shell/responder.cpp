#include "shell/responder.hpp"

#include "shell/app.hpp"
#include "shell/json_text.hpp"
#include "shell/reply_pieces.hpp"
#include "shell/schemes.hpp"

#include "base/heap.hpp"

namespace lk::shell {

namespace {

// A library's text is tens of megabytes; ordinary calls are far below this.
constexpr std::size_t kLargeText = std::size_t{8} << 20;

void note_size(Responder::State& s, std::size_t bytes) {
  std::size_t seen = s.text_bytes.load();
  while (bytes > seen && !s.text_bytes.compare_exchange_weak(seen, bytes)) {
  }
}

// A large reply goes to the page in its ASCII form: the engine then keeps
// it one byte a character instead of two, for the copy it makes for the
// page and for its own. Small ones go as they are.
constexpr std::size_t kEscapeFrom = std::size_t{1} << 20;

constexpr const char* kReplyType = "application/json; charset=utf-8";
constexpr const char* kErrorType = "text/plain; charset=utf-8";

// Main thread only, as the two below.
void send_value(const Responder::State& s, std::string json_value) {
  if (s.request) {
    finish_text(s.request.get(), 200, std::move(json_value), kReplyType);
    return;
  }
  // Handed over as bytes of a known length: for a library's text the engine
  // takes 0.3 s that way where a C string of it takes 0.5 s.
  JsValue value(jsc_value_new_string_from_bytes(s.context.get(), glib::owned_bytes(std::move(json_value)).get()));
  webkit_script_message_reply_return_value(s.reply.get(), value.get());
}

// The first piece answers the call; the page asks for the others.
void send_pieces(const Responder::State& s, std::uint64_t reply, CutReply cut) {
  std::string first = std::move(cut.first);
  app().held_replies.hold(s.window, reply, std::move(cut));
  send_value(s, std::move(first));
}

void send_error(const MessageReply& reply, const SchemeRequest& request, std::string text) {
  if (request) finish_text(request.get(), 500, std::move(text), kErrorType);
  else webkit_script_message_reply_return_error_message(reply.get(), text.c_str());
}

}  // namespace

Responder::State::~State() {
  // The last holder is gone once the reply is in the page's hands and the
  // command is over: whatever a large call allocated is free by now.
  if (text_bytes.load() >= kLargeText) lk::release_free_heap_soon();
  const bool unanswered = !done.exchange(true);
  glib::post_to_main_thread([r = std::move(reply), c = std::move(context), q = std::move(request), unanswered] {
    if (unanswered) send_error(r, q, "Command ended without a reply");
  });
}

Responder responder_for(WebKitScriptMessageReply* reply, JSCValue* message, std::string window) {
  return Responder(std::make_shared<Responder::State>(
      MessageReply::share(reply), JsContext::share(jsc_value_get_context(message)), std::move(window)));
}

Responder responder_for(WebKitURISchemeRequest* request) {
  return Responder(std::make_shared<Responder::State>(SchemeRequest::share(request)));
}

// The posted work holds the state, so its handles are used (and, if it is
// the last holder, released) on the main thread.

void Responder::resolve(std::string json_value) const {
  if (s_->done.exchange(true)) return;
  note_size(*s_, json_value.size());
  // Made here, on the answering thread, not on the main thread.
  if (json_value.size() > kEscapeFrom) escape_past_ascii(json_value);
  if (!s_->request && json_value.size() >= kPiecedReplyFrom) {
    const std::uint64_t reply = next_reply_number();
    glib::post_to_main_thread([s = s_, reply, cut = cut_reply(std::move(json_value), reply)]() mutable {
      send_pieces(*s, reply, std::move(cut));
    });
    return;
  }
  glib::post_to_main_thread([s = s_, v = std::move(json_value)]() mutable { send_value(*s, std::move(v)); });
}

void Responder::reject(std::string error_text) const {
  if (s_->done.exchange(true)) return;
  glib::post_to_main_thread([s = s_, e = std::move(error_text)]() mutable {
    send_error(s->reply, s->request, std::move(e));
  });
}

bool Responder::replied() const { return s_->done.load(); }

void Responder::note_message_size(std::size_t bytes) const { note_size(*s_, bytes); }

}  // namespace lk::shell
