/*
 * Works out the user's base folders from the environment on each call, keeping nothing between
 * calls. An absolute variable wins; otherwise the default is appended to the home folder, which
 * comes from HOME or the account database. The folders are only named here, neither created nor
 * checked for existence. Because drop_invalid_base_dirs changes the environment the other
 * functions read, it must not run alongside them.
 */
#include "platform/dirs/base_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace lk::platform {
namespace fs = std::filesystem;

namespace {

constexpr const char* kBaseDirVariables[] = {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                             "XDG_RUNTIME_DIR"};

std::optional<fs::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  // An empty value fails this test too, since its first character is the terminating NUL.
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> account_home() {
  long max = sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = max > 0 ? static_cast<size_t>(max) : 16384;
  // ERANGE means the entry did not fit, so the buffer doubles for the next try: from 16384 bytes,
  // the eighth and last try has 2097152.
  for (int attempt = 0; attempt < 8; ++attempt, size *= 2) {
    auto buf = std::make_unique<char[]>(size);
    passwd pw{};
    passwd* found = nullptr;
    int rc = getpwuid_r(getuid(), &pw, buf.get(), size, &found);
    if (rc == ERANGE) continue;
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return std::nullopt;
    }
    // pw_dir points into `buf`, so the path is copied out before the buffer is freed.
    return fs::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> in_home(const char* folder) {
  if (auto home = home_dir()) return *home / folder;
  return std::nullopt;
}

std::optional<fs::path> base_dir(const char* variable, const char* folder) {
  if (auto xdg = absolute_env(variable)) return xdg;
  return in_home(folder);
}

}  // namespace

std::optional<fs::path> home_dir() {
  if (auto home = absolute_env("HOME")) return home;
  return account_home();
}

std::optional<fs::path> data_home() { return base_dir("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> cache_home() { return base_dir("XDG_CACHE_HOME", ".cache"); }
std::optional<fs::path> config_home() { return base_dir("XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> default_data_home() { return in_home(".local/share"); }
// No home default here, so callers must handle none even when a home folder exists.
std::optional<fs::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

void drop_invalid_base_dirs() {
  for (const char* name : kBaseDirVariables) {
    const char* v = std::getenv(name);
    if (v != nullptr && v[0] != '/') ::unsetenv(name);
  }
}

}  // namespace lk::platform
