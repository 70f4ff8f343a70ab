/*
 * Turns the update service's JSON into a checked Manifest and picks the package to fetch from it.
 * Two record tables tie JSON members to struct fields, with codecs that validate versions and
 * URLs. read_manifest runs them, turns json::Error exceptions into failure results, then checks
 * the rules that span several members. choose_package builds on those checks, so it must be given
 * a manifest that read_manifest accepted.
 */
#include "agents/updater/manifest.hpp"

#include "platform/http/url.hpp"

namespace lk::updater {
namespace {

// A release version: a string whose leading "v"s are dropped and whose rest
// is a semantic version.
struct VersionCodec {
  static std::string_view expected() { return "a semantic version string"; }
  static void take(std::string_view text, SemVer& out) {
    // Both read overloads end here, so streamed text and parsed values follow the same rules:
    // "vv1.2.0" is stored as 1.2.0, and a parse failure leaves as json::Error.
    auto v = SemVer::parse(strip_v(text));
    if (!v) throw json::Error(v.error());
    out = std::move(v).value();
  }
  static void read(json::TextReader& r, SemVer& out) { take(r.read_string(expected()), out); }
  static void read(const json::Value& v, SemVer& out) {
    if (!v.is_string()) json::invalid_type(v, expected());
    take(v.as_string(), out);
  }
  static void write(json::Writer& w, const SemVer& v) { w.string(v.text()); }
};

// A string that must be a valid URL.
struct UrlCodec {
  static std::string_view expected() { return "a URL string"; }
  static void take(std::string_view text, std::string& out) {
    // The parsed URL serves only as a test; the text is stored exactly as received, without
    // normalisation.
    auto u = http::parse_url(text);
    if (!u) throw json::Error(u.error());
    out = std::string(text);
  }
  static void read(json::TextReader& r, std::string& out) { take(r.read_string(expected()), out); }
  static void read(const json::Value& v, std::string& out) {
    if (!v.is_string()) json::invalid_type(v, expected());
    take(v.as_string(), out);
  }
  static void write(json::Writer& w, const std::string& s) { w.string(s); }
};

}  // namespace

// The pointer only selects the overload by type and is not read. The table is built on the first
// call and shared afterwards.
const json::Record<PlatformEntry>& json_record(const PlatformEntry*) {
  using namespace lk::json;
  static const Record<PlatformEntry> r = std::move(Record<PlatformEntry>("PlatformEntry")
                                                       .required<UrlCodec>("url", &PlatformEntry::url)
                                                       .required("signature", &PlatformEntry::signature));
  return r;
}

const json::Record<Manifest>& json_record(const Manifest*) {
  using namespace lk::json;
  static const Record<Manifest> r = std::move(Record<Manifest>("UpdateManifest")
                                                  .required<VersionCodec>("version", &Manifest::version)
                                                  .alias("name", "version")
                                                  .optional("notes", &Manifest::notes)
                                                  .optional("pub_date", &Manifest::pub_date)
                                                  .optional("platforms", &Manifest::platforms)
                                                  .optional<UrlCodec>("url", &Manifest::url)
                                                  .optional("signature", &Manifest::signature));
  return r;
}

Result<Manifest> read_manifest(const json::Value& value) {
  Manifest m;
  try {
    if (!value.is_object()) json::invalid_type(value, json::Codec<Manifest>::expected());
    m = json::from_value<Manifest>(value);
  } catch (const json::Error& e) {
    return fail(e.message());
  }
  // The date stays text and the parsed result is dropped. This runs after the record read, so a
  // bad version is reported before a bad date.
  if (m.pub_date) {
    try {
      (void)json::DateTime::parse(*m.pub_date);
    } catch (const json::Error& e) {
      return fail("invalid value for `pub_date`: " + e.message());
    }
  }
  // An empty "platforms" object also skips these checks; choose_package then finds no key in it
  // and fails.
  if (!m.platforms) {
    if (!m.url) return fail("the `url` field was not set on the updater response");
    if (!m.signature) return fail("the `signature` field was not set on the updater response");
  }
  return Result<Manifest>::success(std::move(m));
}

std::vector<std::string> platform_keys(std::string_view target, std::string_view arch, std::string_view kind) {
  const std::string base = std::string(target) + "-" + std::string(arch);
  std::vector<std::string> keys;
  // The most specific key goes first, since choose_package takes the first hit: "linux", "x86_64",
  // "deb" give "linux-x86_64-deb", then "linux-x86_64".
  if (kind != "unknown") keys.push_back(base + "-" + std::string(kind));
  keys.push_back(base);
  return keys;
}

Result<PackageRef> choose_package(const Manifest& manifest, const std::vector<std::string>& keys) {
  // Both dereferences rely on read_manifest having refused a manifest that lacks platforms and
  // either of these fields.
  if (!manifest.platforms) return Result<PackageRef>::success(PackageRef{*manifest.url, *manifest.signature});
  for (const auto& key : keys) {
    auto it = manifest.platforms->find(key);
    if (it != manifest.platforms->end())
      return Result<PackageRef>::success(PackageRef{it->second.url, it->second.signature});
  }
  std::string list;
  for (const auto& key : keys) list += (list.empty() ? "\"" : ", \"") + key + "\"";
  return fail("None of the fallback platforms `[" + list + "]` were found in the response `platforms` object");
}

}  // namespace lk::updater
