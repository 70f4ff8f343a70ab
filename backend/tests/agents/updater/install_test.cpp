#include "agents/updater/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "support/updater_support.hpp"

namespace lk::updater {
namespace {

using namespace std::string_literals;
using lk::test::read_file;
using lk::test::ScopedEnv;
using lk::test::TempDir;

const std::string kDeb = "!<arch>\ndebian-binary   1765800000  0     0     100644  4         `\n2.0\n"s;

TEST(PackageKind, IsReadFromTheFirstBytes) {
  struct Case {
    std::string bytes;
    PackageKind kind;
  };
  const std::vector<Case> cases{
      {"PK\x03\x04rest"s, PackageKind::Zip},
      {"PK\x05\x06"s, PackageKind::Zip},
      {"PK\x07\x08"s, PackageKind::Zip},
      {"PK00PK\x03\x04"s, PackageKind::Zip},
      {"PK00PK\x03"s, PackageKind::Unknown},
      {"MZ\x90\x00"s, PackageKind::WindowsExecutable},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi"s, PackageKind::WindowsInstaller},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A"s, PackageKind::Unknown},
      {kDeb, PackageKind::Deb},
      {read_file(std::string(LK_TEST_DATA_DIR) + "/fixture.deb"), PackageKind::Deb},
      {"!<arch>\nother-member"s, PackageKind::Unknown},
      {"plain text"s, PackageKind::Unknown},
      {""s, PackageKind::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(package_kind(c.bytes), c.kind) << c.bytes;
}

// A staging cache and a stand-in pkexec first on PATH.
class InstallTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv cache{"XDG_CACHE_HOME", (tmp.path() / "cache").string()};
  ScopedEnv path{"PATH", (tmp.path() / "bin").string() + ":" + std::getenv("PATH")};

  void SetUp() override {
    std::filesystem::create_directories(tmp.path() / "bin");
    lk::test::write_fake_pkexec(tmp.path() / "bin");
  }

  Updater updater(std::string kind) {
    Updater u;
    u.build = BuildInfo{"1.26.22", "linux", "x86_64", std::move(kind)};
    return u;
  }
  Update update() { return Update{"1.27.0", std::nullopt, "https://dl.example/p.deb", "sig"}; }
  std::filesystem::path folder() const { return tmp.path() / "cache" / "Loop Keep" / "updates" / "1.27.0"; }
  std::filesystem::path staged() const { return folder() / "loop-keep-1.27.0.deb"; }
  std::vector<std::string> pkexec_args() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(tmp.path() / "bin" / "pkexec.args"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  void pkexec_exits_with(int code) { lk::test::write_file(tmp.path() / "bin" / "pkexec.exit", std::to_string(code)); }
};

TEST_F(InstallTest, AnUnpackagedBuildKeepsTheVerifiedPackageInAPrivateFolder) {
  auto r = install_package(updater("unknown"), update(), kDeb, desktop::run_program);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "this build cannot install updates itself; the verified package is at " + staged().string());
  EXPECT_EQ(read_file(staged()), kDeb);
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(staged().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "bin" / "pkexec.args"));

  // Another attempt replaces the copy, and a folder left open by hand is
  // made private again.
  ::chmod(folder().c_str(), 0755);
  const std::string newer = kDeb + "more";
  EXPECT_FALSE(install_package(updater("unknown"), update(), newer, desktop::run_program));
  EXPECT_EQ(read_file(staged()), newer);
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(InstallTest, APackagedBuildInstallsWithPkexecDpkgAndRemovesItsCopy) {
  auto r = install_package(updater("deb"), update(), kDeb, desktop::run_program);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(pkexec_args(), (std::vector<std::string>{"dpkg", "-i", staged().string()}));
  EXPECT_EQ(read_file(tmp.path() / "bin" / "pkexec.deb"), kDeb);  // the file was there for dpkg
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(InstallTest, AFailedInstallRepliesWithItsExitCode) {
  struct Case {
    int code;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {126, "the administrator authentication was dismissed, so the update was not installed (pkexec exit code 126)"},
           {127, "`pkexec dpkg -i` failed with exit code 127: dpkg: error: stand-in failure 127"},
           {1, "`pkexec dpkg -i` failed with exit code 1: dpkg: error: stand-in failure 1"}}) {
    pkexec_exits_with(c.code);
    auto r = install_package(updater("deb"), update(), kDeb, desktop::run_program);
    EXPECT_EQ(r.error(), c.want);
    EXPECT_FALSE(std::filesystem::exists(folder())) << c.code;
  }
}

TEST_F(InstallTest, WithoutPkexecTheStartFailureIsTheReply) {
  ScopedEnv no_path("PATH", (tmp.path() / "empty").string());
  auto r = install_package(updater("deb"), update(), kDeb, desktop::run_program);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("pkexec"), std::string::npos) << r.error();
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

TEST_F(InstallTest, RefusesWindowsPackagesAndUnknownKindsWithoutWritingAnything) {
  for (const std::string& p : {"PK\x03\x04zip"s, "MZ\x90\x00"s, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s, "plain text"s}) {
    for (const char* kind : {"deb", "unknown"}) {
      EXPECT_EQ(install_package(updater(kind), update(), p, desktop::run_program).error(), kInvalidFormatError);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "cache"));
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "bin" / "pkexec.args"));
}

TEST(InstallerKind, IsDebOnlyForThePackageBuildRunningFromThePackagesPath) {
  const char* packaged = "/usr/lib/loop-keep/loop-keep";
  EXPECT_EQ(installer_kind("deb", packaged, packaged), "deb");
  EXPECT_EQ(installer_kind("deb", packaged, "/home/me/loop-keep/build/package/src/main/loop-keep"), "unknown");
  EXPECT_EQ(installer_kind("", packaged, packaged), "unknown");
  EXPECT_EQ(installer_kind("deb", "", ""), "unknown");
  EXPECT_EQ(this_build("/nowhere/loop-keep").installer_kind, "unknown");
  EXPECT_EQ(this_build("/nowhere/loop-keep").target, "linux");
  EXPECT_EQ(this_build("/nowhere/loop-keep").arch, "x86_64");
}

}  // namespace
}  // namespace lk::updater
