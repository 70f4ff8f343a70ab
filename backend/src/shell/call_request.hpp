#pragma once
// Calls too large to post: a page sends them as the body of a POST request
// to loopkeep://localhost/.call?<name> (see page_args.hpp). The sender is
// checked as for a posted message, and more: the request must come from the
// web view of one of the app's windows showing one of the app's own pages,
// from a document of the app's own origin, and carry the token only the
// page script of those pages knows (so page code's own requests, with
// bodies the engine cannot hand over, never get that far). The body is read
// without blocking the main thread, then the call is answered exactly as a
// posted one, the reply being the response's body. Main thread only.
#include <webkit2/webkit2.h>

#include <string_view>

namespace lk::shell {

// What the engine says of a request's sender; null for what it left out.
struct CallSender {
  const char* page_uri = nullptr;  // the web view's page
  const char* origin = nullptr;    // "Origin": sent for a request from another origin
  const char* referer = nullptr;   // "Referer": the sending document
  const char* token = nullptr;     // "Loop-Keep-Call"
};

bool call_sender_allowed(const CallSender& sender, std::string_view token);

void on_call_request(WebKitURISchemeRequest* request);

}  // namespace lk::shell
