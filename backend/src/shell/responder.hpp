#pragma once
// The state behind a Responder: the page's reply handle and whether it has
// been answered.
#include <atomic>

#include "shell/shell.hpp"
#include "shell/webkit_ref.hpp"

namespace lk::shell {

struct Responder::State {
  explicit State(MessageReply r) : reply(std::move(r)) {}
  // The last copy went away: a call nobody answered is rejected.
  ~State();
  MessageReply reply;
  std::atomic<bool> done{false};
};

// The responder for a message a page just sent (main thread).
Responder responder_for(WebKitScriptMessageReply* reply);

}  // namespace lk::shell
