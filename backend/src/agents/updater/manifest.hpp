#pragma once
// The update manifest: the JSON object the update service answers with,
// read with the record engine, and the choice of this platform's package.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/updater/semver.hpp"
#include "base/result.hpp"
#include "record/json.hpp"

namespace lk::updater {

struct PlatformEntry {
  std::string url;  // a valid URL
  std::string signature;
};

struct Manifest {
  SemVer version;  // from "version" or "name", leading "v"s removed
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339 when present
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<std::string> url;
  std::optional<std::string> signature;
};

const json::Record<PlatformEntry>& json_record(const PlatformEntry*);
const json::Record<Manifest>& json_record(const Manifest*);

// Reads the JSON value as a manifest: types, URLs, the version; then
// "pub_date"; then, without "platforms", "url" and "signature". The first
// failure's text.
Result<Manifest> read_manifest(const json::Value& value);

// The platform keys in the order they are tried: target-arch-kind (unless
// the kind is "unknown"), then target-arch.
std::vector<std::string> platform_keys(std::string_view target, std::string_view arch, std::string_view kind);

struct PackageRef {
  std::string url;
  std::string signature;
};

// The top-level url and signature without "platforms"; otherwise the entry
// of the first key present, or the fallback-platforms failure.
Result<PackageRef> choose_package(const Manifest& manifest, const std::vector<std::string>& keys);

}  // namespace lk::updater
