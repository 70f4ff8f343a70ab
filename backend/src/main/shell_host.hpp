#pragma once
// The command layer's view of the desktop host: events to every page and
// window titles, through the shell.
#include "commands/dispatch/host.hpp"

namespace lk::app {

class ShellHost : public commands::Host {
 public:
  bool has_windows() const override { return true; }
  bool emit(std::string_view event, std::string payload_json) override;
  void set_window_title(std::string_view label, std::string title) override;
};

}  // namespace lk::app
