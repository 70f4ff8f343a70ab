#include "agents/updater/updater.hpp"

#include <cctype>
#include <filesystem>

#include "agents/updater/address.hpp"
#include "agents/updater/manifest.hpp"
#include "config/config.hpp"
#include "record/json.hpp"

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

bool has_header(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < n.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(n[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return true;
  }
  return false;
}

}  // namespace

UpdaterConfig configured_updater() {
  UpdaterConfig c;
  c.endpoints = split_words(config::value(config::Key::UpdateEndpoint));
  c.public_key = config::value(config::Key::UpdatePublicKey);
  return c;
}

std::string user_agent(const Updater& updater) { return "loop-keep-updater/" + updater.build.version; }

Result<Updater> build_updater(UpdaterConfig config, BuildInfo build, const Result<std::string>& program_path) {
  if (config.endpoints.empty()) return fail(kNoEndpointsError);
  // Each endpoint must be a URL on a secure address before any request.
  for (const auto& e : config.endpoints) {
    LK_TRY_ASSIGN(url, parse_url(e));
    if (!is_secure_address(url)) return fail(kInsecureEndpointError);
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
// - another 2xx: a body that cannot be read or is not JSON ends the check at
//   once; a manifest that does not read is remembered and the next endpoint
//   tried; a manifest that reads ends the search;
// - any other status: the next endpoint, the remembered error unchanged.
// Then the platform entry is chosen (its absence fails, whatever the
// versions) and the release counts only when strictly newer.
Result<std::optional<Update>> check(const Updater& updater, UpdateTransport& transport) {
  const Placeholders values{updater.build.version, updater.build.target, updater.build.arch,
                            updater.build.installer_kind};
  std::optional<std::string> remembered;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : updater.config.endpoints) {
    LK_TRY_ASSIGN(url, parse_url(fill_placeholders(endpoint, values)));
    TransportRequest req{url.text, {{"Accept", "application/json"}, {"User-Agent", user_agent(updater)}},
                         updater.limits};
    auto res = transport.get(req);
    if (!res) {
      remembered = res.error();
      continue;
    }
    if (res->status < 200 || res->status > 299) continue;
    if (res->status == 204) return Result<std::optional<Update>>::success(std::nullopt);
    if (res->body_error) return fail(*res->body_error);
    json::Value value;
    try {
      value = json::parse(res->body);
    } catch (const json::Error&) {
      return fail("error decoding response body for url (" + url.text + ")");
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

Result<std::string> download(const Updater& updater, const Update& update, UpdateTransport& transport) {
  LK_TRY_ASSIGN(url, parse_url(update.package_url));
  if (!is_secure_address(url)) return fail("The update package address must use a secure protocol like `https`.");
  TransportRequest req{url.text, updater.config.extra_headers, updater.limits};
  if (!has_header(req.headers, "Accept")) req.headers.emplace_back("Accept", "application/octet-stream");
  req.headers.emplace_back("User-Agent", user_agent(updater));
  req.limits.max_body_bytes = kMaxPackageBytes;
  LK_TRY_ASSIGN(res, transport.get(req));
  if (res.status < 200 || res.status > 299)
    return fail("`Download request failed with status: " + res.status_text + "`");
  if (res.body_over_limit || res.body.size() > kMaxPackageBytes)
    return fail("the update package is larger than the limit of 1 GiB");
  if (res.body_error) return fail(*res.body_error);
  return Result<std::string>::success(std::move(res.body));
}

}  // namespace lk::updater
