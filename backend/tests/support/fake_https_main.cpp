// lk-fake-https: the scripted test server as a process, for shell tests.
//
//   lk-fake-https DIR [SCRIPT.json]
//
// Makes a CA in DIR (DIR/ca.pem is what the client trusts), listens on
// 127.0.0.1, appends one JSON line per request to DIR/requests.jsonl
//   {"method":"GET","path":"/v1/…","query":"q=…","has_query":true,"headers":[["Host","…"],…],"body":""}
// and writes its port to DIR/port last, so a script may wait for that file.
// Runs until SIGTERM or SIGINT. The script:
//   {"replies":[{"status":200,"headers":{"Content-Type":"application/json"},
//                "body":"…" | "body_file":"path", "content_length":N,
//                "stall_before_head_ms":N, "stall_after_head_ms":N,
//                "redirects":N, "drop_connection":false,
//                "pause_after":N, "pause_ms":N, "trickle_bytes":N, "trickle_ms":N}, …],
//    "default":{…}}
// Replies are used in order (a reply with "redirects":N is preceded by N
// redirects); then the default (404 when none).
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

#include "fake_https_server.hpp"
#include "record/json.hpp"

namespace fakes {

// One reply as the JSON script spells it; to_reply() turns it into what the server plays. Left as
// initialised it is a 200 with an empty body and no delays.
struct ScriptEntry {
  std::int32_t status = 200;
  std::string reason;
  std::map<std::string, std::string> headers;
  std::string body;
  std::string body_file;
  std::optional<std::uint64_t> content_length;
  std::uint32_t stall_before_head_ms = 0;
  std::uint32_t stall_after_head_ms = 0;
  std::uint32_t redirects = 0;
  bool drop_connection = false;
  std::optional<std::uint64_t> pause_after;
  std::uint32_t pause_ms = 0;
  std::uint32_t trickle_bytes = 0;
  std::uint32_t trickle_ms = 0;
};

// The second field is read from the key "default", a word C++ does not allow as a member name.
struct Script {
  std::vector<ScriptEntry> replies;
  std::optional<ScriptEntry> default_reply;
};

// The pointer argument is never read; its type alone picks the overload. The table is built on the
// first call and shared by later ones.
const lk::json::Record<ScriptEntry>& json_record(const ScriptEntry*) {
  using R = ScriptEntry;
  static const lk::json::Record<R> r = std::move(lk::json::Record<R>("ScriptEntry")
                                                     .defaulted("status", &R::status)
                                                     .defaulted("reason", &R::reason)
                                                     .defaulted("headers", &R::headers)
                                                     .defaulted("body", &R::body)
                                                     .defaulted("body_file", &R::body_file)
                                                     .optional("content_length", &R::content_length)
                                                     .defaulted("stall_before_head_ms", &R::stall_before_head_ms)
                                                     .defaulted("stall_after_head_ms", &R::stall_after_head_ms)
                                                     .defaulted("redirects", &R::redirects)
                                                     .defaulted("drop_connection", &R::drop_connection)
                                                     .optional("pause_after", &R::pause_after)
                                                     .defaulted("pause_ms", &R::pause_ms)
                                                     .defaulted("trickle_bytes", &R::trickle_bytes)
                                                     .defaulted("trickle_ms", &R::trickle_ms));
  return r;
}

const lk::json::Record<Script>& json_record(const Script*) {
  static const lk::json::Record<Script> r = std::move(lk::json::Record<Script>("Script")
                                                          .defaulted("replies", &Script::replies)
                                                          .optional("default", &Script::default_reply));
  return r;
}

// Reads in binary mode, so bytes arrive unchanged. An empty file gives an empty string; one that
// cannot be opened throws, which main() turns into exit code 1.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// `redirects` is not carried over, since main() turns it into queue entries of their own. The
// headers come from a map, so they are sent sorted by name, not in the script's order.
lk::test::ScriptedReply to_reply(const ScriptEntry& entry, const std::filesystem::path& base) {
  lk::test::ScriptedReply r;
  r.status = entry.status;
  r.reason = entry.reason;
  for (const auto& [k, v] : entry.headers) r.headers.emplace_back(k, v);
  // A named file wins over an inline body. A relative name is looked up under `base`; an absolute
  // one replaces it, as path's operator/ does.
  r.body = entry.body_file.empty() ? entry.body : read_file(base / entry.body_file);
  // Left unset when the script gives none, and the server then announces the real body size.
  if (entry.content_length) r.content_length = static_cast<std::size_t>(*entry.content_length);
  r.stall_before_head = std::chrono::milliseconds(entry.stall_before_head_ms);
  r.stall_after_head = std::chrono::milliseconds(entry.stall_after_head_ms);
  r.drop_connection = entry.drop_connection;
  if (entry.pause_after) r.pause_after = static_cast<std::size_t>(*entry.pause_after);
  r.pause_for = std::chrono::milliseconds(entry.pause_ms);
  r.trickle_bytes = entry.trickle_bytes;
  r.trickle_every = std::chrono::milliseconds(entry.trickle_ms);
  return r;
}

std::string request_line(const lk::test::RecordedRequest& req) {
  std::string out;
  {
    lk::json::Writer w(out);
    w.begin_object();
    w.key("method");
    w.string(req.method);
    w.key("path");
    w.string(req.path);
    w.key("query");
    w.string(req.query);
    w.key("has_query");
    w.boolean(req.has_query);
    w.key("headers");
    // Headers are written as pairs in an array rather than as an object, which keeps their order
    // and any repeated names.
    w.begin_array();
    for (const auto& [n, v] : req.headers) {
      w.begin_array();
      w.string(n);
      w.string(v);
      w.end_array();
    }
    w.end_array();
    w.key("body");
    w.string(req.body);
    w.end_object();
  }
  out.push_back('\n');
  return out;
}

}  // namespace fakes

int main(int argc, char** argv) {
  // Exit codes: 2 for wrong usage, 1 for an exception, 0 after a stop by signal.
  if (argc < 2) {
    std::cerr << "usage: lk-fake-https DIR [SCRIPT.json]\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // The signals that end the server are taken by sigwait below only.
  sigset_t stop_signals;
  // Blocked before the server exists, because new threads inherit the mask. Otherwise a signal
  // could be delivered to a server thread and end the process before sigwait() sees it.
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  try {
    std::filesystem::create_directories(dir);
    fakes::Script script;
    std::filesystem::path base = dir;
    if (argc > 2) {
      // Body files are found next to the script. For a bare "script.json" the parent path is
      // empty, so they are found from the working directory.
      base = std::filesystem::path(argv[2]).parent_path();
      script = lk::json::from_text<fakes::Script>(fakes::read_file(argv[2]));
    }
    // The callback runs on the connections' threads, several of which may log at once. The mutex
    // and path are declared before the server, so they outlive the threads that use them.
    std::mutex log_mutex;
    const std::filesystem::path log_path = dir / "requests.jsonl";
    lk::test::FakeHttpsServer::Options options;
    options.dir = dir;
    options.on_request = [&](const lk::test::RecordedRequest& req) {
      std::lock_guard l(log_mutex);
      // The stream is a temporary, so the line is written and the file closed when the statement
      // ends. The server calls this before it picks a reply, so a client that has its answer can
      // already find its request here. Appending keeps lines from an earlier run in the same
      // folder.
      std::ofstream(log_path, std::ios::app | std::ios::binary) << fakes::request_line(req);
    };
    lk::test::FakeHttpsServer server(options);
    for (const auto& entry : script.replies) {
      // With "redirects":2 this queues /hop/1, /hop/2 and then the reply, so the entry serves
      // three requests; with 0 it queues the reply alone. The whole script is in place before the
      // port is published.
      server.enqueue_redirects(static_cast<int>(entry.redirects), fakes::to_reply(entry, base));
    }
    if (script.default_reply) server.set_default(fakes::to_reply(*script.default_reply, base));
    {
      // Written under another name and closed, then renamed within the same folder, so a waiting
      // script never reads a half-written port.
      std::ofstream(dir / "port.tmp") << server.port() << "\n";
      std::filesystem::rename(dir / "port.tmp", dir / "port");
    }
    int sig = 0;
    // The main thread sleeps here while the server's threads do the work.
    sigwait(&stop_signals, &sig);
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "lk-fake-https: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
