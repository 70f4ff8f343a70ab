/*
 * Splits a page's call into its command name and the raw text of its arguments, from a posted
 * message or from a request's query and body. For a message, read_call_head reads the front and
 * read_page_call then cuts the arguments out from the far end; for a request, the name is
 * percent-decoded and checked, and the body trimmed and taken over. Neither path parses the
 * arguments. For a built-in operation read_builtin_args parses them into a json::Value, from which
 * the typed readers take single members.
 */
#include "shell/page_args.hpp"

#include "text/percent.hpp"

namespace lk::shell {

namespace {

constexpr std::string_view kNotACall = "invalid message: a call is posted as the text {\"cmd\":…,\"args\":…}";

constexpr std::string_view kNotARequest =
    "invalid request: a call is sent to /.call?<its name as JSON text> with its arguments' JSON text as the body";

bool white(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The name from its JSON string token (quotes included).
std::string command_name(std::string_view token) {
  // Both callers pass a token with a quote at each end, so it has at least two characters and the
  // fallback can cut them off.
  try {
    return json::from_text<std::string>(token);
  } catch (const json::Error&) {
    // Escapes that stand for no text (a lone surrogate): the name as sent,
    // which names no command and is answered so.
    return std::string(token.substr(1, token.size() - 2));
  }
}

}  // namespace

// White space may stand between tokens, but "cmd" must come first and "args" second. In
// {"cmd":"a","args":{}} the name's token takes positions 7 to 9 and args_at is 18.
std::optional<CallHead> read_call_head(std::string_view m) {
  const std::size_t n = m.size();
  std::size_t i = 0;
  auto skip_white = [&] {
    while (i < n && white(m[i])) ++i;
  };
  auto take = [&](std::string_view literal) {
    skip_white();
    // At the end of the text the rest is empty and compares unequal, so a head cut short fails
    // here without a bounds test of its own.
    if (m.compare(i, literal.size(), literal) != 0) return false;
    i += literal.size();
    skip_white();
    return true;
  };
  if (!take("{") || !take("\"cmd\"") || !take(":") || i >= n || m[i] != '"') return std::nullopt;
  // The name's string token, read on its own.
  const std::size_t name_at = i++;
  while (i < n && m[i] != '"') i += m[i] == '\\' ? 2 : 1;
  // The name was never closed, or a backslash came last and carried i past n.
  if (i >= n) return std::nullopt;
  CallHead head;
  head.command = command_name(m.substr(name_at, ++i - name_at));
  const std::size_t name_end = i;
  if (take("}")) {
    head.args_at = name_end;
    head.has_args = false;
    // White space after the brace is already skipped, so whatever is left is text behind the
    // message.
    if (i != n) return std::nullopt;
    return head;
  }
  i = name_end;
  if (!take(",") || !take("\"args\"") || !take(":")) return std::nullopt;
  // Points at the first character of the arguments, or equals n when the head stops right after
  // the colon.
  head.args_at = i;
  return head;
}

lk::Result<PageCall> read_page_call(std::string_view message) {
  if (message.size() > kMaxMessage)
    return lk::fail(std::string(kMessageTooLarge));
  const auto refused = [] { return lk::Result<PageCall>::failure(std::string(kNotACall)); };
  const std::string_view m = message;
  const std::size_t n = m.size();
  auto head = read_call_head(m);
  if (!head) return refused();
  PageCall call;
  call.command = std::move(head->command);
  if (!head->has_args) {
    call.args_json = "{}";
    return lk::Result<PageCall>::success(std::move(call));
  }
  const std::size_t start = head->args_at;
  // The arguments run to the closing brace of the message; the command
  // layer checks them whole (a malformed end fails there).
  std::size_t end = n;
  while (end > start && white(m[end - 1])) --end;
  // This brace closes the message, not the arguments. In {"cmd":"a","args":{}} end goes from 21 to
  // 20, which leaves the two characters from 18 on.
  if (end <= start || m[end - 1] != '}') return refused();
  --end;
  while (end > start && white(m[end - 1])) --end;
  // Nothing stood between the colon and the closing brace, as in {"cmd":"a","args":}.
  if (end == start) return refused();
  // The one copy of the arguments' text the shell makes.
  call.args_json = std::string(m.substr(start, end - start));
  return lk::Result<PageCall>::success(std::move(call));
}

lk::Result<std::string> read_request_name(std::string_view query) {
  const auto refused = [] { return lk::Result<std::string>::failure(std::string(kNotARequest)); };
  const auto token = text::percent_decoded(query);
  // One string token and nothing else: quotes at both ends, none unescaped between.
  if (!token || token->size() < 2 || token->front() != '"' || token->back() != '"') return refused();
  std::size_t i = 1;
  // A backslash is stepped over together with the character it escapes. For the four characters
  // "a\" the index goes 1, 2, 4 and so misses the last quote at 3.
  while (i + 1 < token->size()) {
    if ((*token)[i] == '"') return refused();
    i += (*token)[i] == '\\' ? 2 : 1;
  }
  // Past the end: the closing quote was escaped.
  if (i != token->size() - 1) return refused();
  return lk::Result<std::string>::success(command_name(*token));
}

lk::Result<PageCall> read_request_call(std::string_view query, std::string body) {
  const auto refused = [] { return lk::Result<PageCall>::failure(std::string(kNotARequest)); };
  auto name = read_request_name(query);
  if (!name) return lk::fail(name.error());
  if (body.size() > kMaxMessage)
    return lk::fail(std::string(kMessageTooLarge));
  std::size_t end = body.size();
  while (end > 0 && white(body[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && white(body[start])) ++start;
  if (start == end) return refused();
  // The end is cut first, while both indexes still fit the body; erase then moves the bytes only
  // if white space led.
  body.resize(end);
  if (start > 0) body.erase(0, start);
  PageCall call;
  call.command = std::move(*name);
  call.args_json = std::move(body);
  return lk::Result<PageCall>::success(std::move(call));
}

lk::Result<json::Value> read_builtin_args(const PageCall& call) {
  // Tested before the parse, which would have to go through the whole text. Exactly 1 MiB still
  // passes, and the message names the limit as 1024 KiB.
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
  // JSON integers and fractions arrive as different kinds, and all become a double, so an integer
  // past 2^53 may be rounded.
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
  // Only null counts as absent here: false, 0 and "" still give a pointer.
  return v && !v->is_null() ? v : nullptr;
}

}  // namespace lk::shell
