#pragma once
// What a page sends: the one JSON text its script posts for every call, and
// the arguments of the shell's built-in operations read from it. Plain text
// and values only (no web-engine object), so any thread may use it.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "record/json.hpp"

namespace lk::shell {

// A call as the page script posts it: {"cmd":<name>,"args":<arguments>}.
struct PageCall {
  std::string command;    // whole, NUL and all
  std::string args_json;  // the arguments' text as sent; "{}" when none
};

// Messages longer than this are refused unread: the command layer's limit
// of 512 MiB for the arguments, and room for the rest.
inline constexpr std::size_t kMaxMessage = (std::size_t{512} << 20) + 4096;
inline constexpr std::string_view kMessageTooLarge =
    "invalid message: the arguments are larger than 512 MiB of JSON text";
// The built-in operations take a few small values; their arguments are
// read on the main thread, so they are kept small.
inline constexpr std::size_t kMaxBuiltinArgs = std::size_t{1} << 20;

// Takes the message apart without reading the arguments: the command layer
// checks and reads them itself, off the main thread.
lk::Result<PageCall> read_page_call(std::string_view message);

// The start of a message, up to its arguments: the name, and where the
// arguments' text begins (or that there are none). None when `head` ends
// before that or is no call's start. Lets a long message be judged by its
// first few hundred characters.
struct CallHead {
  std::string command;
  std::size_t args_at = 0;
  bool has_args = true;
};
std::optional<CallHead> read_call_head(std::string_view head);

// A call too large to post goes as the body of a POST request to
// loopkeep://localhost/.call?<the name as a JSON string, percent-encoded>;
// the body is the arguments' JSON text.
inline constexpr std::string_view kCallPath = "/.call";

// The call such a request carries: the name from the address's query, the
// body as the arguments (taken over, not copied; white space around it is
// dropped). The body's size is checked before it is read (kMaxMessage).
lk::Result<PageCall> read_request_call(std::string_view query, std::string body);
// The name alone, before the body is read; the same refusal for a bad query.
lk::Result<std::string> read_request_name(std::string_view query);

// The arguments of a built-in operation as a value; fails for a text that
// is no JSON or is larger than kMaxBuiltinArgs.
lk::Result<json::Value> read_builtin_args(const PageCall& call);

// Members of an argument object, each of one type: a member that is
// missing or of another type reads as absent.
std::optional<std::string> optional_string(const json::Value& obj, std::string_view name);
// The text, or "" when absent.
std::string prop_string(const json::Value& obj, std::string_view name);
std::optional<double> prop_number(const json::Value& obj, std::string_view name);
std::optional<bool> prop_bool(const json::Value& obj, std::string_view name);
// The member; nullptr when absent or null.
const json::Value* prop_value(const json::Value& obj, std::string_view name);

}  // namespace lk::shell
