#pragma once
// Shared by the reporting tests: a temporary folder, environment variables
// set for one test and put back after it, and the dispatcher with only the
// reporting commands (they take no shared state, so there is none).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "commands/dispatch/dispatcher.hpp"
#include "commands/dispatch/host.hpp"
#include "sync/worker_pool.hpp"

namespace reporting_test {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/lk-reporting-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::filesystem::path path_;
};

// Sets (or, with nullopt, removes) variables; the old values come back at
// the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

struct Commands {
  lk::sync::WorkerPool pool{2};
  lk::commands::Dispatcher d{nullptr, std::make_shared<lk::commands::HeadlessHost>(), pool};

  lk::commands::Reply call(const std::string& name, const std::string& args = "{}") {
    std::promise<lk::commands::Reply> done;
    auto fut = done.get_future();
    lk::commands::Request req{name, "main", lk::json::parse(args), false};
    EXPECT_TRUE(d.invoke(std::move(req), [&done](const lk::commands::Reply& r) { done.set_value(r); })) << name;
    return fut.get();
  }
};

}  // namespace reporting_test
