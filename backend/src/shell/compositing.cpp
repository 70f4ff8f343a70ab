/*
 * Looks for a GPU render node, and weighs the finding against an explicit setting.
 */
#include "shell/compositing.hpp"

#include <filesystem>
#include <system_error>

namespace lk::shell {

bool has_gpu_render_node(const std::string& dir) {
  std::error_code ec;
  // A missing or unreadable directory sets ec instead of throwing, and counts as no GPU.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool should_composite(std::string_view setting, bool gpu) {
  if (setting == "on") return true;
  if (setting == "off") return false;
  return gpu;
}

}  // namespace lk::shell
