#include "agents/updater/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "base/version.hpp"
#include "support/updater_support.hpp"

namespace lk::updater {
namespace {

using namespace std::string_literals;
using lk::test::read_file;
using lk::test::ScopedEnv;
using lk::test::Signer;
using lk::test::TempDir;
using lk::test::UpdateServer;

// Just the ar magic and the "debian-binary" member: enough to be recognised as a Debian package,
// though nothing that could be installed.
const std::string kDeb = "!<arch>\ndebian-binary   1765800000  0     0     100644  4         `\n2.0\n"s;

TEST(PackageKind, IsReadFromTheFirstBytes) {
  struct Case {
    std::string bytes;
    PackageKind kind;
  };
  // The s suffix keeps embedded zero bytes, where a plain literal would end at the first one. A
  // signature cut short by one byte is Unknown, and so is an ar archive whose first member is not
  // "debian-binary".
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

// Returns 0 when the path cannot be read, so a missing file fails a comparison with 0700 or 0600
// instead of passing unnoticed.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A staging cache and a stand-in pkexec first on PATH.
class InstallTest : public ::testing::Test {
 protected:
  // Has to be declared before the two variables below, which build their values from its path;
  // members are initialised in the order of their declaration.
  TempDir tmp;
  ScopedEnv cache{"XDG_CACHE_HOME", (tmp.path() / "cache").string()};
  ScopedEnv path{"PATH", (tmp.path() / "bin").string() + ":" + std::getenv("PATH")};

  // The cache root exists before staging starts, which lets a test tell the folders that staging
  // made from the one it found.
  void SetUp() override {
    std::filesystem::create_directories(tmp.path() / "bin");
    std::filesystem::create_directories(tmp.path() / "cache");
    lk::test::write_fake_pkexec(tmp.path() / "bin");
  }

  // Skips build_updater, so there are no endpoints and the limits are the defaults. The kind
  // decides whether install_package installs or only reports where the package is.
  Updater updater(std::string kind) {
    Updater u;
    u.build = BuildInfo{"1.26.22", "linux", "x86_64", std::move(kind)};
    return u;
  }
  std::filesystem::path app_cache() const { return tmp.path() / "cache" / "Loop Keep"; }
  std::filesystem::path folder() const { return app_cache() / "updates" / "1.27.0"; }
  std::filesystem::path kept() const { return folder() / "loop-keep-1.27.0.deb"; }
  // A package staged and kept as a verified download would be.
  StagedPackage staged(std::string_view bytes = kDeb) {
    // create makes the folder and keep writes the bytes. Without the call to keep, the folder
    // would go again when the object is destroyed. The result is moved out, so ownership of the
    // staged file passes to the caller.
    auto s = StagedPackage::create("1.27.0");
    EXPECT_TRUE(s) << s.error();
    EXPECT_TRUE(s->keep(bytes));
    return std::move(s).value();
  }
  std::vector<std::string> pkexec_args() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(tmp.path() / "bin" / "pkexec.args"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  void pkexec_exits_with(int code) { lk::test::write_file(tmp.path() / "bin" / "pkexec.exit", std::to_string(code)); }
};

TEST_F(InstallTest, StagesInAPrivateFolderAndLeavesNothingOfWhatIsNotKept) {
  {
    // Nothing is kept in this scope, so its end has to clean up.
    auto s = StagedPackage::create("1.27.0");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(mode_of(folder()), 0700u);
  }
  EXPECT_FALSE(std::filesystem::exists(app_cache()));  // the folders it made went too
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "cache"));

  // A kept package stays, replaces an earlier copy, and a folder that was
  // opened by hand is made private again.
  { auto first = staged("old"); }
  ::chmod(folder().c_str(), 0755);
  {
    auto second = staged(kDeb);
    EXPECT_EQ(second.path(), kept());
  }
  EXPECT_EQ(read_file(kept()), kDeb);
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(kept()), 0600u);
  // A single entry shows that neither the earlier copy nor a temporary file was left beside the
  // package.
  EXPECT_EQ(std::vector(std::filesystem::directory_iterator(folder()), {}).size(), 1u);

  // A staging folder that is a link to somewhere else is refused.
  std::filesystem::remove_all(folder());
  // Only the version's own folder was removed above, so its parent is still there to hold the
  // link.
  std::filesystem::create_directories(tmp.path() / "elsewhere");
  std::filesystem::create_directory_symlink(tmp.path() / "elsewhere", folder());
  EXPECT_FALSE(StagedPackage::create("1.27.0"));
  // Being refused is not enough: nothing may have been written through the link either.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path() / "elsewhere"));
}

// The whole fetch against a served package: only a verified Debian package
// is kept, and whatever fails leaves nothing behind.
TEST_F(InstallTest, KeepsOnlyAVerifiedDebianPackage) {
  UpdateServer server;
  // The second signer is built from different bytes, so its signatures belong to a key the updater
  // does not hold.
  Signer signer, other("\x01\x02\x03\x04\x05\x06\x07\x08");
  Updater u = updater("unknown");
  u.config.public_key = signer.public_key();
  u.config.extra_ca_file = server.ca_file();
  const Update update{"1.27.0", std::nullopt, server.url("/p.deb"), ""};

  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::string error;  // empty: kept
  };
  // Swaps the final newline for "1". Length and first bytes stay the same, so the format check
  // would still pass and only the signature can tell.
  const std::string tampered = kDeb.substr(0, kDeb.size() - 1) + "1";
  // The signature is checked before the format: the empty body is no Debian package either, yet it
  // fails with the signature's text. A valid signature alone does not suffice, as the signed
  // installer, archive and text are still refused.
  const std::vector<Case> cases{
      {"a signed package", kDeb, signer.signature(kDeb, "1.27.0"), ""},
      {"the tool's own package", read_file(std::string(LK_TEST_DATA_DIR) + "/fixture.deb"),
       signer.signature(read_file(std::string(LK_TEST_DATA_DIR) + "/fixture.deb"), "1.27.0"), ""},
      {"another key", kDeb, other.signature(kDeb, "1.27.0"),
       "The signature was created with a different key than the one provided"},
      {"altered on the way", tampered, signer.signature(kDeb, "1.27.0"), "The signature verification failed"},
      {"an empty body", "", signer.signature(kDeb, "1.27.0"), "The signature verification failed"},
      {"a signed Windows installer", "MZ\x90\x00"s, signer.signature("MZ\x90\x00"s, "1.27.0"),
       "invalid updater binary format"},
      {"a signed ZIP archive", "PK\x03\x04zip"s, signer.signature("PK\x03\x04zip"s, "1.27.0"),
       "invalid updater binary format"},
      {"signed text", "plain text", signer.signature("plain text", "1.27.0"), "invalid updater binary format"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case kept, so a package or folder found afterwards comes from this
    // case.
    std::filesystem::remove_all(app_cache());
    server.answer("/p.deb", 200, c.served);
    Update with_sig = update;
    with_sig.signature = c.signature;
    auto r = fetch_verified_package(u, with_sig);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_EQ(r->path(), kept()) << c.name;
      EXPECT_EQ(read_file(kept()), c.served) << c.name;
    } else {
      EXPECT_EQ(r.error(), c.error) << c.name;
      // Even the application's cache folder has to be gone, not just the package in it.
      EXPECT_FALSE(std::filesystem::exists(app_cache())) << c.name;
    }
  }
}

TEST_F(InstallTest, AnUnpackagedBuildKeepsThePackageAndSaysWhere) {
  auto package = staged();
  // The build's kind is "unknown", so the reply is an error that carries the path. The file has to
  // survive here, because the user is told to find it there.
  auto r = install_package(updater("unknown"), package, desktop::run_program);
  EXPECT_EQ(r.error(), "this build cannot install updates itself; the verified package is at " + kept().string());
  EXPECT_EQ(read_file(kept()), kDeb);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "bin" / "pkexec.args"));
}

TEST_F(InstallTest, APackagedBuildInstallsWithPkexecAptGetAndRemovesItsCopy) {
  auto package = staged();
  auto r = install_package(updater("deb"), package, desktop::run_program);
  ASSERT_TRUE(r) << r.error();
  // apt-get gets the full path of the file, and -y because nobody is there to answer its question.
  EXPECT_EQ(pkexec_args(), (std::vector<std::string>{"apt-get", "install", "-y", kept().string()}));
  EXPECT_EQ(read_file(tmp.path() / "bin" / "pkexec.deb"), kDeb);  // the file was there for dpkg
  EXPECT_FALSE(std::filesystem::exists(app_cache()));
}

TEST_F(InstallTest, AFailedInstallRepliesWithItsExitCode) {
  struct Case {
    int code;
    std::string want;
  };
  // Only 126 is taken as a dismissed authentication. Other codes are reported with the code and
  // the installer's error output.
  for (const Case& c : std::vector<Case>{
           {126, "the administrator authentication was dismissed, so the update was not installed (pkexec exit code 126)"},
           {127, "`pkexec apt-get install` failed with exit code 127: dpkg: error: stand-in failure 127"},
           {1, "`pkexec apt-get install` failed with exit code 1: dpkg: error: stand-in failure 1"}}) {
    pkexec_exits_with(c.code);
    // Staged anew for each case, because the failed install before it removed the folder.
    auto package = staged();
    auto r = install_package(updater("deb"), package, desktop::run_program);
    EXPECT_EQ(r.error(), c.want);
    EXPECT_FALSE(std::filesystem::exists(folder())) << c.code;
  }
}

TEST_F(InstallTest, WithoutPkexecTheStartFailureIsTheReply) {
  ScopedEnv no_path("PATH", (tmp.path() / "empty").string());
  auto package = staged();
  auto r = install_package(updater("deb"), package, desktop::run_program);
  ASSERT_FALSE(r);
  // Only the program's name is looked for; the rest of the text is left to the runner.
  EXPECT_NE(r.error().find("pkexec"), std::string::npos) << r.error();
  EXPECT_FALSE(std::filesystem::exists(folder()));
}

// Every program the install runs, through the runner: which installer, what
// it is given, and what dpkg-query says afterwards decide the outcome.
TEST_F(InstallTest, AnInstallIsDoneOnlyWhenDpkgReportsTheReleaseInstalled) {
  using desktop::ProgramExit;
  using Reply = Result<ProgramExit>;
  // The fields are: ended by itself, exit code or signal number, error output, standard output.
  const auto ok = [](std::string output = "") { return Reply::success(ProgramExit{true, 0, "", std::move(output)}); };
  const auto exits = [](int code, std::string errors) { return Reply::success(ProgramExit{true, code, errors, ""}); };
  // A failed Result means that the program could not be started, which is different from one that
  // ran and returned an error code. Only the probe for apt-get gets this reply, and it switches
  // the install to dpkg.
  const Reply missing = Reply::failure("Failed to execute child process \u201capt-get\u201d (No such file or directory)");
  const std::vector<std::string> by_apt{"pkexec", "apt-get", "install", "-y", kept().string()};
  const std::vector<std::string> by_dpkg{"pkexec", "dpkg", "-i", kept().string()};
  // Asks for status and version on separate lines, so that each can be judged by itself.
  const std::vector<std::string> query{"dpkg-query", "-W", "-f=${Status}\n${Version}\n", "loop-keep"};
  const Reply installed = ok("install ok installed\n1.27.0\n");

  // In the cases where the installer fails, `status` is mostly the good answer. That shows the
  // failure stands and is not overruled by what dpkg-query would say.
  struct Case {
    const char* name;
    Reply apt_get;  // its answer to --version
    Reply install;
    Reply status;
    std::vector<std::string> installer;
    std::string error;  // empty: installed
  };
  // Exit code 0 is not taken as proof: the status must be "install ok installed" and the version
  // that of the release. With 1.26.22 still installed, the reply names both versions. Of several
  // lines of error output the last is quoted, trimmed, so "Errors were encountered while
  // processing:\n loop-keep\n" becomes "loop-keep".
  const std::vector<Case> cases{
      {"apt-get installs", ok(), ok(), installed, by_apt, ""},
      {"no apt-get: dpkg installs", missing, ok(), installed, by_dpkg, ""},
      {"apt-get fails", ok(), exits(100, "E: Unable to correct problems, you have held broken packages.\n"), installed,
       by_apt, "`pkexec apt-get install` failed with exit code 100: E: Unable to correct problems, you have held broken packages."},
      {"dpkg leaves it unconfigured", missing,
       exits(1, "Errors were encountered while processing:\n loop-keep\n"), ok("install ok unpacked\n1.27.0\n"), by_dpkg,
       "`pkexec dpkg -i` failed with exit code 1: loop-keep"},
      {"authentication dismissed", ok(), exits(126, ""), installed, by_apt,
       "the administrator authentication was dismissed, so the update was not installed (pkexec exit code 126)"},
      {"installer killed", ok(), Reply::success(ProgramExit{false, 9, "", ""}), installed, by_apt,
       "`pkexec apt-get install` was ended by signal 9"},
      {"exit 0 but only unpacked", ok(), ok(), ok("install ok unpacked\n1.27.0\n"), by_apt,
       "the update was not fully installed: dpkg reports loop-keep as \"install ok unpacked\""},
      {"exit 0 but half-configured", missing, ok(), ok("install ok half-configured\n1.27.0\n"), by_dpkg,
       "the update was not fully installed: dpkg reports loop-keep as \"install ok half-configured\""},
      {"exit 0 but the old release stays", ok(), ok(), ok("install ok installed\n1.26.22\n"), by_apt,
       "the update was not installed: loop-keep 1.26.22 is installed, not 1.27.0"},
      {"exit 0 but no package at all", ok(), ok(), exits(1, "dpkg-query: no packages found matching loop-keep\n"),
       by_apt,
       "the update was not installed: dpkg-query does not find loop-keep (dpkg-query: no packages found matching "
       "loop-keep)"},
      {"no dpkg-query", ok(), ok(), Reply::failure("Failed to execute child process"), by_apt,
       "the update's install could not be checked: Failed to execute child process"},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> calls;
    // Stands in for the real runner: it notes each command and answers by the program's name.
    // "pkexec" covers both installers, and which one it was is checked afterwards from the
    // recorded arguments.
    const RunProgram run = [&](const std::vector<std::string>& argv) -> Reply {
      calls.push_back(argv);
      if (argv[0] == "apt-get") return c.apt_get;
      if (argv[0] == "pkexec") {
        // The package path is the last argument for apt-get and dpkg alike.
        EXPECT_EQ(read_file(argv.back()), kDeb) << c.name;  // the file is there for the installer
        return c.install;
      }
      if (argv[0] == "dpkg-query") return c.status;
      // A program that no case expects fails the test instead of getting a silent answer.
      ADD_FAILURE() << c.name << ": ran " << argv[0];
      return missing;
    };
    auto package = staged();
    auto r = install_package(updater("deb"), package, run);
    if (c.error.empty()) EXPECT_TRUE(r) << c.name << ": " << r.error();
    else EXPECT_EQ(r.error(), c.error) << c.name;
    // Has to stop the test here, as the next lines index the first two calls.
    ASSERT_GE(calls.size(), 2u) << c.name;
    // The probe runs without pkexec, so finding out which installer exists asks for no password.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"apt-get", "--version"})) << c.name;
    EXPECT_EQ(calls[1], c.installer) << c.name;
    // The same three conditions under which an install goes on to the query: the program started,
    // ended by itself and returned 0.
    const bool installer_ok = c.install && c.install->exited && c.install->code == 0;
    // After a successful installer exactly one query follows; after a failed one there is none.
    if (installer_ok) EXPECT_EQ(calls, (std::vector{calls[0], c.installer, query})) << c.name;
    else EXPECT_EQ(calls.size(), 2u) << c.name;
    EXPECT_FALSE(std::filesystem::exists(folder())) << c.name;
  }
}

TEST(InstallerKind, IsDebOnlyForThePackageBuildRunningFromThePackagesPath) {
  const char* packaged = "/usr/lib/loop-keep/loop-keep";
  // Both the build's own mark and the path have to fit. A "deb" build started from its build
  // folder is "unknown", so it will not try to replace the installed package, and two empty paths
  // do not count as a match.
  EXPECT_EQ(installer_kind("deb", packaged, packaged), "deb");
  EXPECT_EQ(installer_kind("deb", packaged, "/home/me/loop-keep/build/package/src/main/loop-keep"), "unknown");
  EXPECT_EQ(installer_kind("", packaged, packaged), "unknown");
  EXPECT_EQ(installer_kind("deb", "", ""), "unknown");
  // The path belongs to no package, so the kind is "unknown" however this test was built.
  EXPECT_EQ(this_build("/nowhere/loop-keep").installer_kind, "unknown");
  EXPECT_EQ(this_build("/nowhere/loop-keep").target, "linux");
  EXPECT_EQ(this_build("/nowhere/loop-keep").arch, "x86_64");
  EXPECT_EQ(this_build("/nowhere/loop-keep").version, lk::version::kText);
  // The package's link on PATH, which a desktop entry of the packaged program runs.
  EXPECT_EQ(packaged_command_name(), "loop-keep");
}

}  // namespace
}  // namespace lk::updater
