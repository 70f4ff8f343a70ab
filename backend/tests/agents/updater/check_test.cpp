/*
 * Drives the update check against a scripted local server: a configuration is built into an
 * Updater, its endpoints are asked in order, and the manifest that comes back is read, matched to
 * a platform entry and compared with the running version. A check has three outcomes: an error
 * text, success without an update, or success with one. The server belongs to the fixture and
 * lives for a whole test, so table cases share its request log and compare counts before and after
 * instead of expecting totals.
 */
#include <gtest/gtest.h>

#include <vector>

#include "agents/updater/manifest.hpp"
#include "agents/updater/updater.hpp"
#include "support/updater_support.hpp"

namespace lk::updater {
namespace {

using lk::test::ScriptedReply;
using lk::test::UpdateServer;

// What the endpoint templates expand to for the default build. Answers and hit counts are keyed by
// these expanded paths, so a change to the defaults of build_of has to be made here too.
constexpr const char* kPathA = "/a/linux/x86_64/1.26.22";
constexpr const char* kPathB = "/b/linux/x86_64/1.26.22";

// The kind fills {{bundle_type}} and also decides which platform key is tried first: "deb" looks
// for "linux-x86_64-deb" before "linux-x86_64".
BuildInfo build_of(std::string kind = "deb", std::string version = "1.26.22") {
  return BuildInfo{std::move(version), "linux", "x86_64", std::move(kind)};
}

// Passed as a Result so that a test can hand in a failed lookup of the program's path just as
// well.
const auto kProgram = Result<std::string>::success("/usr/lib/loop-keep/loop-keep");

// The update service of these tests, and updaters that trust it.
class UpdateCheck : public ::testing::Test {
 protected:
  UpdateServer server;

  // The server's CA file is added so that the client accepts its certificate. Limits left at their
  // default are the long production ones, so a test that waits for a timeout has to pass shorter
  // ones.
  Updater make(std::vector<std::string> endpoints, BuildInfo build = build_of(), Limits limits = {}) {
    UpdaterConfig c;
    c.endpoints = std::move(endpoints);
    c.extra_ca_file = server.ca_file();
    c.limits = limits;
    auto u = build_updater(c, std::move(build), kProgram);
    EXPECT_TRUE(u) << u.error();
    return *u;
  }
  // The placeholders stay in the address, so "/a" reaches the server as kPathA only after the
  // updater has filled them in.
  std::string endpoint(std::string_view prefix) const {
    return server.url(std::string(prefix) + "/{{target}}/{{arch}}/{{current_version}}");
  }
  // The unreachable variant keeps the same path template, so the request error still ends in
  // kPathA.
  Updater two_endpoints(bool first_reachable = true) {
    return make({first_reachable ? endpoint("/a") : server.unreachable("/a/{{target}}/{{arch}}/{{current_version}}"),
                 endpoint("/b")});
  }
  // One endpoint answering 200 with this manifest.
  Result<std::optional<Update>> check_manifest(std::string body, BuildInfo build = build_of()) {
    // Sets the answer for kPathA anew on each call, which lets a table run many bodies through the
    // one server.
    server.answer(kPathA, 200, std::move(body));
    return check(make({endpoint("/a")}, std::move(build)));
  }
};

// `extra` is spliced in behind the closed "platforms" object, so it has to begin with a comma. The
// only entry is the plain "linux-x86_64" one, which a "deb" build reaches by falling back from its
// own key.
std::string manifest(std::string_view version, std::string_view extra = "") {
  return R"({"version":")" + std::string(version) + R"(","notes":"New things",)" +
         R"("platforms":{"linux-x86_64":{"url":"https://dl.example/p.deb","signature":"c2ln"}})" +
         std::string(extra) + "}";
}

TEST(UpdaterBuild, FailsWithTheConfigurationsTexts) {
  UpdaterConfig none;
  EXPECT_EQ(build_updater(none, build_of(), kProgram).error(), "Updater does not have any endpoints set.");

  UpdaterConfig good;
  // The second endpoint is plain http and passes because it addresses this machine.
  good.endpoints = {"https://ok.example/{{target}}", "http://127.0.0.1:8123/{{target}}"};
  // A failed path lookup comes through with its text unchanged.
  EXPECT_EQ(build_updater(good, build_of(), Result<std::string>::failure("No such file or directory (os error 2)"))
                .error(),
            "No such file or directory (os error 2)");
  // Here the lookup succeeds, but the root directory gives no folder to work with, so the build
  // still fails.
  EXPECT_EQ(build_updater(good, build_of(), Result<std::string>::success("/")).error(),
            "Failed to determine updater package extract path.");
  auto u = build_updater(good, build_of(), kProgram);
  ASSERT_TRUE(u) << u.error();
  // The folder is the parent of the program's path.
  EXPECT_EQ(u->program_folder, "/usr/lib/loop-keep");
  // The defaults from here on apply to every updater that sets no limits of its own: 2^30 bytes
  // for a package and 2^20 for a manifest.
  EXPECT_EQ(u->config.limits.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(u->config.limits.stall_timeout, std::chrono::seconds(60));
  EXPECT_EQ(u->config.limits.check_deadline, std::chrono::seconds(60));
  EXPECT_EQ(u->config.limits.download_deadline, std::chrono::minutes(30));
  EXPECT_EQ(u->config.max_package_bytes, std::uint64_t{1} << 30);
  EXPECT_EQ(u->config.max_manifest_bytes, std::uint64_t{1} << 20);
}

// https anywhere; plain http only to this machine (the tests' servers).
TEST(UpdaterBuild, RefusesEndpointsThatAreNotSecureOrNoUrl) {
  struct Case {
    const char* endpoint;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{{"https://updates.example.com/x", true},
                                         {"HTTPS://updates.example.com/x", true},
                                         {"http://127.0.0.1:8080/x", true},
                                         {"http://127.10.0.3/x", true},
                                         {"http://localhost:9/x", true},
                                         {"http://[::1]:9/x", true},
                                         {"http://updates.example.com/x", false},
                                         {"http://127.0.0.1.example.com/x", false},
                                         {"http://128.0.0.1/x", false},
                                         {"ftp://127.0.0.1/x", false}}) {
    UpdaterConfig config;
    // The case stands second, behind an endpoint that passes, so a build that looked only at the
    // first one would fail here.
    config.endpoints = {"https://first.example/", c.endpoint};
    auto u = build_updater(config, build_of(), kProgram);
    if (c.accepted) {
      EXPECT_TRUE(u) << c.endpoint << ": " << u.error();
    } else {
      EXPECT_EQ(u.error(), "The configured updater endpoint must use a secure protocol like `https`.") << c.endpoint;
    }
  }
  // What is no URL at all fails with the parser's own text.
  for (const char* bad : {"", "not a url", "updates.example.com/x", "https://", "https://exa mple.com/",
                          "file:///etc/passwd"}) {
    UpdaterConfig config;
    config.endpoints = {bad};
    auto u = build_updater(config, build_of(), kProgram);
    ASSERT_FALSE(u) << bad;
    // Only the presence of a text is checked, because its wording belongs to the parser.
    EXPECT_FALSE(u.error().empty()) << bad;
  }
}

// No answer is scripted, so neither endpoint yields a manifest and the check goes through both,
// which makes two requests visible.
TEST_F(UpdateCheck, SendsOneGetPerEndpointWithItsHeaders) {
  auto r = check(two_endpoints());
  ASSERT_FALSE(r);
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, kPathA);
  EXPECT_EQ(reqs[1].target, kPathB);
  for (const auto& req : reqs) {
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.header("Accept"), "application/json");
    // The version in the agent string is that of the running build, not of a release on offer.
    EXPECT_EQ(req.header("User-Agent"), "loop-keep-updater/1.26.22");
  }
}

// The endpoint loop: what each endpoint answers, and the outcome.
TEST_F(UpdateCheck, TriesEndpointsInOrderAndKeepsTheRightError) {
  // b_hits tells whether the check went on: 0 means the first endpoint settled it, 1 that the
  // second was asked.
  struct Case {
    const char* name;
    std::optional<ScriptedReply> a, b;  // a nullopt: the first endpoint is unreachable
    std::string want;                   // error text, or "update <version>", or "none"
    int b_hits;
  };
  auto reply = [](int status, std::string body = "") {
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  // The error names the address with its placeholders filled in, not the template from the
  // configuration.
  const std::string unreachable_a =
      "error sending request for url (" + server.unreachable(kPathA) + ")";
  const std::string bad_date = "invalid value for `pub_date`: input contains invalid characters";
  // Four rules are pinned here. A 204 means there is no update, ends the check and drops an
  // earlier error. A status such as 404 or 500 moves on without replacing an error already held,
  // and gives the general text if there is none. A body that is not JSON stops the check at once.
  // JSON that is no valid manifest moves on, with its error kept until a later answer succeeds or
  // a later request fails.
  const std::vector<Case> cases{
      {"204 ends the check", reply(204), reply(200, manifest("2.0.0")), "none", 0},
      {"unreachable, then 204 drops the error", std::nullopt, reply(204), "none", 1},
      {"404 only", reply(404), reply(404), "Could not fetch a valid release JSON from the remote", 1},
      {"unreachable then 500 keeps the request error", std::nullopt, reply(500), unreachable_a, 1},
      {"unreachable then valid", std::nullopt, reply(200, manifest("1.27.0")), "update 1.27.0", 1},
      {"not JSON stops at once", reply(200, "<html>"), reply(200, manifest("2.0.0")),
       "error decoding response body for url (" + server.url(kPathA) + ")", 0},
      {"a JSON value and more is not JSON", reply(200, manifest("1.27.0") + " {}"), reply(200, manifest("2.0.0")),
       "error decoding response body for url (" + server.url(kPathA) + ")", 0},
      {"a bad manifest, then a good one", reply(200, manifest("1.27.0", R"(,"pub_date":"yesterday")")),
       reply(200, manifest("1.28.0")), "update 1.28.0", 1},
      {"a bad manifest, then 404", reply(200, manifest("1.27.0", R"(,"pub_date":"yesterday")")), reply(404),
       bad_date, 1},
      {"a good manifest ends the search", reply(200, manifest("1.27.0")), reply(200, manifest("2.0.0")),
       "update 1.27.0", 0},
  };
  for (const Case& c : cases) {
    // Drops the previous case's answers, so an endpoint cannot reply with a leftover.
    server.clear();
    // The count is taken as a difference, which holds whatever number of hits earlier cases left
    // behind.
    const int before = server.hits(kPathB);
    if (c.a) server.answer(kPathA, *c.a);
    if (c.b) server.answer(kPathB, *c.b);
    // A case without a first reply gets an updater whose first address cannot be reached.
    auto r = check(two_endpoints(c.a.has_value()));
    // Folds the three outcomes into one string. The outer Result has to be tested before the
    // optional inside it is read.
    std::string got = !r ? r.error() : (*r ? "update " + (*r)->version : "none");
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(server.hits(kPathB) - before, c.b_hits) << c.name;
  }

  // Both unreachable: the last request error is kept.
  const std::string b_template = "/b/{{target}}/{{arch}}/{{current_version}}";
  // Both errors have the same form, so it is the path at the end that shows which of them was
  // kept.
  auto both = check(make({server.unreachable("/a/{{target}}/{{arch}}/{{current_version}}"),
                          server.unreachable(b_template)}));
  ASSERT_FALSE(both);
  // The port is not known beforehand, so only the start and the end of the text are compared.
  EXPECT_TRUE(both.error().starts_with("error sending request for url (https://127.0.0.1:")) << both.error();
  EXPECT_TRUE(both.error().ends_with(std::string(kPathB) + ")")) << both.error();
  // A bad manifest, then an unreachable endpoint: the request error replaces it.
  server.answer(kPathA, 200, manifest("1.27.0", R"(,"pub_date":"yesterday")"));
  // The counterpart of "a bad manifest, then 404" above: a failed request overrides the manifest's
  // error, a mere status does not.
  auto later = check(make({endpoint("/a"), server.unreachable(b_template)}));
  ASSERT_FALSE(later);
  EXPECT_TRUE(later.error().starts_with("error sending request for url (")) << later.error();
}

// A manifest over 1 MiB ends the check at once, refused with its head when
// it states its length (the stalled bodies below would otherwise hold the
// check for a minute) and as it comes when it does not.
TEST_F(UpdateCheck, TheManifestIsCappedAtOneMebibyte) {
  constexpr std::size_t kCap = std::size_t{1} << 20;
  // Pads a valid manifest with blanks to exactly 1,048,576 bytes, so a failure at this size could
  // only come from the limit and not from the content.
  const std::string at_cap = [] {
    std::string m = manifest("1.27.0");
    return m + std::string(kCap - m.size(), ' ');  // white space after the value is still JSON
  }();
  // States a length but sends a single "{" and then stalls. The refusal can only arrive promptly
  // if the client judges the stated length without waiting for the body.
  auto stated = [](std::size_t length) {
    ScriptedReply r = ScriptedReply::json(200, "{");
    r.content_length = length;
    r.stall_after_head = std::chrono::seconds(60);
    return r;
  };
  // Chunked replies carry no length, so here the client has to count the bytes as they arrive.
  auto chunked = [](const std::string& data) { return ScriptedReply::chunked(200, data); };
  const std::string refused = "the update manifest is larger than the limit of 1 MiB";
  struct Case {
    const char* name;
    ScriptedReply answer;
    std::string want;
  };
  // The limit is inclusive: 1,048,576 bytes pass and 1,048,577 are refused, whether the size was
  // stated or counted.
  const std::vector<Case> cases{
      {"exactly the cap", ScriptedReply::json(200, at_cap), "update 1.27.0"},
      {"exactly the cap, no length", chunked(at_cap), "update 1.27.0"},
      {"one byte over", ScriptedReply::json(200, at_cap + " "), refused},
      {"no length, one byte over", chunked(at_cap + " "), refused},
      {"two thousand million bytes stated", stated(2'000'000'000), refused},
      {"one byte over stated", stated(kCap + 1), refused},
  };
  for (const Case& c : cases) {
    server.answer(kPathA, c.answer);
    // The second endpoint has a good manifest ready, so falling through to it would show both in
    // the result and in the hit count. An oversized answer has to end the check, unlike a 404.
    server.answer(kPathB, 200, manifest("2.0.0"));
    const int before = server.hits(kPathB);
    auto r = check(two_endpoints());
    EXPECT_EQ(!r ? r.error() : (*r ? "update " + (*r)->version : "none"), c.want) << c.name;
    EXPECT_EQ(server.hits(kPathB), before) << c.name;
  }
}

TEST_F(UpdateCheck, AStalledEndpointCountsAsUnreachable) {
  ScriptedReply stalled = ScriptedReply::json(200, manifest("2.0.0"));
  // The stall far outlasts the limit, and the limit leaves a loaded machine
  // (a sanitizer build under load) room for the second endpoint's TLS exchange.
  stalled.stall_before_head = std::chrono::seconds(60);
  server.answer(kPathA, stalled);
  server.answer(kPathB, 200, manifest("1.27.0"));
  // Only the stall limit is shortened; the deadline for the check keeps its default of 60 seconds.
  Limits quick;
  quick.stall_timeout = std::chrono::milliseconds(5000);
  auto r = check(make({endpoint("/a"), endpoint("/b")}, build_of(), quick));
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  // The stalled endpoint would have offered 2.0.0, so 1.27.0 proves that the second one supplied
  // the answer.
  EXPECT_EQ((*r)->version, "1.27.0");
}

// Bytes that keep coming, slowly enough to take minutes, never look stalled:
// the check's request and the package's download each end at their deadline.
// Either would run for minutes without it, then succeed.
TEST_F(UpdateCheck, AManifestOrAPackageTrickledByteByByteEndsAtItsDeadline) {
  // The stall limit stays at its default of 60 seconds. A byte every half second keeps well within
  // it, so only the deadlines can end these transfers.
  Limits deadlines;
  deadlines.check_deadline = std::chrono::seconds(2);
  deadlines.download_deadline = std::chrono::seconds(2);
  // The manifest is a little over 120 bytes long. At two bytes a second it needs about a minute,
  // against a deadline of two seconds.
  ScriptedReply slow = ScriptedReply::json(200, manifest("1.27.0"));
  slow.trickle_bytes = 1;
  slow.trickle_every = std::chrono::milliseconds(500);
  server.answer(kPathA, slow);
  const Updater u = make({endpoint("/a")}, build_of(), deadlines);
  auto r = check(u);
  ASSERT_FALSE(r);
  // A transfer cut off in the body has its own text, different from the "error sending request" of
  // an endpoint that was not reached.
  EXPECT_EQ(r.error(), "request or response body error for url (" + server.url(kPathA) + ")");

  // 400 bytes at two a second would take 200 seconds.
  ScriptedReply package = ScriptedReply::text(200, std::string(400, 'p'));
  package.trickle_bytes = 1;
  package.trickle_every = std::chrono::milliseconds(500);
  server.answer("/p.deb", package);
  // The update is put together by hand, so the download runs on its own without a check before it.
  auto d = download(u, Update{"1.27.0", std::nullopt, server.url("/p.deb"), "c2ln"});
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "request or response body error for url (" + server.url("/p.deb") + ")");
}

TEST_F(UpdateCheck, ReadsTheManifest) {
  struct Case {
    std::string body;
    // One string for every outcome, so that a case pins version, notes and address together.
    std::string want;  // "<version>|<notes or (none)>|<url>", "none" or the error text
  };
  const std::string entry = R"({"url":"https://dl.example/p.deb","signature":"c2ln"})";
  // Leading "v"s are dropped, and "name" stands in for "version", so giving both counts as a
  // duplicate. An equal or older version gives "none"; 1.26.22-rc.1 is older than 1.26.22, while
  // 1.26.22+1 counts as newer. A missing signature has two texts: inside a platform entry it is a
  // missing field, at the top level it is reported as not set.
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
    // For these cases only the failure itself is checked.
    if (c.want == "error:") {
      EXPECT_FALSE(r) << c.body;  // the URL parser's own text
    } else {
      EXPECT_EQ(got, c.want) << c.body;
    }
  }
}

TEST_F(UpdateCheck, ChoosesThePlatformEntryBeforeComparingVersions) {
  // Each entry has its own address, so the address in the result tells which entry was chosen.
  const std::string deb = R"("linux-x86_64-deb":{"url":"https://dl.example/deb","signature":"c2ln"})";
  const std::string plain = R"("linux-x86_64":{"url":"https://dl.example/plain","signature":"c2ln"})";
  const std::string other = R"("windows-x86_64":{"url":"https://dl.example/win","signature":"c2ln"})";
  auto body = [](std::string_view version, std::string_view entries) {
    return R"({"version":")" + std::string(version) + R"(","platforms":{)" + std::string(entries) + "}}";
  };
  // Reads the optional without testing it, so the bodies passed through here need a version newer
  // than the build's.
  auto url_of = [](const Result<std::optional<Update>>& r) { return r ? (*r)->package_url : r.error(); };

  // The key with the installer kind wins when both are present, and the plain key is the fallback.
  // A build of kind "unknown" looks at the plain key alone.
  EXPECT_EQ(url_of(check_manifest(body("1.27.0", deb + "," + plain))), "https://dl.example/deb");
  EXPECT_EQ(url_of(check_manifest(body("1.27.0", plain))), "https://dl.example/plain");
  EXPECT_EQ(url_of(check_manifest(body("1.27.0", deb + "," + plain), build_of("unknown"))),
            "https://dl.example/plain");

  const char* both_keys =
      "None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found in the response "
      "`platforms` object";
  EXPECT_EQ(check_manifest(body("1.27.0", other)).error(), both_keys);
  // 1.0.0 is older than the build, yet the reply is the missing platform and not "no update": the
  // entry is looked up before the versions are compared.
  EXPECT_EQ(check_manifest(body("1.0.0", other)).error(), both_keys);
  // The only entry is for "deb", which a build of unknown kind does not try, and the text lists
  // just the key it did.
  EXPECT_EQ(check_manifest(body("1.27.0", deb), build_of("unknown")).error(),
            "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` object");
}

// The address as the service receives it: placeholders in path and query,
// braces literal or encoded, the version's "+" encoded.
TEST_F(UpdateCheck, FillsThePlaceholdersOfTheAddress) {
  struct Case {
    std::string endpoint;  // after the server's base address
    std::string version;
    std::string target;    // what the server sees
  };
  // The version's "+" arrives as %2B in path and query alike, because a bare "+" in a query is
  // commonly read as a space.
  const std::vector<Case> cases{
      {"/{{target}}/{{arch}}/{{current_version}}", "1.26.22", "/linux/x86_64/1.26.22"},
      {"/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D", "1.26.22+5", "/linux/x86_64/1.26.22%2B5"},
      {"/check?v={{current_version}}&t={{target}}&a={{arch}}&k={{bundle_type}}", "1.26.22+5",
       "/check?v=1.26.22%2B5&t=linux&a=x86_64&k=deb"},
      {"/c?v=%7B%7Bcurrent_version%7D%7D&k=%7B%7Bbundle_type%7D%7D", "1.0.0-rc.1", "/c?v=1.0.0-rc.1&k=deb"},
      {"/{{arch}}/{{arch}}/%7B%7Bbundle_type%7D%7D", "1.0.0", "/x86_64/x86_64/deb"},
  };
  for (const Case& c : cases) {
    // The request log grows from case to case, so a case expects one more entry and reads the
    // last. The outcome of the check is ignored, since only the address matters here.
    const auto before = server.requests().size();
    (void)check(make({server.url(c.endpoint)}, build_of("deb", c.version)));
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), before + 1) << c.endpoint;
    EXPECT_EQ(reqs.back().target, c.target) << c.endpoint;
  }
}

TEST_F(UpdateCheck, BuildMetadataCountsAsNewer) {
  // The answer is registered under the encoded path, so the updater finds it only if it encodes
  // the "+" of its own version.
  server.answer("/linux/x86_64/1.26.22%2B5", 200, manifest("1.26.22+6"));
  auto u = make({server.url("/{{target}}/{{arch}}/{{current_version}}")}, build_of("deb", "1.26.22+5"));
  auto r = check(u);
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  // SemVer gives build metadata no weight in ordering, but here 1.26.22+6 has to be offered to a
  // build of 1.26.22+5.
  EXPECT_EQ((*r)->version, "1.26.22+6");

  // Replaces the answer under the same path and asks again with the same updater. Identical
  // metadata must not count as newer, or an installed release would be offered again and again.
  server.answer("/linux/x86_64/1.26.22%2B5", 200, manifest("1.26.22+5"));
  auto same = check(u);
  ASSERT_TRUE(same) << same.error();
  EXPECT_FALSE(*same);
}

}  // namespace
}  // namespace lk::updater
