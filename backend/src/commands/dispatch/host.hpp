#pragma once
// What the commands need of the desktop host (windows and pages). The window
// layer implements it; the headless host of the command harness has no
// windows and only reports events.
#include <functional>
#include <string>
#include <string_view>

namespace lk::commands {

class Host {
 public:
  virtual ~Host() = default;

  // Whether this host shows windows at all (false when headless).
  virtual bool has_windows() const = 0;

  // Sends an event with a JSON payload to every page. False when it could
  // not be sent; most callers ignore that.
  virtual bool emit(std::string_view event, std::string payload_json) = 0;

  // emit as a function, for the agents that send events through the
  // commands' host without knowing it.
  std::function<bool(std::string_view, std::string)> event_sender() {
    return [this](std::string_view event, std::string payload_json) {
      return emit(event, std::move(payload_json));
    };
  }

  // Sets the title of the window with this label, if it exists. Silent when
  // there is no such window.
  virtual void set_window_title(std::string_view label, std::string title) = 0;
};

// A host without windows: events go to a callback.
class HeadlessHost : public Host {
 public:
  using EventSink = std::function<void(std::string_view event, const std::string& payload_json)>;
  explicit HeadlessHost(EventSink sink = {}) : sink_(std::move(sink)) {}

  bool has_windows() const override { return false; }
  bool emit(std::string_view event, std::string payload_json) override {
    if (sink_) sink_(event, payload_json);
    return true;
  }
  void set_window_title(std::string_view, std::string) override {}

 private:
  EventSink sink_;
};

// The error text of a command that needs a window when there is none.
inline std::string no_window_error(std::string_view command) {
  return "Command " + std::string(command) + " needs a window, and this host has none";
}

}  // namespace lk::commands
