#include "platform/desktop/file_manager.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/path_text.hpp"
#include "platform/glib/ref.hpp"
#include "platform/desktop/file_uri.hpp"

namespace lk::desktop {

namespace {

constexpr const char* kBusName = "org.freedesktop.FileManager1";
constexpr const char* kObjectPath = "/org/freedesktop/FileManager1";
constexpr const char* kInterface = "org.freedesktop.FileManager1";

// A file manager that is being started by the bus may take a while to
// answer its first call.
constexpr int kBusTimeoutMs = 10'000;
// Openers hand the folder to a file manager and exit at once, so a failing
// one has ended long before this; one still running by then is a file
// manager started in the foreground, which counts as shown.
constexpr auto kOpenerWait = std::chrono::seconds(5);

std::string parent_folder(const std::string& path) {
  return glib::take_string(g_path_get_dirname(path.c_str()));
}

enum class BusAnswer { Shown, Refused, NoFileManager };

// The bus has no file manager to ask: nothing owns the name and none could
// be started for it, or what owns it does not offer the call.
bool no_file_manager(const GError* e) {
  if (!e || e->domain != G_DBUS_ERROR) return false;
  switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_UNKNOWN_METHOD:
    case G_DBUS_ERROR_UNKNOWN_OBJECT:
    case G_DBUS_ERROR_UNKNOWN_INTERFACE:
      return true;
    default:
      // Activation failures (G_DBUS_ERROR_SPAWN_*): a file manager is
      // declared but cannot run.
      return e->code >= G_DBUS_ERROR_SPAWN_EXEC_FAILED && e->code <= G_DBUS_ERROR_SPAWN_NO_MEMORY;
  }
}

// Calls ShowFolders/ShowItems on a private connection of our own: the
// shared bus connection would end the process if the bus went away. An
// error the file manager answers with is the failure (`why`, without the
// bus's error name); no bus or no file manager on it leaves the opener.
BusAnswer call_file_manager(const char* method, const std::string& uri, std::string& why) {
  glib::Error error;
  glib::Owned<gchar> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!address) return BusAnswer::NoFileManager;
  glib::Object<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  if (!bus) return BusAnswer::NoFileManager;
  const gchar* uris[] = {uri.c_str(), nullptr};
  glib::Variant reply(g_dbus_connection_call_sync(bus.get(), kBusName, kObjectPath, kInterface, method,
                                                  g_variant_new("(^ass)", uris, ""), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr,
                                                  error.out()));
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  if (reply) return BusAnswer::Shown;
  if (no_file_manager(error.get())) return BusAnswer::NoFileManager;
  if (error) g_dbus_error_strip_remote_error(error.get());
  why = error.message("no reply");
  return BusAnswer::Refused;
}

// The opener's wait status once it has ended; none when it is still
// running after kOpenerWait (the main loop reaps it when it ends) or was
// reaped elsewhere.
std::optional<int> wait_for_opener(GPid pid) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + kOpenerWait;
  auto pause = 2ms;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      g_child_watch_add(pid, [](GPid ended, gint, gpointer) { g_spawn_close_pid(ended); }, nullptr);
      return std::nullopt;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// The desktop's default handler for the folder's type, as for any address:
// GIO reads the desktop entries and starts the handler with the URI, so no
// opener program is needed. A handler it starts as a program of ours is
// waited for; one it starts over the bus (DBusActivatable) is not.
ShowOutcome run_opener(const std::string& uri) {
  ShowOutcome out;
  out.via = ShowOutcome::Via::Opener;
  glib::Error error;
  glib::Object<GFile> folder(g_file_new_for_uri(uri.c_str()));
  glib::Object<GAppInfo> app(g_file_query_default_handler(folder.get(), nullptr, error.out()));
  if (!app) {
    out.started = false;
    out.error = error.message("no application opens folders");
    return out;
  }
  GList uris{const_cast<gchar*>(uri.c_str()), nullptr, nullptr};
  GPid pid = 0;
  const bool launched =
      G_IS_DESKTOP_APP_INFO(app.get())
          ? g_desktop_app_info_launch_uris_as_manager(
                G_DESKTOP_APP_INFO(app.get()), &uris, nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                [](GDesktopAppInfo*, GPid started, gpointer into) { *static_cast<GPid*>(into) = started; }, &pid,
                error.out())
          : g_app_info_launch_uris(app.get(), &uris, nullptr, error.out());
  if (!launched) {
    out.started = false;
    out.error = error.message("no application opens folders");
    return out;
  }
  if (pid > 0) out.wait_status = wait_for_opener(pid);
  return out;
}

ShowOutcome show(const char* method, const std::string& path, const std::string& fallback_folder) {
  std::string why;
  switch (call_file_manager(method, file_uri(path), why)) {
    case BusAnswer::Shown:
      return {};
    case BusAnswer::Refused:
      return {ShowOutcome::Via::FileManager, false, why, std::nullopt};
    case BusAnswer::NoFileManager:
      break;
  }
  return run_opener(file_uri(fallback_folder));
}

bool stat_is(const std::string& path, mode_t kind) {
  if (path.empty() || path[0] != '/' || path_text_refusal(path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

}  // namespace

ShowOutcome show_folder(const std::string& folder) { return show("ShowFolders", folder, folder); }

ShowOutcome show_item(const std::string& file) {
  return show("ShowItems", file, parent_folder(file));
}

std::string exit_code_text(int code) {
  char buf[32];
  if (code < 0) std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(code));
  else std::snprintf(buf, sizeof buf, "%d", code);
  return std::string("exit code: ") + buf;
}

std::string exit_status_text(int wait_status) {
  if (WIFSIGNALED(wait_status)) return "signal: " + std::to_string(WTERMSIG(wait_status));
  return exit_code_text(WEXITSTATUS(wait_status));
}

bool is_existing_folder(const std::string& path) { return stat_is(path, S_IFDIR); }
bool is_existing_file(const std::string& path) { return stat_is(path, S_IFREG); }

namespace {

// A path the file manager may be shown: absolute, and whole as the system
// takes it.
Status check_path(const std::string& path) {
  if (path.empty() || path[0] != '/') return fail("Path is not absolute: " + path);
  if (auto refused = path_text_refusal(path)) return fail(std::string(*refused));
  return Status::success();
}

}  // namespace

Status check_revealable(const std::string& path) {
  if (auto refused = path_text_refusal(path)) return fail("Failed to open in the file manager: " + std::string(*refused));
  if (!is_existing_file(path)) return fail("File does not exist: " + path);
  return Status::success();
}

namespace {

// An application started for the folder that ended with another status
// than 0 did not show it (xdg-open's 3: no tool to open it with).
Status shown_or_why(const ShowOutcome& r, const std::string& prefix) {
  if (!r.started) return fail(prefix + r.error);
  if (r.wait_status && !(WIFEXITED(*r.wait_status) && WEXITSTATUS(*r.wait_status) == 0))
    return fail(prefix + "the application that opens folders exited with status " + exit_status_text(*r.wait_status));
  return Status::success();
}

}  // namespace

Status open_folder(const std::string& folder_path) {
  const std::string prefix = "Failed to open folder: ";
  if (auto checked = check_path(folder_path); !checked) return fail(prefix + checked.error());
  if (!is_existing_folder(folder_path)) return fail(prefix + "Folder does not exist: " + folder_path);
  return shown_or_why(show_folder(folder_path), prefix);
}

Status show_in_folder(const std::string& file_path) {
  const std::string prefix = "Failed to open folder: ";
  if (auto checked = check_path(file_path); !checked) return fail(prefix + checked.error());
  if (!is_existing_file(file_path)) return fail(prefix + "File does not exist: " + file_path);
  return shown_or_why(show_item(file_path), prefix);
}

Status reveal_in_explorer(const std::string& path) {
  LK_TRY(check_revealable(path));
  ShowOutcome r = show_item(path);
  if (!r.started) return fail("Failed to open in the file manager: " + r.error);
  if (r.wait_status && !(WIFEXITED(*r.wait_status) && WEXITSTATUS(*r.wait_status) == 0)) {
    return fail("The file manager exited with status " + exit_status_text(*r.wait_status));
  }
  return Status::success();
}

}  // namespace lk::desktop
