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

// A string value of a desktop entry: the format's escapes for backslash
// and the control characters, and in an Exec line "%" written "%%" (it
// starts a field code there).
std::string string_value(const std::string& text, bool exec_line = false) {
  std::string out;
  for (char ch : text) {
    if (ch == '\\') out += "\\\\";
    else if (exec_line && ch == '%') out += "%%";
    else if (ch == '\n') out += "\\n";
    else if (ch == '\r') out += "\\r";
    else if (ch == '\t') out += "\\t";
    else out += ch;
  }
  return out;
}

// One argument of an Exec line: in double quotes, with the four reserved
// characters backslash-escaped; then the string value's own escaping.
std::string exec_argument(const std::string& arg) {
  std::string quoted = "\"";
  for (char ch : arg) {
    if (ch == '"' || ch == '`' || ch == '$' || ch == '\\') quoted += '\\';
    quoted += ch;
  }
  quoted += '"';
  return string_value(quoted, true);
}

// The entry's comment in the interface's languages, as the desktop entry
// the package installs names the program in them.
constexpr const char* kComments[][2] = {
    {"da", "Start Loop Keep, når du logger ind"},
    {"de", "Loop Keep bei der Anmeldung starten"},
    {"es", "Iniciar Loop Keep al iniciar sesión"},
    {"fi", "Käynnistä Loop Keep, kun kirjaudut sisään"},
    {"fr", "Démarrer Loop Keep à l'ouverture de la session"},
    {"nb", "Start Loop Keep når du logger inn"},
    {"sv", "Starta Loop Keep när du loggar in"},
};

}  // namespace

lk::Result<fs::path> autostart_entry_path() {
  auto base = platform::config_home();
  if (!base) return lk::fail("Could not determine config directory");
  return lk::Result<fs::path>::success(*base / "autostart" / kAutostartEntryName);
}

std::string autostart_entry_text(const std::string& program) {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Loop Keep\n";
  for (const auto& [lang, comment] : kComments) {
    text.append("Name[").append(lang).append("]=Loop Keep\n");
  }
  text.append("Comment=Start Loop Keep when you log in\n");
  for (const auto& [lang, comment] : kComments) {
    text.append("Comment[").append(lang).append("]=").append(comment).append("\n");
  }
  // Once the program is gone (the package purged), TryExec makes the
  // session skip the entry instead of failing to start it at every login.
  text.append("TryExec=").append(string_value(program)).append("\n");
  text.append("Exec=").append(is_command_name(program) ? program : exec_argument(program)).append("\n");
  text.append("Icon=com.loopkeep.loopkeep\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  return text;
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
