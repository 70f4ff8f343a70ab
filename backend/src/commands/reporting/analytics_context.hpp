#pragma once
// The analytics context: platform, architecture and an anonymous device
// identifier, a salted SHA-256 digest of the machine's id, so the usage
// reports of one installation can be told apart without the id itself
// ever leaving the back end. Built afresh for every call; nothing here logs.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/json.hpp"

namespace lk::commands::reporting {

struct AnalyticsContext {
  std::string app_platform;
  std::string app_architecture;
  std::optional<std::string> app_device_id_hash;  // 64 lower-case hex digits; written as null when absent
};
const lk::json::Record<AnalyticsContext>& json_record(const AnalyticsContext*);

// Where the device identifier's inputs come from. The defaults are the
// system's files and the configured salt; tests point them elsewhere.
struct DeviceIdSources {
  // Tried in order; the first that holds an id is used.
  std::vector<std::filesystem::path> machine_id_files;
  std::string configured_salt;

  static DeviceIdSources system();  // /etc/machine-id, then /var/lib/dbus/machine-id
};

// The id in a machine-id file's text: its first line that is not blank,
// trimmed (a CR of a CRLF included). None when
// that is empty, "uninitialized" (the system has not set it yet) or not
// UTF-8.
std::optional<std::string> machine_id_from_text(std::string_view text);
// The id of the first file that gives one.
std::optional<std::string> read_machine_id(const std::vector<std::filesystem::path>& files);

// The salt: POSTHOG_DEVICE_ID_SALT when set to UTF-8 that is not blank,
// else the configured salt when not blank, else fallback_device_id_salt().
std::string choose_device_id_salt(std::string_view configured_salt);
// The application identifier, ":" and a fixed label.
std::string fallback_device_id_salt();

// Lower-case hex SHA-256 of trimmed salt, ":" and the trimmed, lower-cased
// id; none when either is empty once trimmed.
std::optional<std::string> device_id_hash(std::string_view salt, std::string_view machine_id);

AnalyticsContext build_analytics_context(const DeviceIdSources& sources);
std::string write_analytics_context_json(const AnalyticsContext& context);

}  // namespace lk::commands::reporting
