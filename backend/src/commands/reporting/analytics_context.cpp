/*
 * Builds the analytics context and writes it as compact JSON. The machine id comes from the first
 * source file that yields one; a salt is then chosen from the environment, the configuration or a
 * fixed fallback, and the two are hashed together. A file that is missing, unreadable or holds no
 * usable id is passed over, so the worst outcome is a context without a device hash, not an error.
 * Nothing is kept between calls except the JSON record description.
 */
#include "commands/reporting/analytics_context.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/app_identity.hpp"
#include "base/digest.hpp"
#include "config/config.hpp"
#include "text/text.hpp"

namespace lk::commands::reporting {
namespace {

// 34 characters; changing it changes every identifier made with the
// fallback salt.
constexpr std::string_view kFallbackSaltLabel = "anonymous-device-identifier-salt-1";
static_assert(kFallbackSaltLabel.size() == 34);

// Gives back a copy of its own, so the result outlives the text that was viewed.
std::optional<std::string> non_blank(std::string_view s) {
  const std::string_view t = text::trim(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The start of a regular file (an id file holds 33 bytes); empty when it
// cannot be read. Anything else at the path (a folder, a pipe) reads as
// empty rather than failing or blocking.
std::string read_small_file(const std::filesystem::path& path) {
  constexpr std::size_t kLimit = 4096;
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer. The type is then checked on the
  // open descriptor, so the file tested is the file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[kLimit];
    while (out.size() < kLimit) {
      // Asks only for the room left, so the text never passes 4096 bytes. An interrupted read is
      // tried again; on another error, what was read so far is kept.
      const ssize_t n = ::read(fd, buf, kLimit - out.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

const lk::json::Record<AnalyticsContext>& json_record(const AnalyticsContext*) {
  using R = AnalyticsContext;
  // Built by the first call and shared by later ones; the language makes this initialisation safe
  // across threads.
  static const lk::json::Record<R> r =
      std::move(lk::json::Record<R>("AnalyticsContext")
                    .required("app_platform", &R::app_platform)
                    .required("app_architecture", &R::app_architecture)
                    .optional("app_device_id_hash", &R::app_device_id_hash, lk::json::Unset::Null,
                              lk::json::InArray::Required));
  return r;
}

DeviceIdSources DeviceIdSources::system() {
  DeviceIdSources s;
  s.machine_id_files = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  s.configured_salt = config::value(config::Key::DeviceIdSalt);
  return s;
}

std::optional<std::string> machine_id_from_text(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  const std::string_view t = text::trim(text);
  // Trimming first drops leading blank lines: "\nabc\r\nxyz" becomes "abc\r\nxyz", the cut at the
  // newline leaves "abc\r", and non_blank returns "abc". Without a newline the whole text is
  // taken.
  auto id = non_blank(t.substr(0, t.find('\n')));
  if (!id || *id == "uninitialized") return std::nullopt;
  return id;
}

std::optional<std::string> read_machine_id(const std::vector<std::filesystem::path>& files) {
  for (const auto& path : files) {
    if (auto id = machine_id_from_text(read_small_file(path))) return id;
  }
  return std::nullopt;
}

std::string fallback_device_id_salt() {
  return std::string(app_identity::kIdentifier) + ":" + std::string(kFallbackSaltLabel);
}

std::string choose_device_id_salt(std::string_view configured_salt) {
  // A variable that is set but blank or not UTF-8 counts as unset and falls through to the
  // configured salt. The fallback contains a colon and a label, so the result is never blank.
  if (const char* env = std::getenv("POSTHOG_DEVICE_ID_SALT"); env && text::is_valid_utf8(env)) {
    if (auto s = non_blank(env)) return *s;
  }
  if (auto s = non_blank(configured_salt)) return *s;
  return fallback_device_id_salt();
}

std::optional<std::string> device_id_hash(std::string_view salt, std::string_view machine_id) {
  // Folding case and trimming makes "AB12\n" and "ab12" the same id; with the salt " s " both hash
  // the text "s:ab12".
  const std::string id = text::to_lower(text::trim(machine_id));
  const std::string_view s = text::trim(salt);
  if (id.empty() || s.empty()) return std::nullopt;
  std::string input;
  input.reserve(s.size() + 1 + id.size());
  input.append(s).push_back(':');
  input.append(id);
  return sha256_hex(input);
}

AnalyticsContext build_analytics_context(const DeviceIdSources& sources) {
  AnalyticsContext c;
  c.app_platform = app_identity::kPlatform;
  c.app_architecture = app_identity::kArchitecture;
  // Without an id the environment is not looked at.
  if (auto id = read_machine_id(sources.machine_id_files)) {
    c.app_device_id_hash = device_id_hash(choose_device_id_salt(sources.configured_salt), *id);
  }
  return c;
}

std::string write_analytics_context_json(const AnalyticsContext& context) { return lk::json::to_compact(context); }

}  // namespace lk::commands::reporting
