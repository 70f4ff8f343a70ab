#pragma once
// Temporary folders and environment for tests and benchmarks: a private
// folder removed with everything in it, an environment variable set for a
// scope, whole files written and read, and a data home (XDG_DATA_HOME at a
// temporary folder's "data") for code that finds the application's folders.
// No GoogleTest here, so benchmarks can use it; the fixture form is
// data_home_fixture.hpp.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lk::test {

// Sets (or, with nullptr, unsets) one variable; the old value comes back
// when the object goes.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A new private folder "<prefix>-XXXXXX" in `base` (the system's temporary
// folder unless given), removed with its content at the end, even where a
// test took away the owner's permissions on it.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "lk-test",
                   const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string tmpl = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed in " + base.string());
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // path() / name, as text.
  std::string file(std::string_view name) const { return (path_ / name).string(); }
  std::string operator/(std::string_view name) const { return file(name); }

 private:
  std::filesystem::path path_;
};

// Writes the whole file, creating its folder; throws when it cannot.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}
inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary folder whose "data" subfolder is the user's data folder
// (XDG_DATA_HOME) while the object lives.
class ScopedDataHome {
 public:
  explicit ScopedDataHome(std::string_view prefix = "lk-data",
                          const std::filesystem::path& base = std::filesystem::temp_directory_path())
      : dir_(prefix, base), data_(dir_.path() / "data") {
    std::filesystem::create_directory(data_);
    env_.emplace("XDG_DATA_HOME", data_.c_str());
  }

  const std::filesystem::path& root() const { return dir_.path(); }
  const std::filesystem::path& data() const { return data_; }

 private:
  TempDir dir_;
  std::filesystem::path data_;
  std::optional<ScopedEnv> env_;
};

}  // namespace lk::test
