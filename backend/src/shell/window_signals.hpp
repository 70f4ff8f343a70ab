#pragma once
// What a window's widgets and web view report: navigation and new-window
// requests (refused unless they stay on the app's pages), loads, crashes,
// and the close of a window, which its page may hold. Main thread only.
#include "shell/app.hpp"

namespace lk::shell {

void connect_window_signals(Window& w);

// A close as the user asks for it: the page decides when it holds close
// requests (with a time limit), else the window goes at once.
void request_close(Window& w);

}  // namespace lk::shell
