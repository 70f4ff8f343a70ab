#include "platform/desktop/autostart.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/dirs/base_dirs.hpp"
#include "platform/glib/ref.hpp"

namespace lk::desktop {

namespace fs = std::filesystem;

namespace {

// A name a launcher looks up on PATH, safe to write without quoting.
bool is_command_name(const std::string& program) {
  if (program.empty() || program[0] == '.' || program[0] == '-') return false;
  for (char ch : program) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                    ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

lk::Status remove_entry(const fs::path& file) {
  // A folder that is missing, or is no folder, holds no entry either.
  if (g_unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
    return lk::fail("Failed to remove autostart entry: " + std::string(std::strerror(errno)));
  return Status::success();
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
  auto base = platform::config_home();
  if (!base) return lk::fail("Could not determine config directory");
  return lk::Result<fs::path>::success(*base / "autostart" / kAutostartEntryName);
}

std::string autostart_entry_text(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Loop Keep\n"
         "Comment=Start Loop Keep when you log in\n"
         "Exec=" + (is_command_name(program) ? program : exec_argument(program)) + "\n"
         "Icon=com.loopkeep.loopkeep\n"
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
  LK_TRY(remove_entry(path.value().parent_path() / kOldAutostartEntryName));
  if (!enabled) return remove_entry(path.value());
  if (program.empty() || (program[0] != '/' && !is_command_name(program)))
    return lk::fail("Failed to write autostart entry: the program path is not absolute");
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
