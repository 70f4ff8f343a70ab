#pragma once
// The state behind a Responder: the page's reply handle, the script context
// the message came from, and whether the call has been answered.
//
// Both web-engine objects are made, used and released on the main thread
// only: a worker that answers hands over plain text, and when the last
// Responder goes away on a worker the handles are moved (never referenced
// or released) into work for the main thread.
#include <atomic>

#include "shell/shell.hpp"
#include "shell/webkit_ref.hpp"

namespace lk::shell {

struct Responder::State {
  State(MessageReply r, JsContext c) : reply(std::move(r)), context(std::move(c)) {}
  // The last copy went away: a call nobody answered is rejected.
  ~State();
  MessageReply reply;
  // The reply value must belong to the context of the message it answers;
  // a value of any other context corrupts the engine's heap.
  JsContext context;
  std::atomic<bool> done{false};
  std::atomic<std::size_t> text_bytes{0};  // the larger of the call's and the reply's text
};

// The responder for a message a page just sent (main thread): `message` is
// the value the page posted.
Responder responder_for(WebKitScriptMessageReply* reply, JSCValue* message);

}  // namespace lk::shell
