// The application id a library's program answers on: the desktop id for the
// default data folder, a valid id of its own for any other.
#include "shell/instance.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace lk::shell {
namespace {
namespace fs = std::filesystem;
using lk::test::TempDir;

constexpr const char* kId = "com.loopkeep.loopkeep";

TEST(ApplicationId, TheDesktopIdForTheDefaultFolderAndOneOfItsOwnForAnother) {
  TempDir dir;
  const fs::path home_lib = dir.path() / "home/.local/share/Loop Keep";
  const fs::path other = dir.path() / "profile/data/Loop Keep";
  fs::create_directories(home_lib);
  fs::create_directories(other);
  fs::create_symlink(home_lib, dir.path() / "link");

  EXPECT_EQ(application_id_for(kId, home_lib, home_lib), kId);
  // The same folder by another way is the same library.
  EXPECT_EQ(application_id_for(kId, dir.path() / "link", home_lib), kId);
  EXPECT_EQ(application_id_for(kId, dir.path() / "home/.local/share/./Loop Keep", home_lib), kId);

  const std::string own = application_id_for(kId, other, home_lib);
  EXPECT_EQ(own.rfind(std::string(kId) + ".L", 0), 0u) << own;
  EXPECT_EQ(own.size(), std::string(kId).size() + 2 + 16);
  EXPECT_TRUE(g_application_id_is_valid(own.c_str())) << own;
  EXPECT_EQ(application_id_for(kId, other, std::nullopt), own) << "the same id each time";
  EXPECT_NE(application_id_for(kId, dir.path() / "profile", home_lib), own);
  EXPECT_EQ(application_object_path(own), "/com/loopkeep/loopkeep/" + own.substr(std::string(kId).size() + 1));
}

}  // namespace
}  // namespace lk::shell
