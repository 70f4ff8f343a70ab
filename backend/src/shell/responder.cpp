#include "shell/responder.hpp"

#include "shell/app.hpp"

namespace lk::shell {

namespace {

// Main thread only.
void send_value(const Responder::State& s, const std::string& json_value) {
  JsValue value(jsc_value_new_string(s.context.get(), json_value.c_str()));
  webkit_script_message_reply_return_value(s.reply.get(), value.get());
}

}  // namespace

Responder::State::~State() {
  const bool unanswered = !done.exchange(true);
  glib::post_to_main_thread([r = std::move(reply), c = std::move(context), unanswered] {
    if (unanswered) webkit_script_message_reply_return_error_message(r.get(), "Command ended without a reply");
  });
}

Responder responder_for(WebKitScriptMessageReply* reply, JSCValue* message) {
  return Responder(std::make_shared<Responder::State>(MessageReply::share(reply),
                                                      JsContext::share(jsc_value_get_context(message))));
}

// The posted work holds the state, so its handles are used (and, if it is
// the last holder, released) on the main thread.

void Responder::resolve(std::string json_value) const {
  if (s_->done.exchange(true)) return;
  glib::post_to_main_thread([s = s_, v = std::move(json_value)] { send_value(*s, v); });
}

void Responder::reject(std::string error_text) const {
  if (s_->done.exchange(true)) return;
  glib::post_to_main_thread([s = s_, e = std::move(error_text)] {
    webkit_script_message_reply_return_error_message(s->reply.get(), e.c_str());
  });
}

bool Responder::replied() const { return s_->done.load(); }

}  // namespace lk::shell
