/*
 * Works out the name under which the instance holding a library is reached on the session bus,
 * asks it to come forward, and can show a refusal in a dialog. The application id depends on the
 * library's folder, and the object path is derived from that id, so both sides must compute them
 * alike. A failed call is turned into sentences for the user. Both the bus call and the dialog
 * block their caller.
 */
#include "shell/instance.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <vector>

#include "base/app_identity.hpp"
#include "base/digest.hpp"
#include "platform/glib/ref.hpp"

namespace lk::shell {
namespace fs = std::filesystem;

namespace {

// A path that cannot be resolved, for instance because it does not exist yet, is used as given;
// two spellings of it then count as different.
fs::path canonical_or_given(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

// Why the program that holds the library could not be asked, and what the
// user can do, in plain sentences: GLib's texts name D-Bus errors.
std::string unanswered_text(const GError* e) {
  if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return "It did not answer within " + std::to_string(kActivateTimeoutMs / 1000) +
           " seconds: it may be stopped or not responding. End it, then start Loop Keep again.";
  // The name has no owner on this session's bus, which is taken to mean that the holder is
  // connected to another one.
  if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
      g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
    return "It runs in another desktop session or under another user account, so its window cannot be "
           "brought forward here. Close it there, then start Loop Keep again.";
  std::string detail = e && e->message ? e->message : "";
  if (e && g_dbus_error_is_remote_error(e)) {
    GError* copy = g_error_copy(e);
    // Stripping the "GDBus.Error:" prefix edits the message in place, so it is done on a copy of
    // the caller's error.
    g_dbus_error_strip_remote_error(copy);
    detail = copy->message;
    g_error_free(copy);
  }
  return "Its window could not be brought forward (" + detail + "). Close it, then start Loop Keep again.";
}

void add_env_text(GVariantBuilder* data, const char* key, const char* variable) {
  const char* v = std::getenv(variable);
  // A GVariant string must be valid UTF-8; an unset, empty or malformed variable is left out.
  if (v && *v && g_utf8_validate(v, -1, nullptr)) g_variant_builder_add(data, "{sv}", key, g_variant_new_string(v));
}

}  // namespace

std::string application_id_for(std::string_view identifier, const fs::path& library,
                               const std::optional<fs::path>& default_library) {
  const fs::path own = canonical_or_given(library);
  if (default_library && own == canonical_or_given(*default_library)) return std::string(identifier);
  // The path is made canonical first, so a library reached through a symlink gets the same id. The
  // "L" is needed because the hash may begin with a digit, which no part of a bus name may.
  return std::string(identifier) + ".L" + sha256_hex(own.native()).substr(0, 16);
}

std::string application_object_path(std::string_view application_id) {
  std::string path = "/";
  // The same mapping as GApplication uses for its object: "a.b-c" gives "/a/b_c".
  for (char c : application_id) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

lk::Status ask_to_come_forward(const std::string& application_id) {
  glib::Error err;
  glib::Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
  if (!bus)
    return lk::fail("This desktop session has no message bus to reach it on. Close it, then start Loop Keep again.");
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  // The launcher's tokens, so the window may take the focus.
  add_env_text(&data, "desktop-startup-id", "DESKTOP_STARTUP_ID");
  add_env_text(&data, "activation-token", "XDG_ACTIVATION_TOKEN");
  const std::string path = application_object_path(application_id);
  // Without auto-start the bus does not launch a program for an unowned name, and the call fails
  // instead. The floating argument tuple is consumed by the call.
  glib::Variant reply(g_dbus_connection_call_sync(bus.get(), application_id.c_str(), path.c_str(),
                                                "org.freedesktop.Application", "Activate",
                                                g_variant_new("(a{sv})", &data), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kActivateTimeoutMs, nullptr,
                                                err.out()));
  if (!reply) return lk::fail(unanswered_text(err.get()));
  return lk::Status::success();
}

void show_refusal(const std::string& title, const std::string& text, int* argc, char*** argv) {
  // Named as the program's windows are, so the desktop groups it with them.
  g_set_prgname(app_identity::kIdentifier);
  // Without a display there is nothing to show the text on, so it is dropped.
  if (!gtk_init_check(argc, argv)) return;
  gdk_set_program_class(app_identity::kIdentifier);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_WARNING, GTK_BUTTONS_CLOSE,
                                             "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), app_identity::kProductName);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // A logout while it is up ends it as a click on Close would.
  std::vector<guint> sources;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    sources.push_back(g_unix_signal_add(
        sig,
        [](gpointer d) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CLOSE);
          // The source stays installed, so that its id is still valid when it is removed below.
          return G_SOURCE_CONTINUE;
        },
        dialog));
  }
  gtk_dialog_run(GTK_DIALOG(dialog));
  // The handlers hold the bare dialog pointer, so they go before it is destroyed.
  for (guint id : sources) g_source_remove(id);
  gtk_widget_destroy(dialog);
}

}  // namespace lk::shell
