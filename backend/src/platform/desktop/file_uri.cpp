#include "platform/desktop/file_uri.hpp"

#include <glib.h>

namespace lk::desktop {

std::string file_uri(const std::string& path) {
  std::string uri;
  if (gchar* u = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
    uri = u;
    g_free(u);
  }
  return uri;
}

}  // namespace lk::desktop
