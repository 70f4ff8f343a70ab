#pragma once
// The state behind a Responder: the page's reply handle and the script
// context the message came from (or, for a call sent as a request's body,
// the request), and whether the call has been answered.
//
// The web-engine objects are made, used and released on the main thread
// only: a worker that answers hands over plain text, and when the last
// Responder goes away on a worker the handles are moved (never referenced
// or released) into work for the main thread.
#include <atomic>

#include "shell/shell.hpp"
#include "shell/webkit_ref.hpp"

namespace lk::shell {

struct Responder::State {
  State(MessageReply r, JsContext c, std::string w)
      : reply(std::move(r)), context(std::move(c)), window(std::move(w)) {}
  explicit State(SchemeRequest r) : request(std::move(r)) {}
  // The last copy went away: a call nobody answered is rejected.
  ~State();
  MessageReply reply;
  // The reply value must belong to the context of the message it answers;
  // a value of any other context corrupts the engine's heap.
  JsContext context;
  // The window whose page posted the message: a long reply's pieces are
  // held for it alone.
  std::string window;
  // Set instead of the two above for a call sent as a request's body: the
  // reply is the response's body (status 200), an error its text (500).
  SchemeRequest request;
  std::atomic<bool> done{false};
  std::atomic<std::size_t> text_bytes{0};  // the larger of the call's and the reply's text
};

// The responder for a message the page of `window` just sent (main thread):
// `message` is the value the page posted.
Responder responder_for(WebKitScriptMessageReply* reply, JSCValue* message, std::string window);
// The responder for a call a page sent as a request's body (main thread).
Responder responder_for(WebKitURISchemeRequest* request);

}  // namespace lk::shell
