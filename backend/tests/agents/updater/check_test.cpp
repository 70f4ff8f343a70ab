#include <gtest/gtest.h>

#include <vector>

#include "agents/updater/manifest.hpp"
#include "agents/updater/updater.hpp"
#include "support/updater_support.hpp"

namespace lk::updater {
namespace {

using lk::test::FakeTransport;

constexpr const char* kA = "https://a.example/linux/x86_64/1.26.22";
constexpr const char* kB = "https://b.example/linux/x86_64/1.26.22";

BuildInfo build_of(std::string kind = "deb", std::string version = "1.26.22") {
  return BuildInfo{std::move(version), "linux", "x86_64", std::move(kind)};
}

Updater make(std::vector<std::string> endpoints, BuildInfo build = build_of()) {
  UpdaterConfig c;
  c.endpoints = std::move(endpoints);
  auto u = build_updater(c, std::move(build), Result<std::string>::success("/usr/lib/loop-keep/loop-keep"));
  EXPECT_TRUE(u) << u.error();
  return *u;
}

Updater two_endpoints() {
  return make({"https://a.example/{{target}}/{{arch}}/{{current_version}}",
               "https://b.example/{{target}}/{{arch}}/{{current_version}}"});
}

std::string manifest(std::string_view version, std::string_view extra = "") {
  return R"({"version":")" + std::string(version) + R"(","notes":"New things",)" +
         R"("platforms":{"linux-x86_64":{"url":"https://dl.example/p.deb","signature":"c2ln"}})" +
         std::string(extra) + "}";
}

TEST(UpdaterBuild, FailsWithTheConfigurationsTexts) {
  const auto path = Result<std::string>::success("/usr/lib/loop-keep/loop-keep");
  UpdaterConfig none;
  EXPECT_EQ(build_updater(none, build_of(), path).error(), "Updater does not have any endpoints set.");

  UpdaterConfig plain;
  plain.endpoints = {"https://ok.example/x", "http://updates.example.com/{{target}}"};
  EXPECT_EQ(build_updater(plain, build_of(), path).error(),
            "The configured updater endpoint must use a secure protocol like `https`.");

  UpdaterConfig good;
  good.endpoints = {"https://ok.example/{{target}}", "http://127.0.0.1:8123/{{target}}"};
  EXPECT_EQ(build_updater(good, build_of(), Result<std::string>::failure("No such file or directory (os error 2)"))
                .error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(build_updater(good, build_of(), Result<std::string>::success("/")).error(),
            "Failed to determine updater package extract path.");
  auto u = build_updater(good, build_of(), path);
  ASSERT_TRUE(u) << u.error();
  EXPECT_EQ(u->program_folder, "/usr/lib/loop-keep");
}

TEST(UpdateCheck, SendsOneGetPerEndpointWithItsHeadersAndLimits) {
  FakeTransport t;
  auto r = check(two_endpoints(), t);
  ASSERT_FALSE(r);
  const auto reqs = t.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].url, kA);
  EXPECT_EQ(reqs[1].url, kB);
  const Headers want{{"Accept", "application/json"}, {"User-Agent", "loop-keep-updater/1.26.22"}};
  EXPECT_EQ(reqs[0].headers, want);
  EXPECT_EQ(reqs[0].limits.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(reqs[0].limits.stall_timeout, std::chrono::seconds(60));
}

// The endpoint loop: what each endpoint answers, and the outcome.
TEST(UpdateCheck, TriesEndpointsInOrderAndKeepsTheRightError) {
  struct Case {
    const char* name;
    std::optional<FakeTransport::Answer> a, b;  // nullopt: unreachable
    std::string want;                           // error text, or "update <version>", or "none"
    int b_hits;
  };
  const std::vector<Case> cases{
      {"204 ends the check", FakeTransport::Answer{204, ""}, FakeTransport::Answer{200, manifest("2.0.0")}, "none",
       0},
      {"unreachable, then 204 drops the error", std::nullopt, FakeTransport::Answer{204, ""}, "none", 1},
      {"404 only", FakeTransport::Answer{404, "", "404 Not Found"}, FakeTransport::Answer{404, ""},
       "Could not fetch a valid release JSON from the remote", 1},
      {"unreachable then 500 keeps the request error", std::nullopt, FakeTransport::Answer{500, ""},
       std::string("error sending request for url (") + kA + ")", 1},
      {"both unreachable keeps the last", std::nullopt, std::nullopt,
       std::string("error sending request for url (") + kB + ")", 1},
      {"unreachable then valid", std::nullopt, FakeTransport::Answer{200, manifest("1.27.0")}, "update 1.27.0", 1},
      {"not JSON stops at once", FakeTransport::Answer{200, "<html>"}, FakeTransport::Answer{200, manifest("2.0.0")},
       std::string("error decoding response body for url (") + kA + ")", 0},
      {"a bad manifest, then a good one", FakeTransport::Answer{200, manifest("1.27.0", R"(,"pub_date":"yesterday")")},
       FakeTransport::Answer{200, manifest("1.28.0")}, "update 1.28.0", 1},
      {"a bad manifest, then 404", FakeTransport::Answer{200, manifest("1.27.0", R"(,"pub_date":"yesterday")")},
       FakeTransport::Answer{404, ""}, "invalid value for `pub_date`: input contains invalid characters", 1},
      {"a good manifest ends the search", FakeTransport::Answer{200, manifest("1.27.0")},
       FakeTransport::Answer{200, manifest("2.0.0")}, "update 1.27.0", 0},
  };
  for (const Case& c : cases) {
    FakeTransport t;
    if (c.a) t.answer(kA, *c.a);
    if (c.b) t.answer(kB, *c.b);
    auto r = check(two_endpoints(), t);
    std::string got = !r ? r.error() : (*r ? "update " + (*r)->version : "none");
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(t.hits(kB), c.b_hits) << c.name;
  }
}

// One endpoint answering 200 with this manifest.
Result<std::optional<Update>> check_manifest(std::string body, BuildInfo build = build_of()) {
  FakeTransport t;
  t.answer(kA, {200, std::move(body)});
  return check(make({"https://a.example/{{target}}/{{arch}}/{{current_version}}"}, std::move(build)), t);
}

TEST(UpdateCheck, ReadsTheManifest) {
  struct Case {
    std::string body;
    std::string want;  // "<version>|<notes or (none)>|<url>", "none" or the error text
  };
  const std::string entry = R"({"url":"https://dl.example/p.deb","signature":"c2ln"})";
  const std::vector<Case> cases{
      {manifest("1.27.0"), "1.27.0|New things|https://dl.example/p.deb"},
      {manifest("v1.27.0"), "1.27.0|New things|https://dl.example/p.deb"},
      {manifest("vv1.27.0"), "1.27.0|New things|https://dl.example/p.deb"},
      {R"({"name":"v1.27.0","platforms":{"linux-x86_64":)" + entry + "}}", "1.27.0|(none)|https://dl.example/p.deb"},
      {R"({"version":"1.27.0","notes":null,"pub_date":null,"platforms":{"linux-x86_64":)" + entry + "}}",
       "1.27.0|(none)|https://dl.example/p.deb"},
      {manifest("1.27.0", R"(,"pub_date":"2025-12-15T10:00:00Z")"), "1.27.0|New things|https://dl.example/p.deb"},
      {manifest("1.26.22"), "none"},
      {manifest("1.26.21"), "none"},
      {manifest("1.26.22-rc.1"), "none"},
      {manifest("1.26.22+1"), "1.26.22+1|New things|https://dl.example/p.deb"},
      // Top-level package without "platforms"; "platforms" wins over it.
      {R"({"version":"1.27.0","url":"https://dl.example/top.deb","signature":"c2ln"})",
       "1.27.0|(none)|https://dl.example/top.deb"},
      {R"({"version":"1.27.0","platforms":null,"url":"https://dl.example/top.deb","signature":"c2ln"})",
       "1.27.0|(none)|https://dl.example/top.deb"},
      {R"({"version":"1.27.0","url":"https://dl.example/top.deb","signature":"c2ln","platforms":{"linux-x86_64":)" +
           entry + "}}",
       "1.27.0|(none)|https://dl.example/p.deb"},
      {R"({"version":"1.27.0","signature":"c2ln"})", "the `url` field was not set on the updater response"},
      {R"({"version":"1.27.0","url":"https://dl.example/top.deb"})",
       "the `signature` field was not set on the updater response"},
      // Errors of the first reading step.
      {R"(["1.27.0"])", "invalid type: sequence, expected struct UpdateManifest"},
      {R"({"notes":"x","url":"https://dl.example/top.deb","signature":"c2ln"})", "missing field `version`"},
      {R"({"version":"1.27.0","name":"1.27.0","url":"https://dl.example/top.deb","signature":"c2ln"})",
       "duplicate field `version`"},
      {R"({"version":"1.27","url":"https://dl.example/top.deb","signature":"c2ln"})",
       "unexpected end of input while parsing version number in \"1.27\""},
      {R"({"version":"1.27.0","notes":5,"url":"https://dl.example/top.deb","signature":"c2ln"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"version":"1.27.0","platforms":{"linux-x86_64":{"url":"https://dl.example/p.deb"}}})",
       "missing field `signature`"},
      {R"({"version":"1.27.0","platforms":{"linux-x86_64":{"url":"nowhere","signature":"c2ln"}}})", "error:"},
      {R"({"version":"1.27.0","url":"not a url","signature":"c2ln"})", "error:"},
      // The types are checked before pub_date, pub_date before url.
      {R"({"version":"1.27.0","pub_date":"soon","notes":1})", "invalid type: integer `1`, expected a string"},
      {R"({"version":"1.27.0","pub_date":"2025-13-01T00:00:00Z"})", "invalid value for `pub_date`: input is out of range"},
  };
  for (const Case& c : cases) {
    auto r = check_manifest(c.body);
    std::string got;
    if (!r) got = r.error();
    else if (!*r) got = "none";
    else got = (*r)->version + "|" + (*r)->notes.value_or("(none)") + "|" + (*r)->package_url;
    if (c.want == "error:") {
      EXPECT_FALSE(r) << c.body;  // the URL parser's own text
    } else {
      EXPECT_EQ(got, c.want) << c.body;
    }
  }
}

TEST(UpdateCheck, ChoosesThePlatformEntryBeforeComparingVersions) {
  const std::string deb = R"("linux-x86_64-deb":{"url":"https://dl.example/deb","signature":"c2ln"})";
  const std::string plain = R"("linux-x86_64":{"url":"https://dl.example/plain","signature":"c2ln"})";
  const std::string other = R"("windows-x86_64":{"url":"https://dl.example/win","signature":"c2ln"})";
  auto body = [](std::string_view version, std::string_view entries) {
    return R"({"version":")" + std::string(version) + R"(","platforms":{)" + std::string(entries) + "}}";
  };
  auto url_of = [](const Result<std::optional<Update>>& r) { return r ? (*r)->package_url : r.error(); };

  EXPECT_EQ(url_of(check_manifest(body("1.27.0", deb + "," + plain))), "https://dl.example/deb");
  EXPECT_EQ(url_of(check_manifest(body("1.27.0", plain))), "https://dl.example/plain");
  EXPECT_EQ(url_of(check_manifest(body("1.27.0", deb + "," + plain), build_of("unknown"))),
            "https://dl.example/plain");

  const char* both_keys =
      "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
      "`platforms` object";
  EXPECT_EQ(check_manifest(body("1.27.0", other)).error(), both_keys);
  EXPECT_EQ(check_manifest(body("1.0.0", other)).error(), both_keys);
  EXPECT_EQ(check_manifest(body("1.27.0", deb), build_of("unknown")).error(),
            "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object");
}

TEST(UpdateCheck, BuildMetadataGoesIntoTheAddressEncodedAndCountsAsNewer) {
  FakeTransport t;
  const std::string url = "https://a.example/linux/x86_64/1.26.22%2B5?k=deb";
  t.answer(url, {200, manifest("1.26.22+6")});
  auto u = make({"https://a.example/{{target}}/{{arch}}/%7B%7Bcurrent_version%7D%7D?k={{bundle_type}}"},
                build_of("deb", "1.26.22+5"));
  auto r = check(u, t);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->version, "1.26.22+6");
  EXPECT_EQ(t.hits(url), 1);

  t.answer(url, {200, manifest("1.26.22+5")});
  auto same = check(u, t);
  ASSERT_TRUE(same) << same.error();
  EXPECT_FALSE(*same);
}

}  // namespace
}  // namespace lk::updater
