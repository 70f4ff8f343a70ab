#pragma once
// Events to the pages: delivery to a window that listens, and the queue of
// events held for a page that does not listen yet. Main thread only.
#include <string>

#include "shell/app.hpp"

namespace lk::shell {

// Tells a page put back after its web process ended (payload: its
// "reason", "crashed" or "unresponsive").
inline constexpr const char* kPageReloadedEvent = "page-reloaded";

// Hands one event to the window's page (which parses the payload).
void deliver(Window& w, const std::string& event, const std::string& payload);
bool listens(const Window& w, const std::string& event);
// Holds one event for the window's page alone, until it listens to it.
void hold_for_page(Window& w, const std::string& event, const std::string& payload);

// A listener of the page; what was held for `event` is delivered to it.
void add_listener(Window& w, const std::string& event, double id);
void remove_listener(Window& w, const std::string& event, double id);

}  // namespace lk::shell
