#pragma once
// "plugin:shell|open": an address handed to the desktop's default handler
// for its scheme. Main thread only.
#include "shell/app.hpp"

namespace lk::shell {

void open_address(JSCValue* args, const Responder& r);

}  // namespace lk::shell
