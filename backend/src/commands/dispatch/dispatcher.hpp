#pragma once
// Command dispatch: exact name matching, argument decoding in table order
// with the command layer's texts, and replies as compact JSON or an error.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "record/json.hpp"

namespace lk::sync {
class WorkerPool;
}

namespace lk::commands {

class Host;
struct AppState;

// A command's outcome: a JSON value as compact text, or an error text.
struct Reply {
  bool ok = true;
  std::string body;  // compact JSON when ok, else the error text

  static Reply null() { return {true, "null"}; }
  static Reply json(std::string compact) { return {true, std::move(compact)}; }
  template <class T>
  static Reply of(const T& v) {
    return {true, json::to_compact(v)};
  }
  static Reply error(std::string text) { return {false, std::move(text)}; }
  // null on success, else the failure's text.
  static Reply from(const Status& s) { return s ? null() : error(s.error()); }
};

// Sends one reply to the page that asked. May be called from any thread.
using Responder = std::function<void(Reply)>;

// The arguments of a request: the JSON text of the argument object, as the
// page sent it. Read member by member straight into the records (Value mode
// of the text reader), so the errors are those of a parsed value.
struct ArgumentText {
  std::string text = "{}";
  ArgumentText() = default;
  ArgumentText(std::string t) : text(std::move(t)) {}
  ArgumentText(const char* t) : text(t) {}
  // For tools and tests that hold a parsed value: its compact text.
  ArgumentText(const json::Value& v) : text(json::to_compact(v)) {}
};

// Each command takes argument texts up to a limit that fits what it
// carries; a longer one is refused before it is read, and before the shell
// takes it in (argument_refusal). Commands that carry a whole library (a
// snapshot, the library's items) take up to kMaxArgumentText: a library of
// 100,000 items is about 60 MB. The others carry a few names, paths, tags
// or settings.
inline constexpr std::size_t kMaxArgumentText = std::size_t{512} << 20;
inline constexpr std::size_t kLibraryArguments = kMaxArgumentText;
inline constexpr std::size_t kSmallArguments = std::size_t{1} << 20;

struct Request {
  std::string command;  // compared whole, byte for byte
  std::string window;   // label of the calling window, known natively
  ArgumentText args;
  bool bytes_payload = false;
};

// Raised by argument decoding; carries the whole invalid-args text.
struct ArgumentError : std::exception {
  explicit ArgumentError(std::string t) : text(std::move(t)) {}
  const char* what() const noexcept override { return text.c_str(); }
  std::string text;
};

// One request as a command body sees it.
class Call {
 public:
  Call(const Request& req, AppState* state, Host& host) : req_(req), state_(state), host_(host) {}

  const std::string& command() const { return req_.command; }
  const std::string& window() const { return req_.window; }
  AppState& state() const { return *state_; }
  Host& host() const { return host_; }

  // A required argument: absent fails "command C missing required key K".
  template <class T>
  T arg(std::string_view key) const {
    const std::string_view* v = lookup(key, false);
    return decode<T>(key, *v);
  }

  // An optional argument: absent or null is none.
  template <class T>
  std::optional<T> optional_arg(std::string_view key) const {
    const std::string_view* v = lookup(key, true);
    if (!v || *v == "null") return std::nullopt;
    return decode<T>(key, *v);
  }

  // Checks the whole argument text (syntax, nesting) and finds the members
  // of the argument object; the dispatcher calls it before the body runs.
  lk::Status read_arguments();

  // For a body that runs where the request was delivered (Mode::Sync) and
  // has a part that waits: `rest` runs on the worker pool once the body has
  // returned, and its reply is the command's. The body returns what this
  // returns, which is no reply of its own.
  Reply finish_on_pool(std::function<Reply()> rest) {
    rest_ = std::move(rest);
    return Reply::null();
  }
  // The part handed to finish_on_pool, taken out (empty when none was).
  std::function<Reply()> take_rest() { return std::exchange(rest_, {}); }

 private:
  // The text of the member's value, or nullptr when absent.
  const std::string_view* lookup(std::string_view key, bool optional) const;
  [[noreturn]] void fail(std::string_view key, std::string_view reason) const;

  template <class T>
  T decode(std::string_view key, std::string_view value_text) const {
    T out{};
    try {
      // Inside the argument object: one level is open.
      json::TextReader r(value_text, 1, json::TextReader::Mode::Value);
      json::Codec<T>::read(r, out);
    } catch (const json::Error& e) {
      fail(key, e.message());
    }
    return out;
  }

  const Request& req_;
  AppState* state_;
  Host& host_;
  // Member name -> value text (a view into req_.args), each name once.
  std::vector<std::pair<std::string, std::string_view>> members_;
  std::function<Reply()> rest_;
};

using Body = std::function<Reply(Call&)>;

enum class Mode { Async, Sync };

class Dispatcher {
 public:
  Dispatcher(std::shared_ptr<AppState> state, std::shared_ptr<Host> host, sync::WorkerPool& pool);

  void add(std::string name, Mode mode, Body body, std::size_t max_argument_text = kSmallArguments);

  // Matches the name exactly; false for an unknown name, which the caller
  // rejects with unknown_command_error. Async commands run on the pool; the
  // reply may come from any thread.
  bool invoke(Request req, Responder respond);

  bool knows(std::string_view name) const;
  // Every command's name, sorted.
  std::vector<std::string> names() const;

  // The refusal of a call of `name` whose argument text is (at least)
  // `bytes` long: "invalid args for command `…`: the argument text is
  // larger than … MiB" when that is over the command's limit; none for a
  // text within it or a name no command has. Any thread.
  std::optional<std::string> argument_refusal(std::string_view name, std::size_t bytes) const;
  // The most bytes of argument text `name` takes; none for a name no command has.
  std::optional<std::size_t> argument_limit(std::string_view name) const;

  // Lowers the limit of argument texts of every command, for tests.
  void set_max_argument_text(std::size_t bytes) { max_argument_text_ = bytes; }

 private:
  struct Entry {
    Mode mode;
    Body body;
    std::size_t max_argument_text;
  };
  std::shared_ptr<AppState> state_;
  std::shared_ptr<Host> host_;
  sync::WorkerPool& pool_;
  std::unordered_map<std::string, Entry> commands_;
  std::size_t max_argument_text_ = kMaxArgumentText;
};

// "Command {} not found", the name shown escaped (json::escape_text).
std::string unknown_command_error(std::string_view name);

}  // namespace lk::commands
