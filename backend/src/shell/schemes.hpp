#pragma once
// The two address schemes of the web context: loopkeep://localhost/ (the
// pages, from the asset table) and asset://localhost/ (local files, through
// the asset file handler). Requests are answered from a worker; the answer
// is handed back on the main thread.
#include <webkit2/webkit2.h>

#include <string>

namespace lk::shell {

void register_schemes(WebKitWebContext* ctx);

// Answers a request with a text of the given status and type (main thread).
// Never kept by the engine's cache.
void finish_text(WebKitURISchemeRequest* req, unsigned status, std::string text, const char* content_type);

}  // namespace lk::shell
