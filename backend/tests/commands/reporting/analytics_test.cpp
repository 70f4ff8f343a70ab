// The analytics context: the machine-id files, the salt's precedence and
// the digest, each against a digest computed outside the program
// (printf '%s' 'salt:id' | sha256sum), and the context through the commands.
#include "commands/reporting/analytics_context.hpp"

#include <gtest/gtest.h>

#include "base/version.hpp"
#include "commands/reporting/reporting_commands.hpp"
#include "support/log_capture.hpp"
#include "reporting_support.hpp"

using namespace lk::commands::reporting;
using reporting_test::ScopedEnv;
using reporting_test::TempDir;

namespace {

// The cases write this id in upper case, with white space around it or with other line endings,
// and all of those must still give kTestSaltHash.
constexpr const char* kId = "4f3c2a1b9e8d7c6b5a4f3e2d1c0b9a88";
// Goes into the second file, or into a later line or write, so the digest alone shows which id was
// read.
constexpr const char* kOtherId = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
// sha256("test-salt:4f3c2a1b9e8d7c6b5a4f3e2d1c0b9a88")
constexpr const char* kTestSaltHash = "7f645c7135f73c1dd1ee585c5103766f464d60aa5b2983986aed1b15d3f8f0e0";
// sha256("test-salt:0f1e2d3c4b5a69788796a5b4c3d2e1f0")
constexpr const char* kOtherIdHash = "5e166e22452f61a6092d360b5cd08fc647b57e426f6f44d4e00bf896521e3ea1";
// sha256("test-salt:abi\u0307"): full lower-casing turns U+0130 into "i\u0307"
constexpr const char* kDottedIHash = "8002edd2adcc3f72b3221f4f25056ff323f289fd5b50f1185d5363cef6fe505c";
// sha256("env-salt:" kId), sha256("conf-salt:" kId), sha256("s\u00e4lz:" kId)
constexpr const char* kEnvSaltHash = "fdb117485720708c558e650aa853b64be2c81d2e63d10fb6b9ea14e955675ed3";
constexpr const char* kConfSaltHash = "f9911dc050a666c4ce90f7877377054546229f9dc849eaf313bc1914f63c922d";
// The salt is hashed as its five UTF-8 bytes, s C3 A4 l z; a one-byte encoding of the umlaut would
// give another digest.
constexpr const char* kUmlautSaltHash = "460a0b803c9b3b22b011f5724dd522d3f0e769ddfc74f566e20c150580b6de4f";
// sha256("com.loopkeep.loopkeep:anonymous-device-identifier-salt-1:" kId)
constexpr const char* kFallbackSaltHash = "27f8f711f96e058b1aff0068bc198b9196b9854b8d52baeacd7e72581d281817";

// Each case writes at most two files into its own folder and compares the whole optional digest,
// so a missing id and a wrong id both show.
TEST(AnalyticsContext, MachineIdFilesInOrderWithTheirForms) {
  struct Case {
    const char* name;
    std::optional<std::string> primary;  // nullopt: the file is missing
    std::optional<std::string> fallback;
    // nullopt when neither file yields an id; the context is still built, just without a digest.
    std::optional<std::string> hash;
  };
  const std::string id = kId;
  // White space before the id is skipped first, and then one line counts: "\r\n\n" + id gives the
  // id, while a second id on the next line is ignored. The bytes C4 B0 are U+0130, so "Ab\xC4\xB0"
  // is hashed as "abi" followed by U+0307.
  const Case cases[] = {
      {"normal", id + "\n", std::nullopt, kTestSaltHash},
      {"no line feed", id, std::nullopt, kTestSaltHash},
      {"upper case", "4F3C2A1B9E8D7C6B5A4F3E2D1C0B9A88\n", std::nullopt, kTestSaltHash},
      {"CRLF", id + "\r\n", std::nullopt, kTestSaltHash},
      {"white space around", " \t" + id + " \n", std::nullopt, kTestSaltHash},
      {"only the first line", id + "\n" + kOtherId + "\n", std::nullopt, kTestSaltHash},
      {"full lower-casing", "Ab\xC4\xB0\n", std::nullopt, kDottedIHash},
      {"empty", "", std::nullopt, std::nullopt},
      {"blank lines before", "\r\n\n" + id + "\n", std::nullopt, kTestSaltHash},
      {"uninitialized", "uninitialized\n", std::nullopt, std::nullopt},
      {"not UTF-8", "\xff\xfe" + id + "\n", std::nullopt, std::nullopt},
      {"missing", std::nullopt, std::nullopt, std::nullopt},
      {"primary wins", id + "\n", std::string(kOtherId) + "\n", kTestSaltHash},
      {"empty falls back", "", std::string(kOtherId) + "\n", kOtherIdHash},
      {"uninitialized falls back", "uninitialized\n", std::string(kOtherId) + "\n", kOtherIdHash},
      {"missing falls back", std::nullopt, std::string(kOtherId) + "\n", kOtherIdHash},
  };
  // The environment's salt wins over configured_salt, so a value left in the shell running the
  // tests would change the digests expected here.
  ScopedEnv env;
  env.set("POSTHOG_DEVICE_ID_SALT", std::nullopt);
  for (const auto& c : cases) {
    // A new folder for each case; otherwise a file from the case before would fill in for one that
    // should be missing.
    TempDir dir;
    DeviceIdSources sources;
    // The order of this list is the precedence. Both paths are listed even when a case writes
    // neither, so a missing file must be passed over and not end the search.
    sources.machine_id_files = {dir.path() / "machine-id", dir.path() / "dbus-machine-id"};
    sources.configured_salt = "test-salt";
    if (c.primary) dir.write("machine-id", *c.primary);
    if (c.fallback) dir.write("dbus-machine-id", *c.fallback);
    const AnalyticsContext ctx = build_analytics_context(sources);
    EXPECT_EQ(ctx.app_device_id_hash, c.hash) << c.name;
    // Platform and architecture do not depend on the id and must be there in the cases without a
    // digest too.
    EXPECT_EQ(ctx.app_platform, "linux") << c.name;
    EXPECT_EQ(ctx.app_architecture, "x86_64") << c.name;
  }
  // A folder where the file should be reads as no id.
  TempDir dir;
  EXPECT_EQ(read_machine_id({dir.path()}), std::nullopt);
}

// The id stays the same throughout, so the digest tells which salt was used.
TEST(AnalyticsContext, SaltPrecedence) {
  struct Case {
    const char* name;
    std::optional<std::string> env;  // POSTHOG_DEVICE_ID_SALT; nullopt: not set
    std::string configured;
    const char* hash;
  };
  // Each source is trimmed before it is judged, and a blank one hands over to the next:
  // environment, configured salt, built-in fallback. For example " \t env-salt \n" is used as
  // "env-salt", but "  \t " leads to "conf-salt".
  const Case cases[] = {
      {"environment first", "env-salt", "conf-salt", kEnvSaltHash},
      {"environment trimmed", " \t env-salt \n", "conf-salt", kEnvSaltHash},
      {"environment trimmed of Unicode white space", "\xE3\x80\x80" "env-salt\xC2\xA0", "conf-salt", kEnvSaltHash},
      {"blank environment falls through", "  \t ", "conf-salt", kConfSaltHash},
      {"empty environment falls through", "", "conf-salt", kConfSaltHash},
      {"environment not UTF-8 counts as not set", "\xff" "env-salt", "conf-salt", kConfSaltHash},
      {"configured when no environment", std::nullopt, "conf-salt", kConfSaltHash},
      {"configured trimmed", std::nullopt, "  conf-salt\t", kConfSaltHash},
      {"non-ASCII salt as UTF-8", "s\xC3\xA4lz", "", kUmlautSaltHash},
      {"fallback when both are empty", std::nullopt, "", kFallbackSaltHash},
      {"fallback when both are blank", " ", "\t \n", kFallbackSaltHash},
  };
  TempDir dir;
  DeviceIdSources sources;
  sources.machine_id_files = {dir.write("machine-id", std::string(kId) + "\n")};
  for (const auto& c : cases) {
    // Made inside the loop so that the variable is put back before the next case sets its own.
    ScopedEnv env;
    env.set("POSTHOG_DEVICE_ID_SALT", c.env);
    sources.configured_salt = c.configured;
    // An id is present in all cases, so a digest is due even when both salts are blank.
    EXPECT_EQ(build_analytics_context(sources).app_device_id_hash, std::optional<std::string>(c.hash)) << c.name;
  }
  // kFallbackSaltHash was computed from this exact text; changing the text changes the digest of
  // every installation that relies on it.
  EXPECT_EQ(fallback_device_id_salt(), "com.loopkeep.loopkeep:anonymous-device-identifier-salt-1");
}

// device_id_hash trims both parts and lower-cases the id itself. With either part blank it gives
// nullopt instead of hashing ":id" or "salt:".
TEST(AnalyticsContext, DigestNeedsBothParts) {
  EXPECT_EQ(device_id_hash("test-salt", kId), std::optional<std::string>(kTestSaltHash));
  EXPECT_EQ(device_id_hash(" test-salt ", " 4F3C2A1B9E8D7C6B5A4F3E2D1C0B9A88 "), std::optional<std::string>(kTestSaltHash));
  EXPECT_EQ(device_id_hash("", kId), std::nullopt);
  EXPECT_EQ(device_id_hash(" \t", kId), std::nullopt);
  EXPECT_EQ(device_id_hash("test-salt", " "), std::nullopt);
}

TEST(AnalyticsContext, CommandRepliesTheThreeMembersAndRecomputesEachCall) {
  lk::test::LogCapture log;
  ScopedEnv env;
  env.set("POSTHOG_DEVICE_ID_SALT", "env-salt");
  TempDir dir;
  DeviceIdSources sources;
  // Only the path is handed over; the file does not exist until the second call, so the command
  // cannot have read it when it was registered.
  sources.machine_id_files = {dir.path() / "machine-id"};
  reporting_test::Commands c;
  lk::commands::reporting::register_analytics_command(c.d, sources);

  // Fixes the order of the members, and that a missing digest is written as null and not left out.
  const std::string prefix = R"({"app_platform":"linux","app_architecture":"x86_64","app_device_id_hash":)";
  auto r = c.call("get_analytics_context");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, prefix + "null}");

  dir.write("machine-id", std::string(kId) + "\n");
  r = c.call("get_analytics_context");
  EXPECT_EQ(r.body, prefix + "\"" + kEnvSaltHash + "\"}");

  // Only the salt changes here, and below only the id, so each reply shows that this one input was
  // read again.
  env.set("POSTHOG_DEVICE_ID_SALT", "test-salt");
  EXPECT_EQ(c.call("get_analytics_context").body, prefix + "\"" + kTestSaltHash + "\"}");

  dir.write("machine-id", std::string(kOtherId) + "\n");
  EXPECT_EQ(c.call("get_analytics_context").body, prefix + "\"" + kOtherIdHash + "\"}");

  // A missing machine-id file, as in the first call, is an ordinary state and must not be logged.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST(VersionAndArchitecture, RepliesAreFixedJsonStrings) {
  reporting_test::Commands c;
  lk::commands::register_reporting_commands(c.d);
  // The second round must give the same replies, and the version command must ignore arguments it
  // does not know.
  for (int i = 0; i < 2; ++i) {
    const auto v = c.call("get_current_version", R"({"appHandle":{"ignored":true}})");
    EXPECT_TRUE(v.ok);
    EXPECT_EQ(v.body, std::string("\"") + lk::version::kText + "\"");
    const auto a = c.call("get_current_architecture");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.body, "\"x86_64\"");
  }
  const auto ctx = c.call("get_analytics_context");
  EXPECT_TRUE(ctx.ok);
  // rfind with position 0 matches only at the start. The digest after it depends on the machine
  // running the test, so it is not compared.
  EXPECT_EQ(ctx.body.rfind(R"({"app_platform":"linux","app_architecture":"x86_64","app_device_id_hash":)", 0), 0u)
      << ctx.body;
}

}  // namespace
