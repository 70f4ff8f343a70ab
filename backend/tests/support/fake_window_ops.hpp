#pragma once
// Window operations of our own for the window commands: windows are names
// in a set, sleeping moves a clock of the fake's own, and every operation
// lands in an operation log ("show:main", "sleep:50", …) that tests compare
// whole. Any operation can be made to fail with a chosen text.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/window/window_commands.hpp"

namespace lk::test {

struct FakeWindowOps {
  using Clock = std::chrono::steady_clock;

  std::set<std::string> windows{"splashscreen", "main"};
  std::set<std::string> visible{"splashscreen"};
  std::map<std::string, std::string> fail;  // "show:main" -> error text
  bool visibility_unreadable = false;
  Clock::time_point now = Clock::time_point{} + std::chrono::seconds(100);
  std::vector<std::string> log;
  std::vector<shell::WindowSpec> created;
  std::vector<std::uint8_t> icon;
  std::filesystem::path resource_dir = "/res";
  std::optional<std::string> resolve_error;
  // Called before every window operation (to look at the state meanwhile).
  std::function<void()> probe;

  Status record(const std::string& entry, const std::string& key) {
    if (probe) probe();
    log.push_back(entry);
    auto it = fail.find(key);
    if (it != fail.end()) return lk::fail(it->second);
    return Status::success();
  }

  commands::window::WindowOps ops() {
    commands::window::WindowOps o;
    o.exists = [this](const std::string& l) { return windows.count(l) > 0; };
    o.visible = [this](const std::string& l) -> std::optional<bool> {
      if (visibility_unreadable) return std::nullopt;
      return visible.count(l) > 0;
    };
    auto op = [this](const char* name) {
      return [this, name](const std::string& l) -> Status {
        auto st = record(std::string(name) + ":" + l, std::string(name) + ":" + l);
        if (!st) return st;
        if (std::string(name) == "show") visible.insert(l);
        if (std::string(name) == "close") windows.erase(l), visible.erase(l);
        return Status::success();
      };
    };
    o.show = op("show");
    o.focus = op("focus");
    o.close = op("close");
    o.unminimize = op("unminimize");
    o.set_title = [this](const std::string& l, const std::string& t) {
      return record("title:" + l + "=" + t, "title:" + l);
    };
    o.create = [this](const shell::WindowSpec& spec) {
      auto st = record("create:" + spec.label, "create:" + spec.label);
      if (st) windows.insert(spec.label), created.push_back(spec);
      return st;
    };
    o.set_icon = [this](const std::string& l, const std::vector<std::uint8_t>& rgba, int w, int h) {
      auto st = record("icon:" + l + " " + std::to_string(w) + "x" + std::to_string(h), "icon:" + l);
      if (st) icon = rgba;
      return st;
    };
    o.emit = [this](const std::string& event, const std::string& payload) {
      return record("emit:" + event + "=" + payload, "emit:" + event);
    };
    o.resolve_resource = [this](const std::string& rel) -> Result<std::string> {
      if (resolve_error) return lk::fail(*resolve_error);
      return Result<std::string>::success((resource_dir / rel).string());
    };
    o.restart = [this] { log.push_back("restart"); };
    o.sleep = [this](std::chrono::nanoseconds d) {
      log.push_back("sleep:" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
      now += d;
    };
    o.now = [this] { return now; };
    return o;
  }
};

}  // namespace lk::test
