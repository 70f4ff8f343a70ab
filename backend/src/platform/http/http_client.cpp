/*
 * Sends HTTP requests through libcurl and follows redirects itself, one pass of the loop in
 * Client::send for each hop. A pass takes a pooled handle, points curl's callbacks at a new
 * Transfer and runs the exchange; the callbacks gather the head and body there and note a stop
 * reason before they make curl abort. That reason is therefore looked at before curl's own result
 * code. Sends of one client share the handle pool, the DNS cache and the TLS sessions, guarded by
 * mutexes.
 */
#include "platform/http/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/fd_write.hpp"
#include "platform/http/url.hpp"
#include "text/text.hpp"

namespace lk::http {

using text::ascii_iequals;

using Clock = std::chrono::steady_clock;

std::string_view error_kind_text(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Builder: return "builder error";
    case ErrorKind::Request: return "error sending request";
    case ErrorKind::Redirect: return "error following redirect";
    case ErrorKind::Body: return "request or response body error";
    case ErrorKind::Decode: return "error decoding response body";
    case ErrorKind::TooLarge: return "response body too large";
    case ErrorKind::Write: return "error writing response body";
  }
  return "error";
}

// With an empty `url` the text is the kind alone, such as "response body too large"; otherwise the
// address is added in the form address_for_text gives it.
std::string error_text(ErrorKind kind, std::string_view url) {
  std::string out(error_kind_text(kind));
  if (!url.empty()) {
    out += " for url (";
    out += address_for_text(url);
    out += ")";
  }
  return out;
}

// An unlisted code gives an empty view, which status_text uses to choose its substitute.
std::string_view reason_phrase(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

// 404 gives "404 Not Found"; 299, which has no phrase here, gives "299 <unknown status code>".
std::string status_text(int code) {
  std::string out = std::to_string(code);
  out.push_back(' ');
  const std::string_view phrase = reason_phrase(code);
  out.append(phrase.empty() ? std::string_view("<unknown status code>") : phrase);
  return out;
}

namespace {

bool token_char(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  // strchr also finds the terminating NUL of its string, so c == 0 has to be ruled out separately.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

// The name must be a non-empty token. In the value, CR or LF would end the header line early, and
// a NUL would cut off the C string handed to curl.
bool valid_header(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!token_char(c)) return false;
  for (unsigned char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Whether `parts` may be reached under `p`.
bool allowed(const UrlParts& parts, Protocols p) {
  if (parts.scheme == "https") return true;
  if (parts.scheme != "http") return false;
  switch (p) {
    case Protocols::HttpsOnly: return false;
    case Protocols::HttpsOrLoopbackHttp: return is_loopback_host(parts.host);
    case Protocols::HttpOrHttps: return true;
  }
  return false;
}

// Curl has no setting for loopback only, so HttpsOrLoopbackHttp also yields "http,https" here. The
// narrower rule is kept by `allowed`, which send applies to the first address and to each redirect
// target.
const char* curl_protocols(Protocols p) { return p == Protocols::HttpsOnly ? "https" : "http,https"; }

bool is_redirect_status(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// Curl's global setup has to come before its other calls. call_once makes clients created at the
// same time on several threads wait for the one setup.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Curl calls this while it sets up TLS. The file's certificates are added to those already in the
// store, and an error code returned here fails the connection.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* path) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!store || X509_STORE_load_file(store, static_cast<const char*>(path)) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

// Why a transfer was stopped by our own callbacks.
enum class Stop { None, Redirect, NoBody, Limit, TooLarge, WriteFailed, Stalled, Cancelled };

// The state of one exchange (one hop) while curl runs it.
struct Transfer {
  // Borrowed from the caller of send, which outlives the exchange. It is the request as first
  // given, even after a redirect has changed the method.
  const Request* req = nullptr;
  bool follow_redirects = false;

  int status = 0;
  Headers headers;
  bool head_done = false;
  BodyPlan plan;

  std::string body;
  // Counts the body bytes kept, whether they went to `body` or to the plan's descriptor, and never
  // exceeds the plan's limit.
  std::uint64_t bytes = 0;
  bool truncated = false;
  Stop stop = Stop::None;

  // Starts when the Transfer is made, so the time spent connecting counts towards a stall as well.
  Clock::time_point last_activity = Clock::now();
  curl_off_t last_down = 0, last_up = 0;
  std::optional<std::uint64_t> total;  // the final head's stated body length
  std::optional<Clock::time_point> last_progress;
  std::uint64_t reported = 0;  // the bytes Request::on_progress was last told
};

// How often Request::on_progress is told at most.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

// Tells the caller the body's bytes: at once the first time and when the
// stated length is reached, else once the interval has passed (bytes held
// back by it are told by the next call, also from the idle callback).
void report_progress(Transfer& t) {
  // `reported` starts at zero, so an empty body is never reported.
  if (!t.req->on_progress || !t.head_done || t.bytes == t.reported) return;
  const auto now = Clock::now();
  // With no stated length and data arriving at 0, 40 and 110 ms, the caller is told at 0 and at
  // 110 ms, the second time with the bytes of 40 ms included.
  if (t.last_progress && now - *t.last_progress < kProgressEvery && !(t.total && t.bytes >= *t.total)) return;
  t.last_progress = now;
  t.reported = t.bytes;
  t.req->on_progress(t.bytes, t.total);
}

// The stop reason goes first: when a callback aborts the transfer, curl's code says only that it
// was aborted, not whether by a cancel or a stall.
Cause cause_of(CURLcode rc, Stop stop) {
  if (stop == Stop::Cancelled) return Cause::Cancelled;
  if (stop == Stop::Stalled || rc == CURLE_OPERATION_TIMEDOUT) return Cause::TimedOut;
  if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY || rc == CURLE_COULDNT_CONNECT)
    return Cause::Unreachable;
  return Cause::Other;
}

void parse_status_line(std::string_view line, Transfer& t) {
  // "HTTP/1.1 200 OK" / "HTTP/2 200"
  const auto sp = line.find(' ');
  if (sp == std::string_view::npos) return;
  int code = 0;
  // At most three digits are read: in "HTTP/1.1 200 OK" the space is at 8, so `i` runs from 9 to
  // 11 and the code becomes 200.
  std::size_t i = sp + 1;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i < sp + 4) code = code * 10 + (line[i++] - '0');
  t.status = code;
  // Each status line starts a new head, so headers of an interim answer such as 103 do not mix
  // with those of the final one.
  t.headers.clear();
}

// The body's length as its head states it: none when it is sent in chunks,
// gives no length or one that is no plain number.
std::optional<std::uint64_t> content_length(const Headers& headers) {
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : headers) {
    // Tested for each header, so a transfer encoding overrules a length that came before it. Of
    // several lengths the first counts.
    if (ascii_iequals(name, "transfer-encoding")) return std::nullopt;
    if (!ascii_iequals(name, "content-length") || length) continue;
    // Nineteen digits stay below 2^64 (about 1.8 * 10^19), so the sum below cannot overflow.
    if (value.empty() || value.size() > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + std::uint64_t(c - '0');
    }
    length = n;
  }
  return length;
}

// Curl calls this once for each header line. Returning anything but the line's length aborts the
// transfer, which is how the zero returns below end an exchange early.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  t.last_activity = Clock::now();
  if (t.head_done) return len;  // trailers
  std::string_view line(data, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.rfind("HTTP/", 0) == 0) {
    parse_status_line(line, t);
    return len;
  }
  if (!line.empty()) {
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      t.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return len;
  }
  // The blank line: a head is complete. Interim (1xx) heads are passed over.
  if (t.status >= 100 && t.status < 200) return len;
  t.head_done = true;
  // A redirect status without a Location header falls through and is handed to the caller as an
  // ordinary response.
  if (t.follow_redirects && is_redirect_status(t.status)) {
    for (const auto& [name, value] : t.headers) {
      if (ascii_iequals(name, "location")) {
        t.stop = Stop::Redirect;
        return 0;
      }
    }
  }
  // on_head, when set, replaces the request's own body_plan. It is not called for a redirect that
  // is about to be followed.
  t.plan = t.req->on_head ? t.req->on_head(t.status, t.headers) : t.req->body_plan;
  if (!t.plan.read) {
    t.stop = Stop::NoBody;
    return 0;
  }
  // The answer to HEAD may state the length of a body that is not sent. Leaving `total` empty
  // keeps such an answer from being refused as too large.
  if (t.req->method != "HEAD") t.total = content_length(t.headers);
  // A body that says it is over the limit is refused before a byte of it
  // is read; one without a length is still held to the limit as it comes.
  if (!t.plan.truncate && t.total && *t.total > t.plan.limit) {
    t.stop = Stop::TooLarge;
    return 0;
  }
  return len;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  std::size_t keep = len;
  bool over = false;
  // The subtraction cannot wrap, since `bytes` never passes the limit. With a limit of 1000, 900
  // bytes kept and a chunk of 300, a truncating plan keeps 100 and stops; otherwise the whole
  // chunk is refused. A chunk of exactly 100 fits and does not count as truncated.
  if (t.plan.limit - t.bytes < len) {
    if (!t.plan.truncate) {
      t.stop = Stop::TooLarge;
      return 0;
    }
    keep = static_cast<std::size_t>(t.plan.limit - t.bytes);
    over = true;
  }
  // With a descriptor in the plan the data goes straight there and `body` stays empty. The
  // descriptor is not closed here.
  if (t.plan.fd >= 0) {
    if (lk::write_all(t.plan.fd, std::string_view(data, keep)) != 0) {
      t.stop = Stop::WriteFailed;
      return 0;
    }
  } else {
    t.body.append(data, keep);
  }
  t.bytes += keep;
  report_progress(t);
  // Done after the kept part has been stored and reported, so the caller has the data up to the
  // limit when the transfer stops.
  if (over) {
    t.truncated = true;
    t.stop = Stop::Limit;
    return 0;
  }
  return len;
}

// Curl calls this during the transfer and also while nothing arrives, which is what lets a cancel
// or a stall be noticed on a silent connection. A nonzero return aborts.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  report_progress(t);
  if (t.req->cancel && t.req->cancel->load()) {
    t.stop = Stop::Cancelled;
    return 1;
  }
  const auto now = Clock::now();
  // Movement in either direction resets the stall clock, so a long upload is not taken for a stall
  // while the server is still silent.
  if (down != t.last_down || up != t.last_up) {
    t.last_down = down;
    t.last_up = up;
    t.last_activity = now;
  } else if (t.req->stall_timeout && now - t.last_activity > *t.req->stall_timeout) {
    t.stop = Stop::Stalled;
    return 1;
  }
  return 0;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A change of scheme or port alone makes another origin: going from http to https on the same host
// drops the credentials too.
bool same_origin(const UrlParts& a, const UrlParts& b) {
  return a.scheme == b.scheme && ascii_iequals(a.host, b.host) && a.port == b.port;
}

}  // namespace

// Names are compared without regard to case, and the first match wins when a header is repeated.
std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (ascii_iequals(n, name)) return v;
  return std::nullopt;
}

// What the sends of one client have in common: curl's share object with its locks, and a pool of
// idle handles.
struct Client::Shared {
  CURLSH* share = nullptr;
  // One mutex for each kind of shared data, indexed by the kind curl passes in. Shared and
  // exclusive access are both served by an exclusive lock.
  std::mutex locks[CURL_LOCK_DATA_LAST];
  // Guards `idle` only; a handle that has been taken belongs to one send until it is given back.
  std::mutex pool_mutex;
  std::vector<CURL*> idle;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Shared*>(self)->locks[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Shared*>(self)->locks[data].unlock(); }

  Shared() {
    share = curl_share_init();
    // Without a share object `share` stays null, and handles then work with caches of their own.
    if (share) {
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
      curl_share_setopt(share, CURLSHOPT_USERDATA, this);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
  }
  ~Shared() {
    // The handles go first: curl refuses to free a share object while handles are still attached
    // to it, and a reset does not detach them.
    for (CURL* h : idle) curl_easy_cleanup(h);
    if (share) curl_share_cleanup(share);
  }

  // A handle of this client's (idle ones keep their open connections).
  CURL* take() {
    {
      std::lock_guard l(pool_mutex);
      if (!idle.empty()) {
        // The handle returned last is taken first, as its connections are the most likely to be
        // still open.
        CURL* h = idle.back();
        idle.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }
  void give_back(CURL* h) {
    // Clears the options, among them pointers to the finished send's buffers and Transfer, but
    // keeps open connections and the shared caches.
    curl_easy_reset(h);
    std::lock_guard l(pool_mutex);
    // At most four handles stay idle; one more coming back is closed with its connections.
    if (idle.size() < 4) {
      idle.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }
};

Client::Client(ClientOptions options) : options_(std::move(options)) {
  // Has to precede Shared, whose constructor already calls into curl.
  init_curl_once();
  shared_ = std::make_unique<Shared>();
}

Client::~Client() = default;

lk::Result<Response> Client::send(const Request& request, Cause* cause) const {
  const std::string& origin_url = request.url;
  // `cause` is written only when send itself fails. A body that breaks off after the head leaves
  // it untouched and carries its cause in response.body_error.
  auto failure = [&](ErrorKind kind, Cause why = Cause::Other) {
    if (cause) *cause = why;
    return lk::fail(error_text(kind, origin_url));
  };

  auto first = parse_url(origin_url);
  if (!first) {
    if (cause) *cause = Cause::Other;
    return lk::fail(error_text(ErrorKind::Builder, ""));
  }
  if (!allowed(*first, request.protocols)) return failure(ErrorKind::Builder);
  for (const auto& [name, value] : request.headers)
    if (!valid_header(name, value)) return failure(ErrorKind::Builder);

  // A timeout given with the request outranks the client's.
  const auto total = request.total_timeout ? request.total_timeout : options_.total_timeout;
  const auto connect = request.connect_timeout ? request.connect_timeout : options_.connect_timeout;
  const bool has_deadline = total.has_value();
  const Clock::time_point deadline = has_deadline ? Clock::now() + *total : Clock::time_point::max();

  // Working copies, because a redirect may change the method, drop the body or remove headers
  // while the request itself stays as given.
  std::string method = request.method;
  std::string body = request.body;
  Headers headers = request.headers;
  std::string url = origin_url;
  UrlParts here = *first;
  // Lives outside the loop so that its redirect count carries over from hop to hop.
  Response response;

  for (;;) {
    Transfer t;
    t.req = &request;
    t.follow_redirects = request.redirects.follow;
    t.plan = request.body_plan;

    CURL* h = shared_->take();
    if (!h) return failure(ErrorKind::Request);
    // Gives the handle back on every way out of the pass, `continue` included. It is declared
    // after `t`, so the handle is reset before the Transfer it points to is destroyed.
    struct Handback {
      Shared* s;
      CURL* h;
      ~Handback() { s->give_back(h); }
    } handback{shared_.get(), h};

    std::unique_ptr<curl_slist, SlistDeleter> list;
    auto append = [&](const std::string& line) {
      // Later appends return the same head, and resetting the pointer to that would free the list
      // in use. A null result leaves the list as it was.
      curl_slist* head = curl_slist_append(list.get(), line.c_str());
      if (head && head != list.get()) list.reset(head);  // the first entry makes the list
    };
    // Curl takes "Name:" without a value as an order to leave the header out; "Name;" is its form
    // for sending one with an empty value.
    for (const auto& [name, value] : headers) append(value.empty() ? name + ";" : name + ": " + value);
    append("Expect:");  // no 100-continue round trip for bodies

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, curl_protocols(request.protocols));
    // Curl must not follow redirects itself, or their targets would escape the protocol check and
    // the removal of credentials below.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SHARE, shared_->share);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    // Loopback addresses are reached directly, even when the environment names a proxy.
    if (is_loopback_host(here.host)) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    if (method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      // POSTFIELDS makes the request a POST, so other methods, such as PUT, only have their name
      // replaced.
      if (method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
      // The size is given explicitly so that a body may hold NUL bytes. Curl does not copy the
      // data, so `body` must stay unchanged until the transfer has ended.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    }
    if (!options_.extra_ca_file.empty()) {
      // Turns off curl's cached CA store, so that add_extra_ca adds to a store made for this
      // connection.
      curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
      curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
      curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, options_.extra_ca_file.c_str());
    }
    if (has_deadline) {
      // The total timeout spans all hops: with 30 s in total and 12 s used by the first hop, the
      // second gets 18000 ms. Zero would mean no limit to curl, so a used-up deadline has to fail
      // here.
      const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
      if (left <= 0) return failure(ErrorKind::Request, Cause::TimedOut);
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }
    if (connect) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect->count()));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    // Without this curl would not call on_progress, and neither a cancel nor a stall would be
    // noticed.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(h);

    if (t.stop == Stop::Redirect) {
      // With a maximum of 2 the counter passes 0 and 1, and the third redirect fails.
      if (response.redirects >= request.redirects.max) return failure(ErrorKind::Redirect);
      std::string location;
      for (const auto& [name, value] : t.headers)
        if (location.empty() && ascii_iequals(name, "location")) location = value;
      // A relative Location is resolved against the address of this hop, not against the first
      // one.
      auto resolved = resolve_url(url, location);
      if (!resolved) return failure(ErrorKind::Redirect);
      std::string next = std::move(resolved).value();
      auto parts = parse_url(next);
      if (!parts || !allowed(*parts, request.protocols)) return failure(ErrorKind::Redirect);
      // A PUT answered with 303 becomes a GET but stays a PUT after 302; a POST becomes a GET
      // after 301, 302 or 303. 307 and 308 repeat the method and the body.
      const bool to_get = (t.status == 303 && method != "HEAD") ||
                          ((t.status == 301 || t.status == 302) && method == "POST");
      if (to_get) {
        method = "GET";
        body.clear();
        // These headers describe the body that was just dropped.
        std::erase_if(headers, [](const auto& hd) {
          return ascii_iequals(hd.first, "content-type") || ascii_iequals(hd.first, "content-length");
        });
      }
      // Compared with the hop just made. What is removed stays removed, even if a later redirect
      // leads back to the first origin.
      if (!same_origin(here, *parts)) {
        // Credentials go to the origin they were meant for only.
        std::erase_if(headers, [](const auto& hd) {
          return ascii_iequals(hd.first, "authorization") || ascii_iequals(hd.first, "cookie") ||
                 ascii_iequals(hd.first, "proxy-authorization");
        });
      }
      ++response.redirects;
      url = std::move(next);
      here = std::move(*parts);
      continue;
    }

    // A finished head divides the two kinds of failure: before it send fails, after it the
    // response is returned with status, headers and the body so far, and a broken body is told in
    // body_error.
    if (!t.head_done) {
      if (rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) return failure(ErrorKind::Builder);
      return failure(ErrorKind::Request, cause_of(rc, t.stop));
    }

    response.status = t.status;
    response.headers = std::move(t.headers);
    response.body = std::move(t.body);
    response.body_bytes = t.bytes;
    response.truncated = t.truncated;
    // The address of the last hop, whereas error texts name the address first asked for.
    response.url = url;
    auto body_failure = [&](ErrorKind kind, Cause why = Cause::Other) {
      response.body_error = BodyError{kind, error_text(kind, origin_url), why};
    };
    switch (t.stop) {
      // These two stops are intended, so the error code curl gives for the aborted write is not
      // reported.
      case Stop::NoBody:
      case Stop::Limit: break;
      case Stop::TooLarge: body_failure(ErrorKind::TooLarge); break;
      case Stop::WriteFailed: body_failure(ErrorKind::Write); break;
      default:
        // Covers transfers that ran to their end as well as stalls and cancels during the body,
        // which cause_of tells apart.
        if (rc != CURLE_OK) body_failure(ErrorKind::Body, cause_of(rc, t.stop));
        break;
    }
    return lk::Result<Response>::success(std::move(response));
  }
}

// For any status outside 200 to 299 the body is left unread: on_header stops the transfer and send
// still succeeds, with the status and headers but an empty body.
std::function<BodyPlan(int, const Headers&)> success_body(std::uint64_t limit) {
  return [limit](int status, const Headers&) {
    BodyPlan plan;
    plan.read = status >= 200 && status <= 299;
    plan.limit = limit;
    return plan;
  };
}

// The same test send applies to an address, for use ahead of a request; an address that cannot be
// parsed gives false.
bool allows(Protocols protocols, std::string_view url) {
  auto parts = parse_url(url);
  return parts && allowed(*parts, protocols);
}

}  // namespace lk::http
