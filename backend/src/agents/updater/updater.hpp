#pragma once
// The updater: built from the configuration for one command, it asks the
// update service for a newer release (check) and fetches its package
// (download), over the program's HTTP layer. Every failure is a text without
// the command's prefix.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agents/updater/build_info.hpp"
#include "agents/updater/semver.hpp"
#include "base/result.hpp"
#include "platform/http/http_client.hpp"

namespace lk::updater {

inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;  // 1 GiB
// A release's manifest is a few hundred bytes of JSON; an answer larger
// than this is refused as soon as its head states it or its body passes it.
inline constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;  // 1 MiB
inline constexpr const char* kNoEndpointsError = "Updater does not have any endpoints set.";
inline constexpr const char* kNoFolderError = "Failed to determine updater package extract path.";
inline constexpr const char* kNoManifestError = "Could not fetch a valid release JSON from the remote";
// A check or a download stopped through its Hooks::cancel.
inline constexpr const char* kCancelledError = "cancelled";

// Of every request the updater sends. Each also ends when its whole
// exchange takes longer than its deadline, however its bytes come: a
// manifest is a few hundred bytes, a package a few tens of MiB.
struct Limits {
  std::chrono::milliseconds connect_timeout{30'000};
  std::chrono::milliseconds stall_timeout{60'000};  // no byte received for this long
  // A manifest is a few hundred bytes: a service that sends none of them
  // for this long is not waited for as long as a package.
  std::chrono::milliseconds check_stall_timeout{15'000};
  std::chrono::milliseconds check_deadline{60'000};        // one request of the check
  std::chrono::milliseconds download_deadline{1'800'000};  // the package's download
};

// What a caller may do to a running check or download: stop it from another
// thread, and follow the package's bytes as they come (received, and the
// length the answer states).
struct Hooks {
  const std::atomic<bool>* cancel = nullptr;
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;

  bool cancelled() const { return cancel && cancel->load(); }
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // address templates, tried in order
  std::string public_key;              // base64 of a minisign public-key file
  bool require_signed_version = false;
  http::Headers extra_headers;         // sent with the package download
  std::string extra_ca_file;           // PEM certificates trusted besides the system's (tests)
  Limits limits;
  std::uint64_t max_package_bytes = kMaxPackageBytes;
  std::uint64_t max_manifest_bytes = kMaxManifestBytes;
};

// The configuration of this program: the update address setting (one or
// more addresses separated by white space), the public-key setting and the
// extra CA file of the HTTPS clients.
UpdaterConfig configured_updater();

struct Updater {
  UpdaterConfig config;
  BuildInfo build;
  SemVer current;
  std::string program_path;    // the running program, read when built
  std::string program_folder;  // the folder that holds it
};

// Fails with kNoEndpointsError, with the insecure-endpoint text or a URL
// parser's text, with the path's failure, with kNoFolderError or with the
// version parser's text.
Result<Updater> build_updater(UpdaterConfig config, BuildInfo build, const Result<std::string>& program_path);

// A newer release and where its package is.
struct Update {
  std::string version;  // version text, no leading "v"
  std::optional<std::string> notes;
  std::string package_url;
  std::string signature;  // base64 of the minisign signature file
};

// Tries the endpoints in order (see the comments in updater.cpp). No update
// (nullopt) for a 204 or a release that is not newer than this build.
// Fails with kCancelledError once `hooks.cancel` is set.
Result<std::optional<Update>> check(const Updater& updater, const Hooks& hooks = {});

// The package's bytes, held in memory and verified by nobody yet: nothing of
// it reaches the disk here. Any 2xx status is success; a body above
// config.max_package_bytes fails as soon as the limit is passed. Fails with
// kCancelledError once `hooks.cancel` is set.
Result<std::string> download(const Updater& updater, const Update& update, const Hooks& hooks = {});

// "loop-keep-updater/<version>", sent as User-Agent by the check and the
// download.
std::string user_agent(const Updater& updater);

}  // namespace lk::updater
