#pragma once
// The program's one HTTP client (libcurl + OpenSSL). Requests are blocking
// and meant for worker threads; one Client may serve many threads at once
// and shares connections, DNS answers and TLS sessions between them.
//
//   http::Client client;                        // default configuration
//   http::Request req;
//   req.url = "https://api.example.com/v1/x?" + http::form_encode(pairs);
//   req.total_timeout = std::chrono::seconds(15);
//   lk::Result<http::Response> r = client.send(req);
//   if (!r) return lk::fail(r.error());          // "error sending request for url (…)"
//   if (r->body_error) …                         // head arrived, body did not
//
// Failures before a response head is in are the Result's error text, in the
// form "<kind>[ for url (<address without query>)]" (error_text below). A
// response whose body then fails still comes back, with `body_error` set, so
// callers can tell a bad status from a broken body. No text this module
// makes ever holds a URL's query or fragment.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace lk::http {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Millis = std::chrono::milliseconds;

// What can go wrong, in the words the program shows.
enum class ErrorKind {
  Builder,   // "builder error": bad URL, refused scheme or host, bad header
  Request,   // "error sending request": no response head (DNS, connect, TLS, time-out, …)
  Redirect,  // "error following redirect": too many, or to a refused address
  Body,      // "request or response body error": the body broke off or timed out
  Decode,    // "error decoding response body": the caller could not read the body
  TooLarge,  // "response body too large": over the request's body limit
  Write,     // "error writing response body": the body's file descriptor failed
};

std::string_view error_kind_text(ErrorKind kind);
// The kind's text, then " for url (" address-without-query ")" when an
// address is given.
std::string error_text(ErrorKind kind, std::string_view url);

// "429 Too Many Requests"; a code without a standard phrase gets
// "<unknown status code>" in its place.
std::string status_text(int code);
// The standard reason phrase, or empty.
std::string_view reason_phrase(int code);

// Which addresses a request may reach (also checked for every redirect).
enum class Protocols {
  HttpsOnly,
  HttpsOrLoopbackHttp,  // plain http only to 127.0.0.0/8, ::1 or localhost (tests)
  HttpOrHttps,
};

// Why an exchange failed, for callers that tell it in words of their own;
// the error texts are the same whatever the cause.
enum class Cause {
  Other,        // TLS, a connection that broke, a refused address, …
  Unreachable,  // the name did not resolve or nothing took the connection
  TimedOut,     // a time-out ran out: the whole exchange's, a connection's or the stall one
  Cancelled,    // Request::cancel was set
};

// Whether a request under `protocols` may go to the absolute `url`: the
// rule send() applies to the first address and to every redirect. For
// callers that refuse an address with a text of their own before sending.
bool allows(Protocols protocols, std::string_view url);

struct Redirects {
  bool follow = true;
  int max = 10;  // a redirect after this many in a row fails
  static Redirects none() { return {false, 0}; }  // 3xx answers come back as they are
  static Redirects at_most(int n) { return {true, n}; }
};

// What to do with a response's body; chosen per response by
// Request::on_head, else Request::body_plan.
struct BodyPlan {
  static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
  // A body is read whole into memory (or a descriptor) only up to a limit:
  // a request that sets none takes at most this much, so that no answer,
  // whatever length it states or sends, can fill the program's memory.
  static constexpr std::uint64_t kDefaultLimit = std::uint64_t{1} << 20;  // 1 MiB
  bool read = true;                    // false: stop after the head (the body is empty)
  std::uint64_t limit = kDefaultLimit;  // bytes kept at most
  // Over the limit: keep the first `limit` bytes and stop; else TooLarge,
  // as soon as the head is in when its Content-Length is over the limit.
  bool truncate = false;
  int fd = -1;                      // write the body to this descriptor instead of Response::body
};

// The plan of most requests: the body of a 2xx answer, up to `limit` bytes
// (over it: TooLarge); any other answer's body is not read.
std::function<BodyPlan(int status, const Headers& headers)> success_body(std::uint64_t limit);

struct Request {
  std::string method = "GET";   // "POST" sends `body`
  std::string url;              // absolute, query included
  Headers headers;              // sent as given, after the defaults ("accept: */*")
  std::string body;

  std::optional<Millis> total_timeout;    // the whole exchange, redirects and body included
  std::optional<Millis> connect_timeout;  // each connection set-up
  std::optional<Millis> stall_timeout;    // no header or body byte in or out for this long (checked about once a second)
  Redirects redirects;
  Protocols protocols = Protocols::HttpsOnly;

  BodyPlan body_plan;
  // Called once the final head is in (after redirects); its plan replaces
  // `body_plan` for that response.
  std::function<BodyPlan(int status, const Headers& headers)> on_head;

  // Set (from any thread) to abandon the exchange; it then fails like a
  // broken connection, with the cause Cancelled.
  const std::atomic<bool>* cancel = nullptr;

  // Called on the sending thread as the final response's body comes in: the
  // bytes received so far and the length its head states (none when it
  // states none). At most about ten times a second, and once as the stated
  // length is reached.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> on_progress;
};

struct BodyError {
  ErrorKind kind;    // Body, TooLarge or Write
  std::string text;  // error_text(kind, url)
  Cause cause = Cause::Other;
};

struct Response {
  int status = 0;
  Headers headers;          // of the final response, names as sent
  std::string body;         // empty when the plan wrote to a descriptor or did not read
  std::uint64_t body_bytes = 0;  // bytes received (and kept or written)
  bool truncated = false;   // the plan's limit cut the body short on purpose
  std::optional<BodyError> body_error;
  std::string url;          // the address that answered (last redirect), query included
  int redirects = 0;        // how many were followed

  bool success() const { return status >= 200 && status <= 299; }
  // The first header of that name (ASCII case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct ClientOptions {
  // PEM certificates trusted besides the system's (the tests' own CA).
  // TLS verification itself is never switched off.
  std::string extra_ca_file;
  // Defaults for requests that set none.
  std::optional<Millis> total_timeout;
  std::optional<Millis> connect_timeout;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // `cause`, when given, is set to why a failure (an error result) came.
  lk::Result<Response> send(const Request& request, Cause* cause = nullptr) const;

  const ClientOptions& options() const { return options_; }

 private:
  struct Shared;
  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace lk::http
