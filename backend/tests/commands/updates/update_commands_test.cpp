#include "commands/updates/update_commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "agents/updater/minisign.hpp"
#include "main/state/app_state.hpp"
#include "support/updater_support.hpp"

namespace lk::commands::updates {
namespace {

using namespace std::string_literals;
using lk::test::FakeTransport;
using lk::test::read_file;
using lk::test::ScopedEnv;
using lk::test::Signer;
using lk::test::TempDir;

constexpr const char* kEndpoint = "https://u.example/{{target}}/{{arch}}/{{current_version}}";
constexpr const char* kManifestUrl = "https://u.example/linux/x86_64/1.26.22";
constexpr const char* kPackageUrl = "https://dl.example/loop-keep_1.27.0_amd64.deb";
const std::string kPackage = "!<arch>\ndebian-binary   1765800000  0     0     100644  4         `\n2.0\n"s;

std::string manifest(std::string_view version, std::string_view signature, std::string_view notes = R"("New things")") {
  return R"({"version":")" + std::string(version) + R"(","notes":)" + std::string(notes) +
         R"(,"pub_date":"2025-12-15T10:00:00Z","platforms":{"linux-x86_64":{"url":")" + kPackageUrl +
         R"(","signature":")" + std::string(signature) + R"("}}})";
}

class UpdateCommands : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv cache{"XDG_CACHE_HOME", (tmp.path() / "cache").string()};
  ScopedEnv path{"PATH", (tmp.path() / "bin").string() + ":" + std::getenv("PATH")};
  Signer signer;
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>(
      store::StoreAgent{tmp.path() / "data" / "snapshot.json"}, store::GifLibrarySnapshot{}, ProviderList{});
  std::string kind = "deb";
  std::atomic<int> restarts{0};
  std::function<void()> on_restart;

  void SetUp() override {
    std::filesystem::create_directories(tmp.path() / "bin");
    lk::test::write_fake_pkexec(tmp.path() / "bin");
  }

  UpdateOps ops() {
    UpdateOps o = default_ops([this] {
      ++restarts;
      if (on_restart) on_restart();
    });
    o.transport = transport;
    o.config = [this] {
      updater::UpdaterConfig c;
      c.endpoints = {kEndpoint};
      c.public_key = signer.public_key();
      return c;
    };
    o.program_path = [] { return Result<std::string>::success("/usr/lib/loop-keep/loop-keep"); };
    o.build = [this](std::string_view) { return updater::BuildInfo{"1.26.22", "linux", "x86_64", kind}; };
    o.hold = [] {};  // the program would end here
    return o;
  }

  void serve(const std::string& version, const std::string& package, const std::string& signature) {
    transport->answer(kManifestUrl, {200, manifest(version, signature)});
    transport->answer(kPackageUrl, {200, package, "200 OK"});
  }
  void serve_signed(const std::string& package = kPackage) {
    serve("1.27.0", package, signer.signature(package, "1.27.0"));
  }
  std::filesystem::path staged() const {
    return tmp.path() / "cache" / "Loop Keep" / "updates" / "1.27.0" / "loop-keep-1.27.0.deb";
  }
  bool anything_staged() const { return std::filesystem::exists(tmp.path() / "cache"); }
  Reply install() { return install_update(*state, ops()); }
};

TEST_F(UpdateCommands, CheckRepliesNullOrTheVersionAndNotes) {
  struct Case {
    std::string manifest;
    std::string reply;
  };
  const std::vector<Case> cases{
      {manifest("1.27.0", "c2ln"), R"({"version":"1.27.0","releaseNotes":"New things"})"},
      {manifest("vv1.27.0", "c2ln", "null"), R"({"version":"1.27.0","releaseNotes":null})"},
      {R"({"name":"1.27.0-rc.1+7","url":"https://dl.example/p.deb","signature":"c2ln"})",
       R"({"version":"1.27.0-rc.1+7","releaseNotes":null})"},
      {manifest("1.26.22", "c2ln"), "null"},
  };
  for (const Case& c : cases) {
    transport->answer(kManifestUrl, {200, c.manifest});
    Reply r = check_for_updates(ops());
    EXPECT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, c.reply);
  }
  transport->answer(kManifestUrl, {204});
  EXPECT_EQ(check_for_updates(ops()).body, "null");
}

TEST_F(UpdateCommands, CheckErrorsCarryTheirStepsPrefix) {
  transport->answer(kManifestUrl, {404, "", "404 Not Found"});
  Reply r = check_for_updates(ops());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "Failed to check for updates: Could not fetch a valid release JSON from the remote");

  UpdateOps none = ops();
  none.config = [] { return updater::UpdaterConfig{}; };
  EXPECT_EQ(check_for_updates(none).body, "Failed to create updater: Updater does not have any endpoints set.");
  EXPECT_EQ(install_update(*state, none).body, "Failed to create updater: Updater does not have any endpoints set.");

  // The program's own transport until the network is wired.
  UpdateOps offline = ops();
  offline.transport = updater::unavailable_transport();
  EXPECT_EQ(check_for_updates(offline).body,
            std::string("Failed to check for updates: error sending request for url (") + kManifestUrl +
                "): this build has no network access for the updater");
}

TEST_F(UpdateCommands, InstallWithoutANewerReleaseAsksForNoPackage) {
  serve("1.26.22", kPackage, signer.signature(kPackage, "1.26.22"));
  Reply r = install();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "No update available");
  EXPECT_EQ(transport->hits(kPackageUrl), 0);
  EXPECT_EQ(restarts, 0);
}

TEST_F(UpdateCommands, DownloadsWithItsHeadersLimitsAndStatusTexts) {
  serve_signed();
  kind = "unknown";
  (void)install();
  const auto reqs = transport->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].url, kPackageUrl);
  EXPECT_EQ(reqs[1].headers, (updater::Headers{{"Accept", "application/octet-stream"},
                                               {"User-Agent", "loop-keep-updater/1.26.22"}}));
  EXPECT_EQ(reqs[1].limits.max_body_bytes, std::uint64_t{1} << 30);
  EXPECT_EQ(reqs[1].limits.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(reqs[1].limits.stall_timeout, std::chrono::seconds(60));

  struct Case {
    FakeTransport::Answer answer;
    std::string reply;
  };
  const std::vector<Case> cases{
      {{404, "", "404 Not Found"}, "`Download request failed with status: 404 Not Found`"},
      {{599, ""}, "`Download request failed with status: 599 <unknown status code>`"},
      {{204, "", "204 No Content"}, "The signature verification failed"},
      {[] {
         FakeTransport::Answer a{200, kPackage.substr(0, 10), "200 OK"};
         a.over_limit = true;
         return a;
       }(),
       "the update package is larger than the limit of 1 GiB"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(tmp.path() / "cache");
    transport->answer(kPackageUrl, c.answer);
    Reply r = install();
    EXPECT_EQ(r.body, kInstallPrefix + c.reply);
    EXPECT_FALSE(anything_staged()) << c.reply;
  }
  transport->unreachable(kPackageUrl);
  EXPECT_EQ(install().body, kInstallPrefix + "error sending request for url ("s + kPackageUrl + ")");

  // http to another machine is refused before any request.
  transport->answer(kManifestUrl, {200, R"({"version":"1.27.0","url":"http://dl.example/p.deb","signature":"c2ln"})"});
  const auto before = transport->requests().size();
  EXPECT_EQ(install().body, kInstallPrefix + "The update package address must use a secure protocol like `https`."s);
  EXPECT_EQ(transport->requests().size(), before + 1);
}

TEST_F(UpdateCommands, NothingUnverifiedReachesTheDisk) {
  Signer other("\x01\x02\x03\x04\x05\x06\x07\x08");
  std::string tampered = kPackage;
  tampered.back() ^= 1;
  struct Case {
    const char* name;
    std::string version, package, signature, reply;
  };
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
  std::thread saver([&] {
    auto store = state->store_agent.lock();
    saving = true;
    holding.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    saving = false;
  });
  holding.get_future().wait();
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
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  std::atomic<bool> first{true};
  transport->on_get([&](const updater::TransportRequest& req) {
    if (req.url == kPackageUrl && first.exchange(false)) {
      entered.set_value();
      released.wait();
    }
  });
  auto running = std::async(std::launch::async, [&] { return install(); });
  entered.get_future().wait();
  EXPECT_EQ(install().body, kInstallRunningError);
  EXPECT_EQ(transport->hits(kManifestUrl), 1);  // the second never checked
  release.set_value();
  EXPECT_NE(running.get().body.find("the verified package is at"), std::string::npos);
  // Once the first has ended, another may start.
  EXPECT_NE(install().body.find("the verified package is at"), std::string::npos);
}

}  // namespace
}  // namespace lk::commands::updates
