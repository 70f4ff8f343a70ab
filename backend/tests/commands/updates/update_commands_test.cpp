/*
 * Runs the update check, install and cancel commands against a loopback server, with a fake pkexec
 * first on PATH and a counter in place of the restart. A test scripts the server's answers for the
 * manifest and the package, calls a command with the fixture's ops, then compares the reply text,
 * the requests received and what is left in the temporary cache. The ops read the fixture's config
 * and kind when a command asks for them, so a test changes those between calls to reach another
 * case. The tests of overlap and cancelling start a command on a second thread, wait until the
 * server or an event shows how far it is, and then act.
 */
#include "commands/updates/update_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <future>
#include <thread>
#include <vector>

#include "agents/updater/minisign.hpp"
#include "commands/state/app_state.hpp"
#include "support/updater_support.hpp"

namespace lk::commands::updates {
namespace {

using namespace std::string_literals;
using lk::test::read_file;
using lk::test::ScopedEnv;
using lk::test::ScriptedReply;
using lk::test::Signer;
using lk::test::TempDir;
using lk::test::UpdateServer;

// What the endpoint template in SetUp becomes for the build that ops() reports: target linux, arch
// x86_64, version 1.26.22. A change to either needs a change here.
constexpr const char* kManifestPath = "/linux/x86_64/1.26.22";
constexpr const char* kPackagePath = "/dl/loop-keep_1.27.0_amd64.deb";
// The first 72 bytes of a Debian package: the 8-byte archive mark, a 60-byte member header and the
// 4 bytes "2.0\n" that the header's size field announces. It is enough to get past the installer's
// format check.
const std::string kPackage = "!<arch>\ndebian-binary   1765800000  0     0     100644  4         `\n2.0\n"s;

// Members are built in the order written, and the later ones take paths from tmp, so tmp has to
// stay first. It is also destroyed last.
class UpdateCommands : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv cache{"XDG_CACHE_HOME", (tmp.path() / "cache").string()};
  ScopedEnv path{"PATH", (tmp.path() / "bin").string() + ":" + std::getenv("PATH")};
  Signer signer;
  UpdateServer server;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(
      store::StoreAgent{tmp.path() / "data" / "snapshot.json"}, store::GifLibrarySnapshot{}, ProviderList{});
  // "deb" takes an install on to pkexec and the restart; "unknown" makes it end with a reply that
  // names the staged package. Set it before the install starts.
  std::string kind = "deb";
  updater::UpdaterConfig config;
  // Atomic because some tests run the install on another thread.
  std::atomic<int> restarts{0};
  // Runs inside the restart callback, so a test can look at the state of things at that very
  // moment. It may be empty.
  std::function<void()> on_restart;

  void SetUp() override {
    std::filesystem::create_directories(tmp.path() / "bin");
    lk::test::write_fake_pkexec(tmp.path() / "bin");
    config.endpoints = {server.url("/{{target}}/{{arch}}/{{current_version}}")};
    config.public_key = signer.public_key();
    config.extra_ca_file = server.ca_file();
  }

  // Starts from the real default ops, so download, verification and staging are the production
  // steps, and replaces what ties them to this machine. The lambdas hold this, so the fixture must
  // outlive a running command.
  UpdateOps ops() {
    UpdateOps o = default_ops([this] {
      ++restarts;
      if (on_restart) on_restart();
    });
    o.config = [this] { return config; };
    o.program_path = [] { return Result<std::string>::success("/usr/lib/loop-keep/loop-keep"); };
    o.build = [this](std::string_view) { return updater::BuildInfo{"1.26.22", "linux", "x86_64", kind}; };
    o.hold = [] {};  // the program would end here
    return o;
  }

  // The notes are raw JSON with their own quotes, so passing null gives a JSON null and not the
  // text "null". An empty url means the server's package path, which depends on the running server
  // and so cannot be a default argument.
  std::string manifest(std::string_view version, std::string_view signature, std::string_view notes = R"("New things")",
                       std::string url = "") const {
    if (url.empty()) url = server.url(kPackagePath);
    return R"({"version":")" + std::string(version) + R"(","notes":)" + std::string(notes) +
           R"(,"pub_date":"2025-12-15T10:00:00Z","platforms":{"linux-x86_64":{"url":")" + url +
           R"(","signature":")" + std::string(signature) + R"("}}})";
  }
  // Version, package and signature are independent here, so a test can serve a set that does not
  // match.
  void serve(const std::string& version, const std::string& package, const std::string& signature) {
    server.answer(kManifestPath, 200, manifest(version, signature));
    server.answer(kPackagePath, 200, package);
  }
  void serve_signed(const std::string& package = kPackage) {
    serve("1.27.0", package, signer.signature(package, "1.27.0"));
  }
  // Spells out where an install is expected to stage version 1.27.0 below XDG_CACHE_HOME.
  std::filesystem::path staged() const {
    return tmp.path() / "cache" / "Loop Keep" / "updates" / "1.27.0" / "loop-keep-1.27.0.deb";
  }
  // Looks for the program's whole cache folder, so even an empty folder left behind counts as
  // staged.
  bool anything_staged() const { return std::filesystem::exists(tmp.path() / "cache" / "Loop Keep"); }
  Reply install() { return install_update(*state, ops()); }
};

TEST_F(UpdateCommands, CheckRepliesNullOrTheVersionAndNotes) {
  struct Case {
    std::string manifest;
    std::string reply;
  };
  // The running build is 1.26.22, so 1.27.0 is an update and 1.26.22 itself gives null. Leading
  // v's are dropped from the version, "name" may stand in for "version", and a pre-release or
  // build suffix is kept. The signature text is no real one: a check does not verify it.
  const std::vector<Case> cases{
      {manifest("1.27.0", "c2ln"), R"({"version":"1.27.0","releaseNotes":"New things"})"},
      {manifest("vv1.27.0", "c2ln", "null"), R"({"version":"1.27.0","releaseNotes":null})"},
      {R"({"name":"1.27.0-rc.1+7","url":"https://dl.example/p.deb","signature":"c2ln"})",
       R"({"version":"1.27.0-rc.1+7","releaseNotes":null})"},
      {manifest("1.26.22", "c2ln"), "null"},
  };
  for (const Case& c : cases) {
    server.answer(kManifestPath, 200, c.manifest);
    Reply r = check_for_updates(ops());
    EXPECT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, c.reply);
  }
  // A 204 has no manifest to read and means that there is no update, not an error.
  server.answer(kManifestPath, 204);
  EXPECT_EQ(check_for_updates(ops()).body, "null");
}

TEST_F(UpdateCommands, CheckErrorsCarryTheirStepsPrefix) {
  server.answer(kManifestPath, 404);
  Reply r = check_for_updates(ops());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "Failed to check for updates: Could not fetch a valid release JSON from the remote");

  // The expected text holds the filled-in address, not the template with its placeholders.
  config.endpoints = {server.unreachable("/{{target}}/{{arch}}/{{current_version}}")};
  EXPECT_EQ(check_for_updates(ops()).body, "Failed to check for updates: error sending request for url (" +
                                               server.unreachable(kManifestPath) + ")");

  // This fails before any request, while the updater is being made, so both commands give the same
  // text and the install adds no prefix of its own.
  config.endpoints.clear();
  EXPECT_EQ(check_for_updates(ops()).body, "Failed to create updater: Updater does not have any endpoints set.");
  EXPECT_EQ(install().body, "Failed to create updater: Updater does not have any endpoints set.");
}

TEST_F(UpdateCommands, InstallWithoutANewerReleaseAsksForNoPackage) {
  // The package is properly signed, so the version is the one reason left to refuse it.
  serve("1.26.22", kPackage, signer.signature(kPackage, "1.26.22"));
  Reply r = install();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "No update available");
  EXPECT_EQ(server.hits(kPackagePath), 0);
  EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateCommands, DownloadsWithItsHeadersLimitsAndStatusTexts) {
  serve_signed();
  kind = "unknown";
  (void)install();
  // Requests are kept in the order of arrival: index 0 is the manifest, index 1 the package.
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].path, kPackagePath);
  EXPECT_EQ(reqs[1].header("Accept"), "application/octet-stream");
  EXPECT_EQ(reqs[1].header("User-Agent"), "loop-keep-updater/1.26.22");
  std::filesystem::remove_all(tmp.path() / "cache");

  auto reply = [](int status, std::string body = "") {
    ScriptedReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  };
  // The head goes out and then the body stalls, so the expected text is the body error and not
  // "error sending request".
  ScriptedReply stalled = reply(200, kPackage);
  // The limit applies to the manifest's request too, so it leaves a busy
  // machine (a sanitizer build under load) room for a whole TLS exchange;
  // the stall is well past it.
  stalled.stall_after_head = std::chrono::milliseconds(9000);
  struct Case {
    ScriptedReply answer;
    std::string reply;
  };
  // A 204 counts as a success status, so its empty body goes on to verification and fails there. A
  // status without a known reason phrase still gets a text.
  const std::vector<Case> cases{
      {reply(404), "`Download request failed with status: 404 Not Found`"},
      {reply(599), "`Download request failed with status: 599 <unknown status code>`"},
      {reply(204), "The signature verification failed"},
      // No byte for longer than the stall limit.
      {stalled, "request or response body error for url (" + server.url(kPackagePath) + ")"},
  };
  config.limits.stall_timeout = std::chrono::milliseconds(3000);
  for (const Case& c : cases) {
    server.answer(kPackagePath, c.answer);
    EXPECT_EQ(install().body, kInstallPrefix + c.reply);
    EXPECT_FALSE(anything_staged()) << c.reply;
  }
  // Back to the default limits, so the short stall limit does not decide the cases below.
  config.limits = {};

  // An unreachable package address, and http to another machine, which is
  // refused before any request.
  const std::string nowhere = server.unreachable(kPackagePath);
  server.answer(kManifestPath, 200, manifest("1.27.0", "c2ln", "null", nowhere));
  EXPECT_EQ(install().body, kInstallPrefix + "error sending request for url ("s + nowhere + ")");
  server.answer(kManifestPath, 200, manifest("1.27.0", "c2ln", "null", "http://dl.example/p.deb"));
  // The manifest is fetched once more by the next install, so exactly one further request means
  // that the package address was refused unasked.
  const auto before = server.requests().size();
  EXPECT_EQ(install().body, kInstallPrefix + "The update package address must use a secure protocol like `https`."s);
  EXPECT_EQ(server.requests().size(), before + 1);
  EXPECT_FALSE(anything_staged());
}

// The cap of a package, here lowered from 1 GiB: a package of exactly the
// cap is taken, one byte more fails before verification.
TEST_F(UpdateCommands, CapsThePackageSize) {
  kind = "unknown";
  config.max_package_bytes = 1 << 20;
  // Fills the package up to exactly 1,048,576 bytes: the 72 of kPackage and 1,048,504 of padding.
  const std::string at_cap = kPackage + std::string((1 << 20) - kPackage.size(), 'x');
  serve_signed(at_cap);
  EXPECT_EQ(install().body, kInstallPrefix + "this build cannot install updates itself; the verified package is at "s +
                                staged().string());
  EXPECT_EQ(read_file(staged()), at_cap);

  std::filesystem::remove_all(tmp.path() / "cache");
  // Signed over its full length, so its size alone can refuse it. The limit is then told in the
  // largest fitting unit: 1 MiB here, 10 bytes below.
  serve_signed(at_cap + "x");
  EXPECT_EQ(install().body, kInstallPrefix + "the update package is larger than the limit of 1 MiB"s);
  EXPECT_FALSE(anything_staged());
  config.max_package_bytes = 10;
  EXPECT_EQ(install().body, kInstallPrefix + "the update package is larger than the limit of 10 bytes"s);
  EXPECT_FALSE(anything_staged());
}

TEST_F(UpdateCommands, NothingUnverifiedReachesTheDisk) {
  Signer other("\x01\x02\x03\x04\x05\x06\x07\x08");
  std::string tampered = kPackage;
  // Flips the lowest bit of the final newline, turning 0x0A into 0x0B. The format still looks
  // right, so the signature has to catch it.
  tampered.back() ^= 1;
  struct Case {
    const char* name;
    std::string version, package, signature, reply;
  };
  // The last two packages carry good signatures and still fail, because a valid signature does not
  // excuse a wrong format. In the signature that is not base64, the star is character 42 at offset
  // 4. The installer's bytes need the s suffix, or the string would end before its zero byte.
  const std::vector<Case> cases{
      {"another key", "1.27.0", kPackage, other.signature(kPackage, "1.27.0"),
       "The signature was created with a different key than the one provided"},
      {"altered package", "1.27.0", tampered, signer.signature(kPackage, "1.27.0"), "The signature verification failed"},
      {"signed for another version", "1.27.0", kPackage, signer.signature(kPackage, "1.27.1"),
       "The update was signed for version 1.27.1 but the update endpoint announced version 1.27.0. The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"signature not base64", "1.27.0", kPackage, "c2ln*", "Invalid symbol 42, offset 4."},
      {"signed Windows installer", "1.27.0", "MZ\x90\x00"s, signer.signature("MZ\x90\x00"s, "1.27.0"),
       "invalid updater binary format"},
      {"signed text", "1.27.0", "plain text", signer.signature("plain text", "1.27.0"), "invalid updater binary format"},
  };
  for (const Case& c : cases) {
    serve(c.version, c.package, c.signature);
    Reply r = install();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.body, kInstallPrefix + c.reply) << c.name;
    EXPECT_FALSE(anything_staged()) << c.name;
  }
  // A key that is not text is refused before the package is looked at.
  config.public_key = lk::test::b64("\xff\xfe key");
  // Package and signature are good here, so the refusal comes from the key.
  serve_signed();
  EXPECT_EQ(install().body, kInstallPrefix + "`"s + config.public_key +
                                "` does not decode to text: expected a valid base64 string holding the contents of "
                                "the signature file (\".sig\") that the packaging tool made");
  EXPECT_FALSE(anything_staged());
  // The fake pkexec writes this file when it runs, so its absence shows that no case got as far as
  // the installer.
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "bin" / "pkexec.args"));
  EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateCommands, AnUnpackagedBuildRepliesWhereTheVerifiedPackageIs) {
  kind = "unknown";
  serve_signed();
  Reply r = install();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, kInstallPrefix + "this build cannot install updates itself; the verified package is at "s +
                        staged().string());
  // Reads the package back from disk and verifies those bytes again, since they are what a user
  // would go on to install by hand.
  const std::string kept = read_file(staged());
  EXPECT_EQ(kept, kPackage);
  EXPECT_TRUE(updater::verify_update(signer.public_key(), signer.signature(kPackage, "1.27.0"), kept, "1.27.0", false));
  EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateCommands, APackagedBuildInstallsThenRestartsOnceNoSaveIsRunning) {
  serve_signed();
  // A save is under way (store lock held) when pkexec returns.
  std::promise<void> holding;
  std::atomic<bool> saving{false};
  // The guard lives until the lambda returns and saving turns false just before that. A restart
  // that still reads true therefore ran while the store lock was held.
  std::thread saver([&] {
    auto store = state->store_agent.lock();
    saving = true;
    holding.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    saving = false;
  });
  // Without this wait the install could take the store lock first, and there would be no save to
  // wait for.
  holding.get_future().wait();
  // Starts as true so that the test also fails if the restart callback does not run.
  bool saving_at_restart = true;
  on_restart = [&] { saving_at_restart = saving.load(); };
  Reply r = install();
  saver.join();

  EXPECT_EQ(restarts, 1);
  EXPECT_FALSE(saving_at_restart);
  // Only reached because the test's hold returns; the program never gets here.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(read_file(tmp.path() / "bin" / "pkexec.deb"), kPackage);
  EXPECT_FALSE(std::filesystem::exists(staged().parent_path()));
}

TEST_F(UpdateCommands, ADismissedAuthenticationRepliesWithItsCode) {
  serve_signed();
  // The fake pkexec exits with the code in this file; 126 is what pkexec gives when the dialog is
  // dismissed.
  lk::test::write_file(tmp.path() / "bin" / "pkexec.exit", "126");
  Reply r = install();
  EXPECT_EQ(r.body, kInstallPrefix +
                        "the administrator authentication was dismissed, so the update was not installed (pkexec exit "
                        "code 126)"s);
  EXPECT_EQ(restarts, 0);
  // The locks are free again.
  auto library = state->library.lock();
  auto store = state->store_agent.lock();
}

TEST_F(UpdateCommands, OneInstallAtATime) {
  kind = "unknown";
  serve_signed();
  ScriptedReply held;
  held.body = kPackage;
  held.hold = true;
  server.answer(kPackagePath, held);
  auto running = std::async(std::launch::async, [&] { return install(); });
  ASSERT_TRUE(server.server().wait_for_requests(2));  // the manifest, then the held package
  EXPECT_EQ(install().body, kInstallRunningError);
  EXPECT_EQ(server.hits(kManifestPath), 1);  // the second never checked
  // Replaces the answer for later requests; the request already held is let go by the release that
  // follows.
  server.answer(kPackagePath, 200, kPackage);
  server.server().release();
  // get() waits for the first install to end, so the next call cannot still meet it.
  EXPECT_NE(running.get().body.find("the verified package is at"), std::string::npos);
  // Once the first has ended, another may start.
  EXPECT_NE(install().body.find("the verified package is at"), std::string::npos);
}

// The progress events of installs, and a wait for one that meets a test.
struct ProgressSeen {
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::string> payloads;

  // The sender is called on the install's thread while the test reads on its own, hence the mutex.
  // It points at this object, which must outlive the install.
  EventSender sender() {
    return [this](std::string_view event, std::string payload) {
      EXPECT_EQ(event, kProgressEvent);
      {
        std::lock_guard l(m);
        payloads.push_back(std::move(payload));
      }
      changed.notify_all();
      return true;
    };
  }
  // Searches what has already arrived as well, so an event sent before the wait began is not
  // missed. Gives false after 20 seconds.
  bool wait_for(const std::string& payload) {
    std::unique_lock l(m);
    return changed.wait_for(l, std::chrono::seconds(20),
                            [&] { return std::find(payloads.begin(), payloads.end(), payload) != payloads.end(); });
  }
  std::vector<std::string> all() {
    std::lock_guard l(m);
    return payloads;
  }
};

// Builds the exact payload text: told("installing", 0, std::nullopt) is
// {"phase":"installing","received":0,"total":null}.
std::string told(std::string_view phase, std::uint64_t received, std::optional<std::uint64_t> total) {
  return R"({"phase":")" + std::string(phase) + R"(","received":)" + std::to_string(received) + R"(,"total":)" +
         (total ? std::to_string(*total) : "null") + "}";
}

TEST_F(UpdateCommands, AnInstallTellsThePackagesBytesAndACancelStopsItWithNothingStaged) {
  kind = "unknown";
  const std::string package = kPackage + std::string(200'000, 'x');
  serve_signed(package);
  ScriptedReply held;
  held.body = package;
  // The server sends 100,000 of the 200,072 bytes and then holds, so the download is surely midway
  // when the cancel comes.
  held.pause_after = 100'000;
  held.hold_mid_body = true;
  server.answer(kPackagePath, held);
  ProgressSeen seen;
  EXPECT_EQ(cancel_update().body, "false");  // nothing runs
  auto running = std::async(std::launch::async, [&] { return install_update(*state, ops(), seen.sender()); });
  ASSERT_TRUE(seen.wait_for(told("downloading", 100'000, package.size())));
  EXPECT_EQ(cancel_update().body, "true");
  EXPECT_EQ(running.get().body, kInstallPrefix + "cancelled"s);
  server.server().release_all();
  EXPECT_FALSE(anything_staged());
  const auto first = seen.all();
  // The first event goes out before the size is known, so its total is null. The last one is still
  // the event at the pause: nothing is told after a cancel.
  EXPECT_EQ(first.front(), told("downloading", 0, std::nullopt));
  EXPECT_EQ(first.back(), told("downloading", 100'000, package.size()));
  EXPECT_EQ(cancel_update().body, "false");

  // Unstopped, the whole package is told, then the install.
  server.answer(kPackagePath, 200, package);
  ProgressSeen whole;
  EXPECT_NE(install_update(*state, ops(), whole.sender()).body.find("the verified package is at"), std::string::npos);
  const auto all = whole.all();
  // How many events come in the middle depends on how the bytes arrive, so just the last two are
  // pinned.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[all.size() - 2], told("downloading", package.size(), package.size()));
  EXPECT_EQ(all.back(), told("installing", 0, std::nullopt));
}

TEST_F(UpdateCommands, ASilentServerEndsTheCheckSoonOrWhenCancelled) {
  ScriptedReply silent;
  silent.hold = true;
  server.answer(kManifestPath, silent);
  // A manifest that does not come ends the check after the check's own
  // stall limit, far below the package's.
  EXPECT_EQ(updater::Limits{}.check_stall_timeout, std::chrono::seconds(15));
  config.limits.check_stall_timeout = std::chrono::milliseconds(500);
  const auto t0 = std::chrono::steady_clock::now();
  // The server accepts the request but sends no head, which is reported as a failure to send.
  EXPECT_EQ(check_for_updates(ops()).body,
            "Failed to check for updates: error sending request for url (" + server.url(kManifestPath) + ")");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));

  // A cancel ends it at once.
  config.limits = {};
  auto check = std::async(std::launch::async, [&] { return check_for_updates(ops()); });
  // The first request belongs to the check that timed out, so the second shows that this check is
  // now waiting.
  ASSERT_TRUE(server.server().wait_for_requests(2));
  EXPECT_EQ(cancel_update().body, "true");
  EXPECT_EQ(check.get().body, "Failed to check for updates: cancelled");
  server.server().release_all();
}

}  // namespace
}  // namespace lk::commands::updates
