/*
 * Routes a named request to the body registered for it and hands back one reply. A request first
 * has its name matched and its argument text measured, then the text is split into members, and
 * only then does the body run, pulling typed arguments out of those members. Sync bodies run on
 * the thread that called invoke and may leave a waiting part for the worker pool, while Async ones
 * run wholly on the pool. Failures on the way, from bad arguments to standard exceptions thrown by
 * a body, become error replies.
 */
#include "commands/dispatch/dispatcher.hpp"

#include <algorithm>
#include <exception>

#include "base/log.hpp"
#include "commands/dispatch/host.hpp"
#include "record/parallel_list.hpp"
#include "sync/worker_pool.hpp"

namespace lk::commands {

std::string unknown_command_error(std::string_view name) {
  return "Command " + json::escape_text(name) + " not found";
}

// Splits the argument object into names and slices of the request's own text without decoding the
// values. The slices are views, so the request must outlive this Call and its text must stay
// unchanged.
lk::Status Call::read_arguments() {
  const std::string_view text = req_.args.text;
  members_.clear();
  try {
    json::TextReader r(text);
    if (r.begin_object_if_present()) {
      std::string_view key;
      while (r.next_key(key)) {
        std::string name(key);
        r.colon();
        r.peek();
        // The slice has to begin at the value itself, because optional_arg compares it with "null"
        // exactly. In {"a": 12} the slice for a is "12", offsets 6 to 8.
        const std::size_t start = r.offset();
        // A library's long item list is checked in parts on several threads.
        json::check_value(r);
        const std::string_view value = text.substr(start, r.offset() - start);
        // A name given twice keeps its later value, as in a parsed object.
        auto it = std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m.first == name; });
        if (it != members_.end()) it->second = value;
        else members_.emplace_back(std::move(name), value);
      }
    } else {
      r.skip_value(true);  // arguments that are no object have no keys
    }
    r.finish();
  } catch (const json::Error& e) {
    // Members gathered before the error are dropped, so a half-read object is never looked up.
    members_.clear();
    return lk::fail("invalid args for command `" + req_.command + "`: " + e.message());
  }
  return lk::Status::success();
}

void Call::fail(std::string_view key, std::string_view reason) const {
  throw ArgumentError("invalid args `" + std::string(key) + "` for command `" + req_.command +
                      "`: " + std::string(reason));
}

// A bytes payload fails even for an optional key. A missing required key throws, so arg can
// dereference the result unchecked.
const std::string_view* Call::lookup(std::string_view key, bool optional) const {
  if (key.empty()) {
    fail(key, "command " + req_.command + " has an argument with no name with a non-optional value");
  }
  if (req_.bytes_payload) {
    fail(key, "command " + req_.command + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
  }
  const std::string_view* v = nullptr;
  for (const auto& [name, value] : members_)
    if (name == key) v = &value;
  if (!v && !optional) {
    fail(key, "command " + req_.command + " missing required key " + std::string(key));
  }
  return v;
}

Dispatcher::Dispatcher(std::shared_ptr<AppState> state, std::shared_ptr<Host> host,
                       sync::WorkerPool& pool)
    : state_(std::move(state)), host_(std::move(host)), pool_(pool) {}

// Adding a name again replaces its earlier entry.
void Dispatcher::add(std::string name, Mode mode, Body body, std::size_t max_argument_text) {
  commands_[std::move(name)] = Entry{mode, std::move(body), max_argument_text};
}

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, entry] : commands_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::size_t> Dispatcher::argument_limit(std::string_view name) const {
  const auto it = commands_.find(std::string(name));
  if (it == commands_.end()) return std::nullopt;
  // The smaller limit wins, so the dispatcher-wide one can lower a command's own limit but not
  // raise it.
  return std::min(it->second.max_argument_text, max_argument_text_);
}

std::optional<std::string> Dispatcher::argument_refusal(std::string_view name, std::size_t bytes) const {
  const auto found = argument_limit(name);
  if (!found || bytes <= *found) return std::nullopt;
  const std::size_t limit = *found;
  // Whole mebibytes are shown as such: 1048576 gives "1 MiB", while 1572864 stays "1572864 bytes".
  const std::string size = limit >= (std::size_t{1} << 20) && limit % (std::size_t{1} << 20) == 0
                               ? std::to_string(limit >> 20) + " MiB"
                               : std::to_string(limit) + " bytes";
  return "invalid args for command `" + std::string(name) + "`: the argument text is larger than " + size;
}

bool Dispatcher::knows(std::string_view name) const {
  return commands_.find(std::string(name)) != commands_.end();
}

namespace {

// Runs a command's body (or the part it left for the pool), turning what it
// throws into the reply.
Reply guarded(const std::string& command, const std::function<Reply()>& run) {
  try {
    // ArgumentError is itself a std::exception, so it must be caught first or a page's bad
    // argument would be logged as an unexpected failure.
    return run();
  } catch (const ArgumentError& e) {
    return Reply::error(e.text);
  } catch (const std::exception& e) {
    // A body that throws is a fault of ours; the page still gets an answer.
    lk::log::error("", "command " + command + " failed unexpectedly: " + e.what());
    return Reply::error(e.what());
  }
}

// The body's reply, or, when it handed a part to finish_on_pool, that part
// (in `rest`) with no reply yet.
Reply run_body(const Body& body, const Request& req, AppState* state, Host& host, std::function<Reply()>& rest) {
  // The Call ends with this function, so a part left for later must own what it uses and not refer
  // to the Call.
  Call call(req, state, host);
  if (auto read = call.read_arguments(); !read) return Reply::error(read.error());
  Reply reply = guarded(req.command, [&] { return body(call); });
  rest = call.take_rest();
  // An error from the body wins over a part already handed over, which then never runs.
  if (!reply.ok) rest = nullptr;
  return reply;
}

}  // namespace

// On false, respond has not been called and the caller still owes the page an answer.
bool Dispatcher::invoke(Request req, Responder respond) {
  auto it = commands_.find(req.command);
  if (it == commands_.end()) return false;
  const Entry& entry = it->second;
  if (auto refused = argument_refusal(req.command, req.args.text.size())) {
    respond(Reply::error(std::move(*refused)));
    return true;
  }
  if (entry.mode == Mode::Sync) {
    std::function<Reply()> rest;
    Reply reply = run_body(entry.body, req, state_.get(), *host_, rest);
    if (!rest) {
      respond(std::move(reply));
      return true;
    }
    // The command name is copied because req ends when invoke returns, possibly before this task
    // runs.
    pool_.spawn([rest = std::move(rest), respond = std::move(respond), command = req.command]() {
      respond(guarded(command, rest));
    });
    return true;
  }
  // The task holds its own body, request and shared owners, so it needs nothing from the
  // dispatcher once queued.
  pool_.spawn([body = entry.body, req = std::move(req), respond = std::move(respond),
               state = state_, host = host_]() {
    std::function<Reply()> rest;
    Reply reply = run_body(body, req, state.get(), *host, rest);
    // Already on a worker, so the remaining part runs right here instead of being queued again.
    respond(rest ? guarded(req.command, rest) : std::move(reply));
  });
  return true;
}

}  // namespace lk::commands
