#include "shell/responder.hpp"

#include "shell/app.hpp"

namespace lk::shell {

// Replies go out on the main thread, and the reply handle is released there
// too: the posted work owns it.

Responder::State::~State() {
  const bool unanswered = !done.exchange(true);
  glib::post_to_main_thread([r = std::move(reply), unanswered] {
    if (unanswered) webkit_script_message_reply_return_error_message(r.get(), "Command ended without a reply");
  });
}

Responder responder_for(WebKitScriptMessageReply* reply) {
  return Responder(std::make_shared<Responder::State>(MessageReply::share(reply)));
}

void Responder::resolve(std::string json_value) const {
  if (s_->done.exchange(true)) return;
  glib::post_to_main_thread([r = s_->reply, v = std::move(json_value)] {
    JsValue value(jsc_value_new_string(jsc_context(), v.c_str()));
    webkit_script_message_reply_return_value(r.get(), value.get());
  });
}

void Responder::reject(std::string error_text) const {
  if (s_->done.exchange(true)) return;
  glib::post_to_main_thread([r = s_->reply, e = std::move(error_text)] {
    webkit_script_message_reply_return_error_message(r.get(), e.c_str());
  });
}

bool Responder::replied() const { return s_->done.load(); }

}  // namespace lk::shell
