// The real install_update in a process of its own: a packaged build installs
// a verified package with pkexec (a stand-in first on PATH) and restarts into
// the program with its original arguments.
#include <gtest/gtest.h>

#include <thread>

#include "platform/desktop/process.hpp"
#include "support/updater_support.hpp"

namespace lk {
namespace {

using lk::test::read_file;
using lk::test::ScopedEnv;
using lk::test::TempDir;

TEST(UpdateRestart, InstallsThenStartsTheProgramAgainWithItsArguments) {
  TempDir tmp;
  std::filesystem::create_directories(tmp.path() / "bin");
  lk::test::write_fake_pkexec(tmp.path() / "bin");
  const auto record = tmp.path() / "record";
  ScopedEnv rec("LK_PROBE_RECORD", record.string());
  ScopedEnv data("XDG_DATA_HOME", (tmp.path() / "data").string());
  ScopedEnv cache("XDG_CACHE_HOME", (tmp.path() / "cache").string());
  ScopedEnv path("PATH", (tmp.path() / "bin").string() + ":" + std::getenv("PATH"));

  auto first = desktop::run_program({LK_RESTART_PROBE, "--alpha", "two words", ""});
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->exited);
  EXPECT_EQ(first->code, 0) << read_file(record);  // ended by the restart, not by a reply

  // The restarted process records its start soon after.
  std::string lines;
  for (int i = 0; i < 200 && lines.find("start", 5) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lines = read_file(record);
  }
  EXPECT_EQ(lines, "start --alpha|two words|\nstart --alpha|two words|\n");
  const std::string args = read_file(tmp.path() / "bin" / "pkexec.args");
  EXPECT_EQ(args.substr(0, 19), "apt-get\ninstall\n-y\n");
  EXPECT_NE(args.find("/cache/Loop Keep/updates/1.27.0/loop-keep-1.27.0.deb"), std::string::npos) << args;
}

}  // namespace
}  // namespace lk
