#pragma once
// Messages from pages: the program's own commands go to the command
// handler; the shell's built-in operations ("plugin:…") and, under
// automation, its test hooks ("plugin:lk-test|…") are answered here.
// Main thread only.
#include "shell/app.hpp"

namespace lk::shell {

// The handler of the window's script messages (connected per window).
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer window);

}  // namespace lk::shell
