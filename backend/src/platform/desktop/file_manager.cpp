#include "platform/desktop/file_manager.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <thread>

#include "base/log.hpp"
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

std::string parent_folder(const std::string& path) {
  return glib::take_string(g_path_get_dirname(path.c_str()));
}

// Calls ShowFolders/ShowItems on a private connection of our own: the
// shared bus connection would end the process if the bus went away.
bool call_file_manager(const char* method, const std::string& uri, std::string& why) {
  glib::Error error;
  glib::Owned<gchar> address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!address) {
    why = error.message("no session bus");
    return false;
  }
  glib::Object<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error.out()));
  if (!bus) {
    why = error.message("cannot connect to the session bus");
    return false;
  }
  const gchar* uris[] = {uri.c_str(), nullptr};
  glib::Variant reply(g_dbus_connection_call_sync(bus.get(), kBusName, kObjectPath, kInterface, method,
                                                  g_variant_new("(^ass)", uris, ""), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr,
                                                  error.out()));
  if (!reply) why = error.message("no reply");
  g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
  return bool(reply);
}

// The desktop's default handler for the folder's type, as for any address:
// GIO reads the desktop entries and starts the handler with the URI, so no
// opener program is needed.
ShowOutcome run_opener(const std::string& uri) {
  ShowOutcome out;
  out.via = ShowOutcome::Via::Opener;
  glib::Error error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
    out.started = false;
    out.error = error.message("no application opens folders");
  }
  return out;
}

ShowOutcome show(const char* method, const std::string& path, const std::string& fallback_folder) {
  std::string why;
  if (call_file_manager(method, file_uri(path), why)) return {};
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

// What reveal_in_explorer looks at before it shows anything.
Status check_revealable(const std::string& path) {
  if (auto refused = path_text_refusal(path)) return fail("Failed to open in Explorer: " + std::string(*refused));
  if (!is_existing_file(path)) return fail("File does not exist: " + path);
  return Status::success();
}

}  // namespace

Status open_folder(const std::string& folder_path) {
  const std::string prefix = "Failed to open folder: ";
  if (auto checked = check_path(folder_path); !checked) return fail(prefix + checked.error());
  if (!is_existing_folder(folder_path)) return fail(prefix + "Folder does not exist: " + folder_path);
  ShowOutcome r = show_folder(folder_path);
  if (!r.started) return fail(prefix + r.error);
  return Status::success();
}

Status show_in_folder(const std::string& file_path) {
  const std::string prefix = "Failed to open folder: ";
  if (auto checked = check_path(file_path); !checked) return fail(prefix + checked.error());
  if (!is_existing_file(file_path)) return fail(prefix + "File does not exist: " + file_path);
  ShowOutcome r = show_item(file_path);
  if (!r.started) return fail(prefix + r.error);
  return Status::success();
}

Status reveal_in_explorer(const std::string& path) {
  LK_TRY(check_revealable(path));
  ShowOutcome r = show_item(path);
  if (!r.started) return fail("Failed to open in Explorer: " + r.error);
  return Status::success();
}

Status reveal_in_explorer_detached(const std::string& path) {
  LK_TRY(check_revealable(path));
  std::thread([path] {
    if (auto shown = reveal_in_explorer(path); !shown) lk::log::info("FileManager", shown.error());
  }).detach();
  return Status::success();
}

}  // namespace lk::desktop
