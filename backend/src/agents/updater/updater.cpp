#include "agents/updater/updater.hpp"

#include <filesystem>
#include <utility>

#include "agents/updater/address.hpp"
#include "agents/updater/manifest.hpp"
#include "config/config.hpp"
#include "platform/http/url.hpp"
#include "record/json.hpp"
#include "text/text.hpp"

namespace lk::updater {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && !is_space(text[j])) ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

bool has_header(const http::Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (text::ascii_iequals(n, name)) return true;
  return false;
}

// "1 GiB", "4 MiB" or "1000 bytes".
std::string size_text(std::uint64_t bytes) {
  if (bytes != 0 && bytes % (std::uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes != 0 && bytes % (std::uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// One GET with a client of its own, as every request of the updater, ended
// after `deadline` in all. The body is read, into the response, only for a
// 2xx status, and only up to `body_limit` bytes; a cancel through `hooks`
// fails it with kCancelledError, also one that comes with its answer.
Result<http::Response> get(const UpdaterConfig& config, const std::string& url, http::Headers headers,
                           std::uint64_t body_limit, std::chrono::milliseconds stall_timeout,
                           std::chrono::milliseconds deadline, const Hooks& hooks) {
  if (hooks.cancelled()) return fail(kCancelledError);
  http::ClientOptions options;
  options.extra_ca_file = config.extra_ca_file;
  const http::Client client(std::move(options));
  http::Request req;
  req.url = url;
  req.headers = std::move(headers);
  req.connect_timeout = config.limits.connect_timeout;
  req.stall_timeout = stall_timeout;
  req.total_timeout = deadline;
  req.protocols = kProtocols;
  req.on_head = http::success_body(body_limit);
  req.cancel = hooks.cancel;
  req.on_progress = hooks.on_progress;
  auto res = client.send(req);
  if (hooks.cancelled()) return fail(kCancelledError);
  return res;
}

}  // namespace

UpdaterConfig configured_updater() {
  UpdaterConfig c;
  c.endpoints = split_words(config::value(config::Key::UpdateEndpoint));
  c.public_key = config::value(config::Key::UpdatePublicKey);
  c.extra_ca_file = std::string(text::trim(config::value(config::Key::ExtraCaFile)));
  return c;
}

std::string user_agent(const Updater& updater) { return "loop-keep-updater/" + updater.build.version; }

Result<Updater> build_updater(UpdaterConfig config, BuildInfo build, const Result<std::string>& program_path) {
  if (config.endpoints.empty()) return fail(kNoEndpointsError);
  // Each endpoint must be a URL on a secure address before any request.
  for (const auto& e : config.endpoints) {
    LK_TRY(http::parse_url(e));
    if (!is_secure_address(e)) return fail(kInsecureEndpointError);
  }
  if (!program_path) return fail(program_path.error());
  const std::filesystem::path path(*program_path);
  if (!path.has_parent_path() || path.parent_path() == path) return fail(kNoFolderError);
  LK_TRY_ASSIGN(current, SemVer::parse(build.version));
  Updater u;
  u.config = std::move(config);
  u.build = std::move(build);
  u.current = std::move(current);
  u.program_path = *program_path;
  u.program_folder = path.parent_path().native();
  return Result<Updater>::success(std::move(u));
}

// The check, endpoint by endpoint:
// - a request without an answer: its error is remembered (in place of any
//   earlier one) and the next endpoint is tried;
// - 204: no update, at once, whatever was remembered;
// - another 2xx: a body that cannot be read, is over max_manifest_bytes or
//   is not JSON ends the check at once; a manifest that does not read is
//   remembered and the next endpoint tried; a manifest that reads ends the
//   search;
// - any other status: the next endpoint, the remembered error unchanged.
// Then the platform entry is chosen (its absence fails, whatever the
// versions) and the release counts only when strictly newer.
Result<std::optional<Update>> check(const Updater& updater, const Hooks& hooks) {
  const Placeholders values{updater.build.version, updater.build.target, updater.build.arch,
                            updater.build.installer_kind};
  std::optional<std::string> remembered;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : updater.config.endpoints) {
    const std::string url = fill_placeholders(endpoint, values);
    LK_TRY(http::parse_url(url));
    // The manifest's progress is nobody's concern: only the cancel goes along.
    auto res = get(updater.config, url, {{"Accept", "application/json"}, {"User-Agent", user_agent(updater)}},
                   updater.config.max_manifest_bytes, updater.config.limits.check_stall_timeout,
                   updater.config.limits.check_deadline, Hooks{hooks.cancel, {}});
    if (!res && hooks.cancelled()) return fail(kCancelledError);
    if (!res) {
      remembered = res.error();
      continue;
    }
    if (!res->success()) continue;
    if (res->status == 204) return Result<std::optional<Update>>::success(std::nullopt);
    if (res->body_error) {
      if (res->body_error->kind == http::ErrorKind::TooLarge)
        return fail("the update manifest is larger than the limit of " + size_text(updater.config.max_manifest_bytes));
      return fail(res->body_error->text);
    }
    json::Value value;
    try {
      value = json::parse(res->body);
    } catch (const json::Error&) {
      return fail(http::error_text(http::ErrorKind::Decode, res->url));
    }
    auto read = read_manifest(value);
    if (!read) {
      remembered = read.error();
      continue;
    }
    remembered.reset();
    manifest = std::move(read).value();
    break;
  }
  if (remembered) return fail(*remembered);
  if (!manifest) return fail(kNoManifestError);

  LK_TRY_ASSIGN(package, choose_package(
                             *manifest, platform_keys(updater.build.target, updater.build.arch,
                                                      updater.build.installer_kind)));
  if (compare(manifest->version, updater.current) <= 0) return Result<std::optional<Update>>::success(std::nullopt);
  Update update{manifest->version.text(), manifest->notes, std::move(package.url), std::move(package.signature)};
  return Result<std::optional<Update>>::success(std::move(update));
}

Result<std::string> download(const Updater& updater, const Update& update, const Hooks& hooks) {
  if (!is_secure_address(update.package_url)) return fail(kInsecurePackageError);
  http::Headers headers = updater.config.extra_headers;
  if (!has_header(headers, "Accept")) headers.emplace_back("Accept", "application/octet-stream");
  headers.emplace_back("User-Agent", user_agent(updater));
  LK_TRY_ASSIGN(res, get(updater.config, update.package_url, std::move(headers), updater.config.max_package_bytes,
                         updater.config.limits.stall_timeout, updater.config.limits.download_deadline, hooks));
  if (!res.success()) return fail("`Download request failed with status: " + http::status_text(res.status) + "`");
  if (res.body_error) {
    if (res.body_error->kind == http::ErrorKind::TooLarge)
      return fail("the update package is larger than the limit of " + size_text(updater.config.max_package_bytes));
    return fail(res.body_error->text);
  }
  return Result<std::string>::success(std::move(res.body));
}

}  // namespace lk::updater
