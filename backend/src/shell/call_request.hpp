#pragma once
// Calls too large to post: a page sends them as the body of a POST request
// to loopkeep://localhost/.call?<name> (see page_args.hpp). The sender is
// checked as for a posted message, and more: the request must come from the
// web view of one of the app's windows showing one of the app's own pages,
// with the app's own origin. The body is read without blocking the main
// thread, then the call is answered exactly as a posted one, the reply
// being the response's body. Main thread only.
#include <webkit2/webkit2.h>

namespace lk::shell {

void on_call_request(WebKitURISchemeRequest* request);

}  // namespace lk::shell
