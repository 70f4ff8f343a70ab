#pragma once
// The file dialogs of "plugin:dialog|open" and "plugin:dialog|save": the
// desktop's native chooser, modal to the calling window. Main thread only.
#include "record/json.hpp"
#include "shell/app.hpp"

namespace lk::shell {

// Replies with the chosen path (a text), the chosen paths (a list of
// texts, for `multiple`), or null when cancelled.
void run_dialog(Window& caller, bool save, const json::Value& args, const Responder& r);

}  // namespace lk::shell
