#include "shell/instance.hpp"

#include <gio/gio.h>

#include <cstdlib>

#include "base/digest.hpp"
#include "platform/glib/ref.hpp"

namespace lk::shell {
namespace fs = std::filesystem;

namespace {

fs::path canonical_or_given(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

void add_env_text(GVariantBuilder* data, const char* key, const char* variable) {
  const char* v = std::getenv(variable);
  if (v && *v && g_utf8_validate(v, -1, nullptr)) g_variant_builder_add(data, "{sv}", key, g_variant_new_string(v));
}

}  // namespace

std::string application_id_for(std::string_view identifier, const fs::path& library,
                               const std::optional<fs::path>& default_library) {
  const fs::path own = canonical_or_given(library);
  if (default_library && own == canonical_or_given(*default_library)) return std::string(identifier);
  return std::string(identifier) + ".L" + sha256_hex(own.native()).substr(0, 16);
}

std::string application_object_path(std::string_view application_id) {
  std::string path = "/";
  for (char c : application_id) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

lk::Status ask_to_come_forward(const std::string& application_id) {
  glib::Error err;
  glib::Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()));
  if (!bus) return lk::fail(err.message());
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  // The launcher's tokens, so the window may take the focus.
  add_env_text(&data, "desktop-startup-id", "DESKTOP_STARTUP_ID");
  add_env_text(&data, "activation-token", "XDG_ACTIVATION_TOKEN");
  const std::string path = application_object_path(application_id);
  glib::Variant reply(g_dbus_connection_call_sync(bus.get(), application_id.c_str(), path.c_str(),
                                                "org.freedesktop.Application", "Activate",
                                                g_variant_new("(a{sv})", &data), nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, err.out()));
  if (!reply) return lk::fail(err.message());
  return lk::Status::success();
}

}  // namespace lk::shell
