#include "platform/desktop/trash.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

namespace lk::desktop {

std::optional<std::string> trash_if_exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "File does not exist: " + path;
  if (!S_ISREG(st.st_mode)) return "Path is not a file: " + path;

  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return std::nullopt;
  std::string text = "Failed to move file to trash: ";
  text += error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace lk::desktop
