#include "platform/desktop/autostart.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/glib/ref.hpp"

namespace lk::desktop {

namespace fs = std::filesystem;

namespace {

fs::path absolute_env(const char* name) {
  const char* v = g_getenv(name);
  if (!v || v[0] != '/') return {};
  return fs::path(v);
}

// One argument of an Exec line: in double quotes, with the four reserved
// characters backslash-escaped; then the string value's own escaping
// doubles every backslash, and "%" is written "%%" (field codes).
std::string exec_argument(const std::string& arg) {
  std::string quoted = "\"";
  for (char ch : arg) {
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
    quoted += ch;
  }
  quoted += '"';
  std::string out;
  for (char ch : quoted) {
    if (ch == '\\') out += "\\\\";
    else if (ch == '%') out += "%%";
    else if (ch == '\n') out += "\\n";
    else if (ch == '\r') out += "\\r";
    else if (ch == '\t') out += "\\t";
    else out += ch;
  }
  return out;
}

}  // namespace

lk::Result<fs::path> autostart_entry_path() {
  fs::path base = absolute_env("XDG_CONFIG_HOME");
  if (base.empty()) {
    fs::path home = absolute_env("HOME");
    if (home.empty()) return lk::fail("Could not determine config directory");
    base = home / ".config";
  }
  return lk::Result<fs::path>::success(base / "autostart" / kAutostartEntryName);
}

std::string autostart_entry_text(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Loop Keep\n"
         "Comment=Start Loop Keep when you log in\n"
         "Exec=" + exec_argument(program) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

lk::Result<std::string> current_program_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return lk::fail("Failed to find the program: " + ec.message());
  return lk::Result<std::string>::success(p.string());
}

bool autostart_entry_exists() {
  auto path = autostart_entry_path();
  return path.ok() && g_file_test(path.value().c_str(), G_FILE_TEST_IS_REGULAR);
}

lk::Status set_autostart_entry(bool enabled, const std::string& program) {
  auto path = autostart_entry_path();
  if (!path.ok()) return lk::fail(path.error());
  const std::string file = path.value().string();
  if (!enabled) {
    if (g_unlink(file.c_str()) != 0 && errno != ENOENT)
      return lk::fail("Failed to remove autostart entry: " + std::string(std::strerror(errno)));
    return Status::success();
  }
  if (program.empty() || program[0] != '/') return lk::fail("Failed to write autostart entry: the program path is not absolute");
  const std::string text = autostart_entry_text(program);
  {
    glib::Owned<gchar> old;
    gsize len = 0;
    if (g_file_get_contents(file.c_str(), old.out(), &len, nullptr) && std::string(old.get(), len) == text) return Status::success();
  }
  const std::string folder = path.value().parent_path().string();
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return lk::fail("Failed to write autostart entry: " + std::string(std::strerror(errno)));
  glib::Error err;
  // g_file_set_contents writes a temporary file beside it and renames it over.
  if (!g_file_set_contents(file.c_str(), text.data(), static_cast<gssize>(text.size()), err.out()))
    return lk::fail("Failed to write autostart entry: " + std::string(err.message()));
  return Status::success();
}

}  // namespace lk::desktop
