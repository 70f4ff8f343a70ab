#pragma once
// Messages from pages: the program's own commands go to the command
// handler; the shell's built-in operations ("plugin:…") and, under
// automation, its test hooks ("plugin:lk-test|…") are answered here.
// Main thread only.
#include "shell/app.hpp"
#include "shell/page_args.hpp"
#include "shell/shell.hpp"

namespace lk::shell {

inline constexpr std::string_view kNotOwnPage = "Calls are answered only for the app's own pages";

// The handler of the window's script messages (connected per window).
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer window);

// Answers a call that came from the page of `w` (posted or sent as a
// request's body), once its sender has been checked: a built-in operation
// here, anything else through the command handler.
void answer_page_call(Window& w, PageCall call, const Responder& r);

// The limit of a command's argument text (see set_argument_limits); none
// for a name no command has.
std::optional<ArgumentLimit> argument_limit(std::string_view command);

}  // namespace lk::shell
