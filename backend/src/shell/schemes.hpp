#pragma once
// The two address schemes of the web context: loopkeep://localhost/ (the
// pages, from the asset table) and asset://localhost/ (local files, through
// the asset file handler). Requests are answered from a worker; the answer
// is handed back on the main thread.
#include <webkit2/webkit2.h>

namespace lk::shell {

void register_schemes(WebKitWebContext* ctx);

}  // namespace lk::shell
