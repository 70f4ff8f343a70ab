/*
 * Two stat checks give missing paths and non-files their own error texts before GIO is asked to
 * move the file; a reason GIO reports is passed on behind a prefix.
 */
#include "platform/desktop/trash.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include "platform/glib/ref.hpp"

namespace lk::desktop {

Status trash_if_exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("File does not exist: " + path);
  if (!S_ISREG(st.st_mode)) return fail("Path is not a file: " + path);

  glib::Object<GFile> file(g_file_new_for_path(path.c_str()));
  glib::Error error;
  if (g_file_trash(file.get(), nullptr, error.out())) return Status::success();
  return fail("Failed to move file to trash: " + error.message());
}

}  // namespace lk::desktop
