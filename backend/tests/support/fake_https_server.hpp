#pragma once
// A scripted HTTP(S) server on 127.0.0.1 for tests of anything that talks
// to the network (GIPHY, downloads, feedback, updates). It listens on a
// port the system picks, speaks TLS with a certificate from a CA made for
// this server alone (TestCa; clients trust it through their extra CA file),
// records every request (method, path, raw query, headers, body) and
// answers each from its script: queued replies in order, then the handler,
// then the default reply. Every connection gets one answer and is closed.
//
//   FakeHttpsServer server;
//   server.enqueue(ScriptedReply::json(200, R"({"data":[]})"));
//   … client.send(server.url("/v1/gifs/trending?limit=1")) …
//   EXPECT_EQ(server.requests()[0].query, "limit=1");
//
// The same server runs as a process for shell tests: see fake_https_main.cpp.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "test_ca.hpp"

namespace lk::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: path and "?query"
  std::string path;
  std::string query;   // raw, without "?"; empty when none
  bool has_query = false;
  HeaderList headers;  // names as sent
  std::string body;

  // The first header of that name (ASCII case-insensitive).
  std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedReply {
  int status = 200;
  std::string reason;  // empty: the standard phrase, or "Unknown"
  HeaderList headers;
  std::string body;
  // The Content-Length sent; more than body.size() makes a short body.
  std::optional<std::size_t> content_length;
  std::chrono::milliseconds stall_before_head{0};  // after the request, before any byte
  std::chrono::milliseconds stall_after_head{0};   // between head and body
  bool hold = false;                // wait for release() before answering
  bool drop_connection = false;     // close without answering
  // The body in parts: after `pause_after` bytes of it, a wait of
  // `pause_for` (or, with `hold_mid_body`, for release()) before the rest;
  // and `trickle_bytes` at a time, `trickle_every` apart (0: all at once).
  std::optional<std::size_t> pause_after;
  std::chrono::milliseconds pause_for{0};
  bool hold_mid_body = false;
  std::size_t trickle_bytes = 0;
  std::chrono::milliseconds trickle_every{0};

  static ScriptedReply json(int status, std::string body);
  static ScriptedReply text(int status, std::string body);
  static ScriptedReply redirect(std::string location, int status = 302);
  // `data` as one chunk of a chunked body: an answer that states no length.
  static ScriptedReply chunked(int status, const std::string& data);
};

class FakeHttpsServer {
 public:
  struct Options {
    bool tls = true;
    std::filesystem::path dir;  // where the CA files go; a new temporary folder when empty
    // Called with each request once it is recorded (from the server's threads).
    std::function<void(const RecordedRequest&)> on_request;
  };

  FakeHttpsServer();
  explicit FakeHttpsServer(Options options);
  ~FakeHttpsServer();
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;

  int port() const { return port_; }
  // "https://127.0.0.1:<port>" (or http://).
  std::string base_url() const;
  std::string url(std::string_view target) const { return base_url() + std::string(target); }
  const std::filesystem::path& ca_file() const { return ca_.ca_file; }

  void enqueue(ScriptedReply reply);
  // `n` redirects in a row ("/hop/1" … "/hop/n"), then `final_reply`.
  void enqueue_redirects(int n, ScriptedReply final_reply, int status = 302);
  void set_handler(std::function<std::optional<ScriptedReply>(const RecordedRequest&)> handler);
  void set_default(ScriptedReply reply);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Waits until at least `n` requests have been recorded.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Lets one held request (now or later) go on; release_all lets every one.
  void release();
  void release_all();

  // Stops listening, breaks open connections and joins the threads.
  void stop();

  // A port on 127.0.0.1 where nothing listens (connections are refused).
  static int closed_port();

 private:
  struct Tls;
  void accept_loop();
  void serve(int fd);
  ScriptedReply pick(const RecordedRequest& req);
  // Waits `d` (or for release when `hold`); false when the server stops.
  bool wait(std::chrono::milliseconds d);
  bool wait_for_release();
  // Writes the reply's body through `write` as its pause and trickle ask;
  // false when the server stops or the connection breaks.
  bool send_body(const std::function<bool(std::string_view)>& write, const ScriptedReply& reply);

  Options options_;
  std::filesystem::path owned_dir_;
  TestCa ca_;
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  int port_ = 0;

  mutable std::mutex m_;
  mutable std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<ScriptedReply> queue_;
  std::size_t queue_next_ = 0;
  std::function<std::optional<ScriptedReply>(const RecordedRequest&)> handler_;
  ScriptedReply default_;
  std::vector<RecordedRequest> requests_;
  std::size_t releases_ = 0;
  bool release_all_ = false;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace lk::test
