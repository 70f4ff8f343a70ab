#pragma once
// Events to the pages: delivery to a window that listens, and the queue of
// events held for a page that does not listen yet. Main thread only.
#include <string>

#include "shell/app.hpp"

namespace lk::shell {

// Hands one event to the window's page (which parses the payload).
void deliver(Window& w, const std::string& event, const std::string& payload);
bool listens(const Window& w, const std::string& event);

// A listener of the page; what was held for `event` is delivered to it.
void add_listener(Window& w, const std::string& event, double id);
void remove_listener(Window& w, const std::string& event, double id);

}  // namespace lk::shell
