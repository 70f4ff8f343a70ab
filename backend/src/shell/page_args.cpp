#include "shell/page_args.hpp"

namespace lk::shell {

namespace {

constexpr std::string_view kNotACall = "invalid message: a call is posted as the text {\"cmd\":…,\"args\":…}";

bool white(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

}  // namespace

lk::Result<PageCall> read_page_call(std::string message) {
  if (message.size() > kMaxMessage)
    return lk::fail("invalid message: the arguments are larger than 512 MiB of JSON text");
  PageCall call;
  try {
    json::TextReader r(message);
    std::string_view key;
    if (!r.begin_object_if_present() || !r.next_key(key) || key != "cmd") return lk::fail(std::string(kNotACall));
    r.colon();
    r.read_string(call.command, "a command name");
    if (!r.next_key(key)) {
      call.args_json = "{}";
      r.finish();
      return lk::Result<PageCall>::success(std::move(call));
    }
    if (key != "args") return lk::fail(std::string(kNotACall));
    r.colon();
    r.peek();
    const std::size_t start = r.offset();
    // The arguments run to the closing brace of the message; the command
    // layer checks them whole (a malformed end fails there).
    std::size_t end = message.size();
    while (end > start && white(message[end - 1])) --end;
    if (end <= start || message[end - 1] != '}') return lk::fail(std::string(kNotACall));
    --end;
    while (end > start && white(message[end - 1])) --end;
    if (end == start) return lk::fail(std::string(kNotACall));
    message.resize(end);
    message.erase(0, start);
    call.args_json = std::move(message);
  } catch (const json::Error& e) {
    return lk::fail("invalid message: " + e.message());
  }
  return lk::Result<PageCall>::success(std::move(call));
}

lk::Result<json::Value> read_builtin_args(const PageCall& call) {
  if (call.args_json.size() > kMaxBuiltinArgs)
    return lk::fail("invalid args for built-in operation " + json::escape_text(call.command) + ": larger than " +
                    std::to_string(kMaxBuiltinArgs >> 10) + " KiB");
  try {
    return lk::Result<json::Value>::success(json::parse(call.args_json));
  } catch (const json::Error& e) {
    return lk::fail("invalid args for built-in operation " + json::escape_text(call.command) + ": " + e.message());
  }
}

std::optional<std::string> optional_string(const json::Value& obj, std::string_view name) {
  const json::Value* v = obj.find(name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

std::string prop_string(const json::Value& obj, std::string_view name) {
  return optional_string(obj, name).value_or("");
}

std::optional<double> prop_number(const json::Value& obj, std::string_view name) {
  const json::Value* v = obj.find(name);
  if (!v) return std::nullopt;
  switch (v->kind()) {
    case json::Value::Kind::Unsigned: return double(v->as_unsigned());
    case json::Value::Kind::Signed: return double(v->as_signed());
    case json::Value::Kind::Float: return v->as_float();
    default: return std::nullopt;
  }
}

std::optional<bool> prop_bool(const json::Value& obj, std::string_view name) {
  const json::Value* v = obj.find(name);
  if (!v || !v->is_bool()) return std::nullopt;
  return v->as_bool();
}

const json::Value* prop_value(const json::Value& obj, std::string_view name) {
  const json::Value* v = obj.find(name);
  return v && !v->is_null() ? v : nullptr;
}

}  // namespace lk::shell
