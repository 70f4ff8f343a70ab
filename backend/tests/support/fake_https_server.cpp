/*
 * Accepts connections on a loopback socket, with TLS unless the options turn it off, and plays one
 * scripted answer on each. An acceptor thread gives each connection a thread of its own, which
 * reads a request, records it, picks a reply and sends it with the delays asked for. Tests and
 * these threads share state under one mutex, and one condition variable wakes those waiting for
 * requests, for a release or for the stop. stop() ends the waits and breaks the sockets before it
 * joins, so a reply on hold does not keep the server alive.
 */
#include "fake_https_server.hpp"

#include "text/text.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace lk::test {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Returns a listening descriptor that the caller must close, and puts its port number in `port`.
int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("fake server: socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname() reads the choice back below.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("fake server: bind/listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

std::filesystem::path make_temp_dir() {
  // mkdtemp() replaces the X's in place, so this must be a writable array.
  char tmpl[] = "/tmp/lk-fake-https-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("fake server: mkdtemp");
  return tmpl;
}

// One connection's byte stream, with or without TLS.
struct Stream {
  // Neither the descriptor nor the TLS object is owned here; serve() frees both.
  int fd;
  SSL* ssl = nullptr;

  long read(char* buf, int n) { return ssl ? SSL_read(ssl, buf, n) : ::recv(fd, buf, n, 0); }
  // Goes on after a partial write until all is sent, and gives false once the connection fails.
  // Empty data succeeds without a call to the socket.
  bool write(std::string_view data) {
    while (!data.empty()) {
      const long w = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                         : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (w <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(w));
    }
    return true;
  }
};

// Takes the head without its closing blank line. The target lies between the first and the last
// space: "GET /a?x=1 HTTP/1.1" gives the target "/a?x=1", path "/a" and query "x=1".
bool parse_head(std::string_view head, RecordedRequest& req) {
  const auto line_end = head.find("\r\n");
  const std::string_view first = head.substr(0, line_end);
  const auto sp1 = first.find(' ');
  const auto sp2 = first.rfind(' ');
  // No space at all, or just one, means there is no target between two spaces.
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  req.method = std::string(first.substr(0, sp1));
  req.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
  const auto q = req.target.find('?');
  req.path = req.target.substr(0, q);
  // "/a?" has a query that is empty, while "/a" has none; has_query tells them apart.
  if (q != std::string::npos) {
    req.has_query = true;
    req.query = req.target.substr(q + 1);
  }
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    // The last header line has no line break, as the caller cuts the head before it.
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (lk::text::ascii_iequals(n, name)) return v;
  return std::nullopt;
}

ScriptedReply ScriptedReply::json(int status, std::string body) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

ScriptedReply ScriptedReply::text(int status, std::string body) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  r.body = std::move(body);
  return r;
}

ScriptedReply ScriptedReply::redirect(std::string location, int status) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}};
  return r;
}

// The size line is hexadecimal: 26 bytes of data start with "1a", and the "0" chunk ends the body.
// The header set here makes serve() leave out Content-Length. Pauses and trickling count bytes of
// this encoded body, size lines included.
ScriptedReply ScriptedReply::chunked(int status, const std::string& data) {
  ScriptedReply r;
  r.status = status;
  r.headers = {{"Transfer-Encoding", "chunked"}};
  char size[16];
  std::snprintf(size, sizeof size, "%zx", data.size());
  r.body = std::string(size) + "\r\n" + data + "\r\n0\r\n\r\n";
  return r;
}

// Defined here so that the header needs no OpenSSL types.
struct FakeHttpsServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() {
    if (ctx) SSL_CTX_free(ctx);
  }
};

FakeHttpsServer::FakeHttpsServer() : FakeHttpsServer(Options{}) {}

FakeHttpsServer::FakeHttpsServer(Options options) : options_(std::move(options)) {
  // A client that hangs up mid-answer must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  std::filesystem::path dir = options_.dir;
  if (dir.empty()) dir = owned_dir_ = make_temp_dir();
  ca_ = TestCa::create(dir);
  if (options_.tls) {
    tls_ = std::make_unique<Tls>();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx || SSL_CTX_use_certificate_file(tls_->ctx, ca_.cert_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->ctx, ca_.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("fake server: TLS set-up");
    }
  }
  default_ = ScriptedReply::text(404, "no scripted reply");
  listen_fd_ = listen_on_loopback(port_);
  // Started last, since a connection may be served at once and needs the socket, TLS context and
  // default reply set above.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeHttpsServer::~FakeHttpsServer() {
  // The threads must be gone before the folder is. Only a folder made by the constructor is
  // removed; one named in the options stays.
  stop();
  if (!owned_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(owned_dir_, ec);
  }
}

std::string FakeHttpsServer::base_url() const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeHttpsServer::enqueue(ScriptedReply reply) {
  std::lock_guard l(m_);
  queue_.push_back(std::move(reply));
}

// Redirects are ordinary queue entries, used in order of arrival whatever path the client asks
// for.
void FakeHttpsServer::enqueue_redirects(int n, ScriptedReply final_reply, int status) {
  for (int i = 1; i <= n; ++i) enqueue(ScriptedReply::redirect("/hop/" + std::to_string(i), status));
  enqueue(std::move(final_reply));
}

void FakeHttpsServer::set_handler(std::function<std::optional<ScriptedReply>(const RecordedRequest&)> handler) {
  std::lock_guard l(m_);
  handler_ = std::move(handler);
}

void FakeHttpsServer::set_default(ScriptedReply reply) {
  std::lock_guard l(m_);
  default_ = std::move(reply);
}

std::vector<RecordedRequest> FakeHttpsServer::requests() const {
  std::lock_guard l(m_);
  return requests_;
}

std::size_t FakeHttpsServer::request_count() const {
  std::lock_guard l(m_);
  return requests_.size();
}

bool FakeHttpsServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock l(m_);
  return cv_.wait_for(l, timeout, [&] { return requests_.size() >= n; });
}

void FakeHttpsServer::release() {
  {
    std::lock_guard l(m_);
    // A count rather than a flag, so a release made before a reply reaches its hold is kept for
    // it. All waiters are woken because they share one condition variable and wait for different
    // things.
    ++releases_;
  }
  cv_.notify_all();
}

void FakeHttpsServer::release_all() {
  {
    std::lock_guard l(m_);
    release_all_ = true;
  }
  cv_.notify_all();
}

void FakeHttpsServer::stop() {
  {
    std::lock_guard l(m_);
    // Makes a second call harmless, such as the destructor's after an explicit stop().
    if (stopping_) return;
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    // Shut down, not closed: this wakes a thread blocked on the socket, while the number stays
    // taken until that thread closes it. done() removes and closes under the same lock, so no
    // number in the list can belong to another file by now.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  cv_.notify_all();
  // Only the acceptor adds to threads_, so once it has ended the list is complete.
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listen_fd_);
  std::vector<std::thread> threads;
  {
    std::lock_guard l(m_);
    // Joined outside the lock, because each connection's thread needs the mutex to finish.
    threads.swap(threads_);
  }
  for (auto& t : threads) t.join();
}

int FakeHttpsServer::closed_port() {
  int port = 0;
  const int fd = listen_on_loopback(port);
  ::close(fd);
  return port;
}

void FakeHttpsServer::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // Checking and registering under one lock means that a new connection is either in open_fds_
    // when stop() walks it or is closed here.
    std::lock_guard l(m_);
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) continue;
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

// True after the full time, false as soon as the server stops. Zero or less returns true at once,
// without looking at the stop flag.
bool FakeHttpsServer::wait(std::chrono::milliseconds d) {
  if (d.count() <= 0) return true;
  std::unique_lock l(m_);
  return !cv_.wait_for(l, d, [&] { return stopping_; });
}

bool FakeHttpsServer::wait_for_release() {
  std::unique_lock l(m_);
  cv_.wait(l, [&] { return stopping_ || release_all_ || releases_ > 0; });
  // A stop wins over a release. Otherwise one count is used up, so a single release() lets one of
  // two held replies go; after release_all() nothing is counted.
  if (stopping_) return false;
  if (!release_all_) --releases_;
  return true;
}

// With 10 bytes, trickle_bytes 4 and pause_after 6, it writes 4, 2 and 4 bytes: a trickle wait
// follows each of the first two, and the pause comes before the last.
bool FakeHttpsServer::send_body(const std::function<bool(std::string_view)>& write, const ScriptedReply& reply) {
  const std::string_view body = reply.body;
  const std::size_t pause_at = reply.pause_after.value_or(std::string_view::npos);
  std::size_t sent = 0;
  while (sent < body.size()) {
    if (sent == pause_at && !(reply.hold_mid_body ? wait_for_release() : wait(reply.pause_for))) return false;
    std::size_t n = body.size() - sent;
    if (reply.trickle_bytes > 0) n = std::min(n, reply.trickle_bytes);
    // Cuts the part so that `sent` lands exactly on the pause point, which the equality test above
    // needs. A point at or past the end of the body is never reached, so it causes no pause.
    if (sent < pause_at) n = std::min(n, pause_at - sent);
    if (!write(body.substr(sent, n))) return false;
    sent += n;
    if (reply.trickle_bytes > 0 && sent < body.size() && !wait(reply.trickle_every)) return false;
  }
  return true;
}

ScriptedReply FakeHttpsServer::pick(const RecordedRequest& req) {
  std::function<std::optional<ScriptedReply>(const RecordedRequest&)> handler;
  {
    std::lock_guard l(m_);
    // Taken under the lock, so two connections never get the same entry.
    if (queue_next_ < queue_.size()) return queue_[queue_next_++];
    handler = handler_;
  }
  if (handler) {
    // Called without the lock, so a handler may use the server's own methods, such as requests()
    // or enqueue(). An empty result falls through to the default.
    if (auto r = handler(req)) return *r;
  }
  std::lock_guard l(m_);
  return default_;
}

void FakeHttpsServer::serve(int fd) {
  Stream s{fd};
  // Each way out of serve() must call this exactly once, as it frees the TLS object and closes the
  // socket.
  auto done = [&] {
    if (s.ssl) {
      SSL_shutdown(s.ssl);
      SSL_free(s.ssl);
    }
    std::lock_guard l(m_);
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
  };
  if (tls_) {
    s.ssl = SSL_new(tls_->ctx);
    SSL_set_fd(s.ssl, fd);
    // A client that rejects the certificate ends up here, and no request is recorded.
    if (SSL_accept(s.ssl) != 1) {
      ERR_clear_error();
      done();
      return;
    }
  }
  // The request head, then as much body as Content-Length announces.
  std::string data;
  char buf[16384];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const long n = s.read(buf, sizeof buf);
    // A connection that ends before the blank line, or a head that has grown past 1 MiB (1 << 20
    // bytes), is dropped unrecorded.
    if (n <= 0 || data.size() > (1u << 20)) {
      done();
      return;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  RecordedRequest req;
  if (!parse_head(std::string_view(data).substr(0, head_end), req)) {
    done();
    return;
  }
  std::size_t want = 0;
  if (auto cl = req.header("content-length")) want = std::strtoul(cl->c_str(), nullptr, 10);
  // Part of the body may have arrived with the head; the loop below reads only what is still to
  // come.
  req.body = data.substr(head_end + 4);
  while (req.body.size() < want) {
    const long n = s.read(buf, sizeof buf);
    // A client that stops early still gets its request recorded, with the shorter body.
    if (n <= 0) break;
    req.body.append(buf, static_cast<std::size_t>(n));
  }
  {
    std::lock_guard l(m_);
    // Recorded before any reply is sent, so a test whose client has its answer will find the
    // request in requests().
    requests_.push_back(req);
  }
  cv_.notify_all();
  if (options_.on_request) options_.on_request(req);

  ScriptedReply reply = pick(req);
  // Hold, then stall, then drop: a dropped connection can thus be held or delayed first.
  if ((reply.hold && !wait_for_release()) || !wait(reply.stall_before_head) || reply.drop_connection) {
    done();
    return;
  }
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                     (reply.reason.empty() ? std::string(reply.status == 200 ? "OK" : "Reason") : reply.reason) +
                     "\r\n";
  for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
  // A reply that names its own transfer coding sends its body as it is, without a length.
  const bool coded = std::any_of(reply.headers.begin(), reply.headers.end(),
                                 [](const auto& h) { return h.first == "Transfer-Encoding"; });
  // The test above compares the name exactly, so a reply must spell it "Transfer-Encoding" to go
  // without a length.
  if (!coded)
    head += "Content-Length: " + std::to_string(reply.content_length.value_or(reply.body.size())) + "\r\n";
  head += "Connection: close\r\n\r\n";
  if (s.write(head) && wait(reply.stall_after_head)) send_body([&](std::string_view d) { return s.write(d); }, reply);
  done();
}

}  // namespace lk::test
