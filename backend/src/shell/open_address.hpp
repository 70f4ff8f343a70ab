#pragma once
// "plugin:shell|open": an address handed to the desktop's default handler
// for its scheme. Main thread only.
#include "record/json.hpp"
#include "shell/app.hpp"

namespace lk::shell {

void open_address(const json::Value& args, const Responder& r);

}  // namespace lk::shell
