#include "main/shell_host.hpp"

#include "shell/shell.hpp"

namespace lk::app {

bool ShellHost::emit(std::string_view event, std::string payload_json) {
  return bool(shell::emit(std::string(event), payload_json.empty() ? "null" : payload_json));
}

void ShellHost::set_window_title(std::string_view label, std::string title) {
  const std::string l(label);
  // A missing window and a failed retitle are silent.
  if (shell::window_exists(l)) (void)shell::set_window_title(l, title);
}

}  // namespace lk::app
