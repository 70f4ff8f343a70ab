/*
 * Has GLib percent-encode a path; the error slot is null, so a failed conversion's reason is
 * dropped.
 */
#include "platform/desktop/file_uri.hpp"

#include "platform/glib/ref.hpp"

namespace lk::desktop {

std::string file_uri(const std::string& path) {
  return glib::take_string(g_filename_to_uri(path.c_str(), nullptr, nullptr));
}

}  // namespace lk::desktop
